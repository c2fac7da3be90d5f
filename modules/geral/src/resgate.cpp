// The rescue user of a user's contacts: the general-services module asks the
// session's CRM module through the hook the customer-care module installs.
#include <mutex>
#include <stdexcept>

#include "dms/geral_server.h"

namespace dms {

namespace {
std::mutex& TravaHook() {
    static std::mutex m;
    return m;
}
BuscaUsuarioResgateCRM& Hook() {
    static BuscaUsuarioResgateCRM hook;
    return hook;
}
}  // namespace

void InstalaBuscaUsuarioResgate(BuscaUsuarioResgateCRM hook) {
    std::lock_guard<std::mutex> trava(TravaHook());
    Hook() = std::move(hook);
}

int TdmGeralServer::BuscaUsuarioResgate(int iPfEmpresa, int iPfRevenda, int iPfUsuario) {
    BuscaUsuarioResgateCRM hook;
    {
        std::lock_guard<std::mutex> trava(TravaHook());
        hook = Hook();
    }
    const std::optional<int> usuario = hook ? hook(iPfEmpresa, iPfRevenda, iPfUsuario) : std::nullopt;
    if (!usuario)
        throw std::runtime_error(
            "O módulo do CRM (TdmCACServer) não foi criado nesta sessão: não é possível buscar "
            "o usuário de resgate.");
    return *usuario;
}

}  // namespace dms
