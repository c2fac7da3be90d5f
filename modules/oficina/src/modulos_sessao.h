// The session's general-services and parts modules, as the workshop's modules
// (TdmOficinaServer, TdmOficinaCTServer) take them on first use.
#pragma once

#include <stdexcept>

#include "dms/geral_server.h"
#include "dms/peca_server.h"

namespace dms::oficina {

template <class Modulo>
TdmGeralServer& Geral(Modulo& modulo) {
    if (!modulo.dmGeralServer) modulo.dmGeralServer = RetornadmGeralServer();
    if (!modulo.dmGeralServer)
        throw std::runtime_error("O módulo de serviços gerais (TdmGeralServer) não existe nesta sessão.");
    return *modulo.dmGeralServer;
}

// Nothing when the session has no parts module.
template <class Modulo>
TdmPecaServer* Peca(Modulo& modulo) {
    if (!modulo.dmPecaServer) modulo.dmPecaServer = RetornadmPecaServer();
    return modulo.dmPecaServer;
}

}  // namespace dms::oficina
