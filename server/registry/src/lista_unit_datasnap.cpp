#include "dms/lista_unit_datasnap.h"

#include <atomic>

#include "dms/aplicacao.h"
#include "dms/transport/session.h"

namespace dms {

namespace {
std::atomic<TListaUnitDatasnap*> gRegistry{nullptr};
}

TListaUnitDatasnap* ListaUnitDatasnap() { return gRegistry.load(); }
void SetListaUnitDatasnap(TListaUnitDatasnap* registry) { gRegistry.store(registry); }

int RegistrySessionId() { return transport::CurrentSessionId(); }

transport::Session* SessionById(int id) {
    if (id <= 0) return nullptr;
    transport::Session* current = transport::CurrentSession();
    if (current && current->Id() == id) return current;
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    return registry ? registry->ListofSession.Get(id) : nullptr;
}

std::vector<transport::Session*> RegisteredSessions() {
    std::vector<transport::Session*> sessions;
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    if (!registry) return sessions;
    for (int id : registry->ListofSession.Keys()) {
        if (transport::Session* s = registry->ListofSession.Get(id)) sessions.push_back(s);
    }
    return sessions;
}

void TListaUnitDatasnap::ForgetSession(int pId) {
    // The registered session of the id (a new connection may be arriving with
    // the same id on this thread), else the thread's own.
    transport::Session* session = ListofSession.Get(pId);
    ListofSession.Remove(pId);
    if (!session) session = SessionById(pId);
    if (!session) return;
    // The connection: closed and forgotten; a failure does not stop the rest.
    std::shared_ptr<SessionDbConnection> connection;
    {
        auto lock = session->State().Lock();  // the value is read as the session may write it
        if (auto* entry = session->State().Find<RegistryEntry<std::shared_ptr<SessionDbConnection>>>())
            connection = entry->value;
    }
    if (connection) {
        try {
            connection->Close();
        } catch (...) {
        }
    }
    try {
        session->Close();
    } catch (...) {
    }
    // Everything else the session held (parameters, module entries, the last
    // method, verified users) ends with it.
    session->State().Clear();
}

std::shared_ptr<TAplicacao> RetornaAplicacao() {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry) return nullptr;
        const int id = RegistrySessionId();
        if (auto existing = registry->ListofAplicacao.Get(id)) return existing;
        if (!SessionById(id)) return nullptr;
        registry->ListofAplicacao.Add(id, std::make_shared<TAplicacao>());
        return registry->ListofAplicacao.Get(id);
    } catch (...) {
        return nullptr;
    }
}

TdmConexaoServer* RetornadmConexaoServer() { return RetornaDoRegistro(&TListaUnitDatasnap::ListofdmConexaoServer); }

}  // namespace dms
