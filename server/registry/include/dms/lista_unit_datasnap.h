// The process-wide registry of the objects that belong to each client
// session, keyed by the session id bound to the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dms/session_map.h"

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
    SessionMap<std::shared_ptr<SessionDbConnection>> ListofConnection;
    SessionMap<std::shared_ptr<TAplicacao>> ListofAplicacao;
    SessionMap<TdmIntegracaoContabilServer*> ListofdmIntegracaoContabilServer;
    SessionMap<TdmFinanceiroServer*> ListofdmFinanceiroServer;
    SessionMap<TdmGeralServer*> ListofdmGeralServer;
    SessionMap<TdmFaturamento2Server*> ListofdmFaturamento2Server;
    SessionMap<TdmEscPecasServer*> ListofdmEscPecasServer;
    SessionMap<TdmFuncoesGeraisServer*> ListofdmFuncoesGeraisServer;
    SessionMap<TdmAtivoServer*> ListofdmAtivoServer;
    SessionMap<TdmCACServer*> ListofdmCACServer;
    SessionMap<TdmContabilidadeServer*> ListofdmContabilidadeServer;
    SessionMap<TdmPecaServer*> ListofdmPecaServer;
    SessionMap<TdmIntegracaoFinanceiraServer*> ListofdmIntegracaoFinanceiraServer;
    SessionMap<TdmOficinaServer*> ListofdmOficinaServer;
    SessionMap<TdmOficinaCTServer*> ListofdmOficinaCTServer;
    SessionMap<TdmVeiculoCompartilhadoServer*> ListofdmVeiculoCompartilhadoServer;
    SessionMap<TdmConexaoServer*> ListofdmConexaoServer;
    SessionMap<TdmOficina2Server*> ListofdmOficina2Server;
    SessionMap<std::string> ListofMetodo;

    // Steps 2 to 5 of forgetting a session: its connection is closed, the
    // session ended, and every entry of the id removed.
    void ForgetSession(int pId);
    // Removes the id from every module map.
    void RemoveModules(int pId);
};

// The process-wide registry (nullptr until the container creates it).
TListaUnitDatasnap* ListaUnitDatasnap();
void SetListaUnitDatasnap(TListaUnitDatasnap* registry);

// The calling session's parameters, created and registered on first use;
// nullptr when that fails or the thread has no registry.
std::shared_ptr<TAplicacao> RetornaAplicacao();

// Looks the calling session's id up in a registry map; never throws.
template <class V>
V RetornaDoRegistro(SessionMap<V> TListaUnitDatasnap::*map);

// Registers a module of the calling session unless one is registered already.
template <class V>
bool RegistraNoRegistro(SessionMap<V> TListaUnitDatasnap::*map, V module);

// Accessors of the modules this subsystem declares.
TdmConexaoServer* RetornadmConexaoServer();

}  // namespace dms

#include "dms/lista_unit_datasnap_impl.h"
