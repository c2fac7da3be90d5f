// The session's instance of another module the import works with, created
// through the session when the client has not created it yet: the same road
// as a client's first call to it (construction lock, binding, registration).
#pragma once

#include <stdexcept>
#include <string>

#include "dms/module_catalog.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/server.h"
#include "dms/transport/session.h"

namespace dms::fabrica {

template <class M>
M& ModuloDaSessao() {
    if (M* existente = M::OfSession()) return *existente;
    transport::Session* sessao = transport::CurrentSession();
    if (!sessao) throw std::runtime_error("Não há sessão para criar o módulo " + M::Description().moduleClass + ".");
    transport::ServerClassInfo info{M::Description().serverClass, M::Description().moduleClass,
                                    ModuleCatalog::FactoryOf<M>(),
                                    [](transport::Session&) { transport::ConstructionLock::Instance().Acquire(); }};
    auto* modulo = dynamic_cast<M*>(&sessao->Module(info));
    if (!modulo) throw std::runtime_error("O módulo " + M::Description().moduleClass + " não pôde ser criado.");
    return *modulo;
}

}  // namespace dms::fabrica
