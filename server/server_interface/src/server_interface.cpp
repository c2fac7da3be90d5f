#include "dms/server_interface.h"

#include <atomic>

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace dms {

namespace {
std::atomic<TdmServerInterface*> gServerInterface{nullptr};
}

TdmServerInterface* dmServerInterface() { return gServerInterface.load(); }
void SetdmServerInterface(TdmServerInterface* serverInterface) { gServerInterface.store(serverInterface); }

TdmServerInterface::TdmServerInterface(TFabricaZumaroServerService& container) : container_(container) {}
TdmServerInterface::~TdmServerInterface() { log_.Close(); }

void TdmServerInterface::OpenLog(const std::string& folder, int port) {
    log_.Open(ServerLog::FileName(folder, "FabricaZumaroServerService", port));
}

bool TdmServerInterface::RemoveListas(int pId) {
    try {
        ListofUltimoAcesso.Remove(pId);
        if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) registry->ForgetSession(pId);
        return true;
    } catch (...) {
        return false;
    }
}

std::string TdmServerInterface::ErrorLine(transport::Session* session, const std::string& message,
                                          bool applicationHandler) const {
    std::string user, computer, ip, build, method;
    if (session) {
        user = session->GetData("client_currentuser");
        computer = session->GetData("client_computer");
        ip = session->GetData("client_ip");
        build = session->GetData("client_datacompila");
        if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) method = registry->ListofMetodo.Get(session->Id());
    }
    std::string line = kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now());
    line += " Usuário: " + user + " Computador: " + computer + " IP: " + ip + " Data compilação: " + build;
    if (!method.empty()) line += (applicationHandler ? " Método AE: " : " Método: ") + method;
    line += " Erro: " + message;
    return line;
}

bool TdmServerInterface::Authenticate(const std::string& user, const std::string& password) {
    return container_.DSAuthenticationManager1UserAuthenticate(user, password);
}

void TdmServerInterface::TransportConnect(transport::Connection& connection) {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap())
        registry->ListofConnectionEvent.Set(connection.Id(), &connection);
}

void TdmServerInterface::TransportDisconnect(transport::Connection& connection) {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) registry->ListofConnectionEvent.Remove(connection.Id());
}

void TdmServerInterface::Connect(transport::Session& session, transport::Connection&) {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) {
        if (registry->ListofSession.Contains(session.Id())) RemoveListas(session.Id());
        registry->ListofSession.Set(session.Id(), &session);
    }
}

void TdmServerInterface::Error(transport::Session* session, const std::string& message) {
    try {
        if (message.find("Authentication manager") != std::string::npos && bPbTravado) {
            if (!bPvAvisoTravamento.exchange(true)) {
                log_.WriteLine(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) +
                               " -> O servidor negou uma conexão");
            }
            return;
        }
        log_.WriteLine(ErrorLine(session, message, false));
    } catch (...) {
    }
}

void TdmServerInterface::Prepare(transport::Session& session, const std::string&, const std::string& method) {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) registry->ListofMetodo.Set(session.Id(), method);
}

void TdmServerInterface::Trace(transport::Session& session, const std::string&) {
    ListofUltimoAcesso.Set(session.Id(), kdt::Now());
}

void TdmServerInterface::EndSession(transport::Session& session) { RemoveListas(session.Id()); }

}  // namespace dms
