// The process-wide registry of the objects that belong to each client
// session, keyed by the session id bound to the calling thread. Only the list
// of sessions and the transport's channels are process-wide maps; every other
// list is a view of what each session holds in its own state, so ending a
// session ends all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dms/session_map.h"
#include "dms/session_slot.h"

namespace dms::transport {
class Connection;
class Session;
}  // namespace dms::transport

namespace dms {

class TAplicacao;

// The session's database connection as the registry sees it.
class SessionDbConnection {
public:
    virtual ~SessionDbConnection() = default;
    virtual void Close() = 0;
};

// Modules that other modules call through the registry.
class TdmIntegracaoContabilServer;
class TdmFinanceiroServer;
class TdmGeralServer;
class TdmFaturamento2Server;
class TdmEscPecasServer;
class TdmFuncoesGeraisServer;
class TdmAtivoServer;
class TdmCACServer;
class TdmContabilidadeServer;
class TdmPecaServer;
class TdmIntegracaoFinanceiraServer;
class TdmOficinaServer;
class TdmOficinaCTServer;
class TdmVeiculoCompartilhadoServer;
class TdmConexaoServer;
class TdmOficina2Server;

class TListaUnitDatasnap {
public:
    TListaUnitDatasnap() = default;
    TListaUnitDatasnap(const TListaUnitDatasnap&) = delete;
    TListaUnitDatasnap& operator=(const TListaUnitDatasnap&) = delete;

    SessionMap<transport::Session*> ListofSession;
    LockedMap<std::uint64_t, transport::Connection*> ListofConnectionEvent;  // connection -> channel
    SessionSlot<std::shared_ptr<SessionDbConnection>> ListofConnection;
    SessionSlot<std::shared_ptr<TAplicacao>> ListofAplicacao;
    SessionSlot<TdmIntegracaoContabilServer*> ListofdmIntegracaoContabilServer;
    SessionSlot<TdmFinanceiroServer*> ListofdmFinanceiroServer;
    SessionSlot<TdmGeralServer*> ListofdmGeralServer;
    SessionSlot<TdmFaturamento2Server*> ListofdmFaturamento2Server;
    SessionSlot<TdmEscPecasServer*> ListofdmEscPecasServer;
    SessionSlot<TdmFuncoesGeraisServer*> ListofdmFuncoesGeraisServer;
    SessionSlot<TdmAtivoServer*> ListofdmAtivoServer;
    SessionSlot<TdmCACServer*> ListofdmCACServer;
    SessionSlot<TdmContabilidadeServer*> ListofdmContabilidadeServer;
    SessionSlot<TdmPecaServer*> ListofdmPecaServer;
    SessionSlot<TdmIntegracaoFinanceiraServer*> ListofdmIntegracaoFinanceiraServer;
    SessionSlot<TdmOficinaServer*> ListofdmOficinaServer;
    SessionSlot<TdmOficinaCTServer*> ListofdmOficinaCTServer;
    SessionSlot<TdmVeiculoCompartilhadoServer*> ListofdmVeiculoCompartilhadoServer;
    SessionSlot<TdmConexaoServer*> ListofdmConexaoServer;
    SessionSlot<TdmOficina2Server*> ListofdmOficina2Server;
    SessionSlot<std::string> ListofMetodo;

    // Steps 2 to 5 of forgetting a session: its connection is closed, the
    // session ended, and everything it held dropped.
    void ForgetSession(int pId);
};

// The process-wide registry (nullptr until the container creates it).
TListaUnitDatasnap* ListaUnitDatasnap();
void SetListaUnitDatasnap(TListaUnitDatasnap* registry);

// The calling session's parameters, created and registered on first use;
// nullptr when that fails or the thread has no registry.
std::shared_ptr<TAplicacao> RetornaAplicacao();

// Looks the calling session's entry up in a registry list; never throws.
template <class V>
V RetornaDoRegistro(SessionSlot<V> TListaUnitDatasnap::*map);

// Registers a module of the calling session unless one is registered already.
template <class V>
bool RegistraNoRegistro(SessionSlot<V> TListaUnitDatasnap::*map, V module);

// Accessors of the modules this subsystem declares.
TdmConexaoServer* RetornadmConexaoServer();

}  // namespace dms

#include "dms/lista_unit_datasnap_impl.h"
