// The session's general-services and parts modules, as the pricing methods
// take them on first use.
#pragma once

#include <stdexcept>

#include "dms/geral_server.h"
#include "dms/oficina_server.h"
#include "dms/peca_server.h"

namespace dms::oficina::precos {

inline TdmGeralServer& Geral(TdmOficinaServer& modulo) {
    if (!modulo.dmGeralServer) modulo.dmGeralServer = RetornadmGeralServer();
    if (!modulo.dmGeralServer)
        throw std::runtime_error("O módulo de serviços gerais (TdmGeralServer) não existe nesta sessão.");
    return *modulo.dmGeralServer;
}

// Nothing when the session has no parts module.
inline TdmPecaServer* Peca(TdmOficinaServer& modulo) {
    if (!modulo.dmPecaServer) modulo.dmPecaServer = RetornadmPecaServer();
    return modulo.dmPecaServer;
}

}  // namespace dms::oficina::precos
