/*
 * Builds, runs and takes down the server process around one container object. The constructor
 * publishes the container, its settings and the hooks through process-wide pointers and fills the
 * table of server classes; DataModuleCreate then settles the port and creates the registry, the
 * server interface, the transport server and the monitor, in that order. Session code reaches back
 * through ContainerHooks, which looks up the current server interface or container on each call
 * and falls back to a default when there is none. Stop closes things from the monitor inwards, and
 * the destructor calls it before it withdraws the pointers.
 */
#include "dms/fabrica_zumaro_server_service.h"

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <thread>

#include "dms/aplicacao.h"
#include "dms/aplicacao_hooks.h"
#include "dms/aplicacao_server.h"
#include "dms/conexao_server.h"
#include "dms/db/connection_pool.h"
#include "dms/db/dataset.h"
#include "dms/db/open_gate.h"
#include "dms/frm_mnt_principal.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/module_catalog.h"
#include "dms/os/background_work.h"
#include "dms/os/event_loop.h"
#include "dms/server_interface.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/session.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Not an owner: the constructor sets it and the destructor clears it. Readers load it once into a
// local, so the null test and the use see the same pointer.
std::atomic<TFabricaZumaroServerService*> gContainer{nullptr};

// What the session parameters reach of the container and the server interface.
class ContainerHooks final : public AplicacaoHooks {
public:
    bool ServerStarted() override {
        auto* c = gContainer.load();
        return c && c->Started();
    }
    bool HasServerInterface() override { return dmServerInterface() != nullptr; }
    bool PortRecorded() override {
        TdmServerInterface* si = dmServerInterface();
        // Port 0 stands for "not recorded yet", and so does a missing server interface.
        return si && si->iPbPorta.load() != 0;
    }
    void AcertaPorta(int porta) override {
        // The server interface takes the port once it exists. Before that, for instance while
        // ChoosePort runs, the port goes to the container's transportPort_, which DataModuleCreate
        // then overwrites with its own choice.
        if (TdmServerInterface* si = dmServerInterface()) {
            si->AcertaPorta(porta);
        } else if (auto* c = gContainer.load()) {
            c->AcertaPorta(porta);
        }
    }
    void ActiveUsersRes(std::int64_t sessionId, const std::string& acao, double dtaUltimoAcesso,
                        const std::string& nomeUsuario) override {
        // The interface takes the session id as an int, so the 64-bit id has to fit one. Without
        // an interface the call does nothing.
        if (TdmServerInterface* si = dmServerInterface())
            si->ActiveUsersRes(static_cast<int>(sessionId), acao, dtaUltimoAcesso, nomeUsuario);
    }
    int CurrentTransportPort() override {
        auto* c = gContainer.load();
        // The fallback equals the initial value of transportPort_, so callers see the same port
        // before and after the container is constructed.
        return c ? c->TransportPort() : 227;
    }
    // The container chooses the port before it starts the server, from the
    // transport's designed port; it is never left at 0.
    void SetTransportPortZero() override {}
    std::int64_t CurrentSessionId() override { return transport::CurrentSessionId(); }
    int ServerPort() override {
        auto* c = gContainer.load();
        return c ? c->Port() : 0;
    }
    void WriteLogLine(const std::string& line) override {
        if (TdmServerInterface* si = dmServerInterface()) si->Log().WriteLine(line);
    }
    void LogRoutineError(const std::string& routine, const std::string& message) override {
        if (TdmServerInterface* si = dmServerInterface()) si->LogRoutineError(routine, message);
    }
    void AtualizaIdBD(int sessionId, const std::string& idBd) override {
        if (TdmServerInterface* si = dmServerInterface()) si->AtualizaIdBD(sessionId, idBd);
    }
};

// Has no state and lives as long as the process, so its address can be handed out by each
// container.
ContainerHooks gHooks;

}  // namespace

TFabricaZumaroServerService* FabricaZumaroServerService() { return gContainer.load(); }

// Everything session code needs is in place before any server object exists. The class table is
// filled here too, which leaves room for ListaClasse calls between construction and
// DataModuleCreate.
TFabricaZumaroServerService::TFabricaZumaroServerService(std::vector<std::string> args, ServerSettings settings)
    : args_(std::move(args)), settings_(std::move(settings)) {
    gContainer.store(this);
    // Hands out the address of the member, not of the moved-from argument; the destructor resets
    // it before settings_ goes away.
    SetCurrentSettings(&settings_);
    SetAplicacaoHooks(&gHooks);
    SetAplicacaoConsultas(&ConsultasDaSessao());
    TAplicacao::SetHomeFolder(settings_.homeFolder);
    TAplicacao::SetDefaultDatabasePassword(settings_.dbPassword);
    db::OpenGate::Sessions().SetLimit(settings_.dbOpenConcurrency);
    RegisterServerClasses();
}

// Stop comes first, while the hooks and the server interface can still be reached by work that is
// finishing. The members are destroyed after this body in reverse order of declaration: the
// monitor and the server go before the server interface they refer to, and the class table
// outlives the server.
TFabricaZumaroServerService::~TFabricaZumaroServerService() {
    Stop();
    SetdmServerInterface(nullptr);
    SetListaUnitDatasnap(nullptr);
    SetAplicacaoHooks(nullptr);
    SetAplicacaoConsultas(nullptr);
    SetCurrentSettings(nullptr);
    gContainer.store(nullptr);
}

int TFabricaZumaroServerService::SleepArgument(const std::vector<std::string>& args) {
    int pause = 0;
    for (const auto& arg : args) {
        if (kdt::SeparaCampos(kdt::UpperCase(arg), 1, "=") == "/SLEEP") {
            // The key is compared in upper case, but the value is cut from the trimmed original:
            // "/sleep=1500" gives "/SLEEP" as field 1 and "1500" as field 2, so the pause is 1500.
            pause = kdt::StrToInt(kdt::SeparaCampos(kdt::Trim(arg), 2, "="));
        }
    }
    return pause;
}

bool TFabricaZumaroServerService::InstallArgument(const std::vector<std::string>& args) {
    // The empty test has to come first, since front() on an empty vector is undefined. "/INSTALL"
    // after another option does not count.
    return !args.empty() && kdt::UpperCase(args.front()) == "/INSTALL";
}

// Needs both configuration steps to succeed, the ini before the dat; if either returns false the
// port is 211. Otherwise the text from Porta() is converted to the number.
int TFabricaZumaroServerService::ChoosePort() {
    TAplicacao aplicacao;
    if (!aplicacao.AbriArqIni()) return 211;
    if (!aplicacao.AbriArqDat()) return 211;
    return kdt::StrToInt(aplicacao.Porta());
}

void TFabricaZumaroServerService::DataModuleCreate() {
    const int pause = SleepArgument(args_);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    // Leaves with no server, interface or monitor created, which is why Stop, Started and Port
    // test their pointers.
    if (InstallArgument(args_)) return;

    registry_ = std::make_unique<TListaUnitDatasnap>();
    SetListaUnitDatasnap(registry_.get());

    const int port = ChoosePort();
    // An override above 0 wins: with 5000 configured and 211 chosen the port is 5000, with 0 it
    // stays 211. ChoosePort runs either way, so an exception from it ends the start even when an
    // override is set.
    transportPort_ = settings_.portOverride > 0 ? settings_.portOverride : port;

    serverInterface_ = std::make_unique<TdmServerInterface>(*this);
    // Published before its own creation handler runs, so hooks called from inside that handler
    // already find it.
    SetdmServerInterface(serverInterface_.get());
    serverInterface_->DataModuleCreate();

    server_ = std::make_unique<transport::DSServer>(classes_, *serverInterface_, settings_.TransportOptions());
    // Read only now because the interface has this container as its host and can change the port
    // through AcertaPorta until this point.
    server_->SetPort(transportPort_);
    server_->Start();
    // Takes back the port the started server reports, so that TransportPort() and Port() agree
    // before LePortaServidor is called.
    transportPort_ = server_->Port();
    serverInterface_->LePortaServidor();

    MonitorSettings monitor;
    monitor.port = settings_.monitorPort;
    monitor.adminUser = settings_.adminUser;
    monitor.adminPassword = settings_.adminPassword;
    monitor.homeFolder = settings_.homeFolder;
    // The callback only raises the flag that CloseRequested() returns. It does not call Stop,
    // which would close the monitor from within its own handler.
    monitor_ =
        std::make_unique<TfrmMntPrincipal>(*serverInterface_, std::move(monitor), [this] { closeRequested_ = true; });
    monitor_->FormCreate();
}

// Both strings must match exactly, and the lock flag is read afresh at each login, so locking the
// server affects new logins at once. Without a server interface there is no lock to consult.
bool TFabricaZumaroServerService::DSAuthenticationManager1UserAuthenticate(const std::string& user,
                                                                           const std::string& password) const {
    const TdmServerInterface* si = dmServerInterface();
    const bool travado = si && si->bPbTravado.load();
    return user == settings_.authUser && password == settings_.authPassword && !travado;
}

void TFabricaZumaroServerService::DSServerClassPadraoCreateInstance(transport::Session&) {
    transport::ConstructionLock::Instance().Acquire();
}

// Differs from the default handler by one step, taken before the construction lock is acquired and
// not while it is held.
void TFabricaZumaroServerService::DSServerClassDMGeralCreateInstance(transport::Session& session) {
    // Every start so far has finished (the watchdog's backlog is empty).
    if (TdmServerInterface* si = dmServerInterface()) si->ConcluiInicios();
    DSServerClassPadraoCreateInstance(session);
}

bool TFabricaZumaroServerService::RemoveListas(int pId) {
    TdmServerInterface* si = dmServerInterface();
    return si ? si->RemoveListas(pId) : false;
}

bool TFabricaZumaroServerService::Started() const { return server_ && server_->Started(); }
// Before the server object exists this is the port planned for it; afterwards the server's own
// answer.
int TFabricaZumaroServerService::Port() const { return server_ ? server_->Port() : transportPort_; }

// Works after a partial start, since each object is tested first. It runs again from the
// destructor after Sair, so every step has to tolerate a second call.
void TFabricaZumaroServerService::Stop() {
    if (monitor_) monitor_->FormClose();
    if (serverInterface_) serverInterface_->StopTimers();
    if (server_) server_->Stop();
    // Sends still on their way finish (each has its own time limit) before
    // the sessions' databases may go away.
    os::WaitForBackgroundWork(std::chrono::seconds(90));
    // No session is left: the connections shared by the sessions go too.
    db::ConnectionPool::CloseAll();
}

void TFabricaZumaroServerService::Sair() {
    // The monitor's handler is passed to the main event loop instead of being called directly on
    // this thread, which may be a different one. Without a monitor only Stop runs.
    if (monitor_) os::EventLoop::Main().Invoke([this] { monitor_->SairClick(); });
    Stop();
}

// Each call builds a new catalog, so callers that need several lookups should keep the result, as
// RegisterServerClasses does.
ModuleCatalog TFabricaZumaroServerService::Catalogo() {
    // The classes of the host, then those of every module linked in.
    ModuleCatalog catalog;
    catalog.Add<TdmConexaoServer>();
    catalog.Add("DSServerClassAplicacao", "TAplicacaoServer", [] { return std::make_unique<TAplicacaoServer>(); });
    RegistraModulos(catalog);
    return catalog;
}

// Accepts an empty factory, which is how a listed class without a linked module is recorded. The
// handlers capture this; that holds because classes_ is a member and the container cannot be
// copied.
void TFabricaZumaroServerService::AddServerClass(const std::string& component, const std::string& moduleClass,
                                                 ModuleCatalog::Factory factory) {
    transport::ServerClassInfo info;
    info.component = component;
    info.moduleClass = moduleClass;
    info.factory = std::move(factory);
    // Only this component gets the handler that also concludes pending starts;
    // "DSServerClassDMGeralBD", for example, is a different string and takes the default one.
    if (component == "DSServerClassDMGeral") {
        info.createInstance = [this](transport::Session& s) { DSServerClassDMGeralCreateInstance(s); };
    } else {
        info.createInstance = [this](transport::Session& s) { DSServerClassPadraoCreateInstance(s); };
    }
    classes_.Add(std::move(info));
}

void TFabricaZumaroServerService::ListaClasse(const std::string& component, const std::string& moduleClass) {
    // The registry is asked first, so a class from the fixed table returns here without a catalog
    // being built.
    if (classes_.Find(moduleClass)) return;
    ModuleCatalog::Factory factory = Catalogo().Find(moduleClass);
    if (!factory) throw std::runtime_error("Nenhum módulo desta compilação fornece a classe " + moduleClass + ".");
    AddServerClass(component, moduleClass, std::move(factory));
}

void TFabricaZumaroServerService::RegisterServerClasses() {
    // The container's server classes, one per module class a client may
    // use. A class whose module is linked in is served by it; until then a
    // client that names it is told that it is not available on this server.
    // A module of the catalog without a class here (the fixed assets) is not
    // exposed.
    struct Row {
        const char* component;
        const char* moduleClass;
    };
    // Both names are written out because one cannot be derived from the other:
    // "DSServerClassDMPecaCT" goes with "TdmPecasCTServer". The second is the key for the catalog
    // lookup and must match the module's registered name.
    static constexpr Row kClasses[] = {
        {"DSServerClassDmConexao", "TdmConexaoServer"},
        {"DSServerClassAplicacao", "TAplicacaoServer"},
        {"DSServerClassDMIntegracaoContabil", "TdmIntegracaoContabilServer"},
        {"DSServerClassDMFaturamento2", "TdmFaturamento2Server"},
        {"DSServerClassDMFinanceiro", "TdmFinanceiroServer"},
        {"DSServerClassDMCAC", "TdmCACServer"},
        {"DSServerClassDMGeral", "TdmGeralServer"},
        {"DSServerClassDMCACBD", "TdmCACBDServer"},
        {"DSServerClassDMEscPecas", "TdmEscPecasServer"},
        {"DSServerClassDMFaturamento", "TdmFaturamentoServer"},
        {"DSServerClassDMPeca", "TdmPecaServer"},
        {"DSServerClassDMFuncoesGerais", "TdmFuncoesGeraisServer"},
        {"DSServerClassDMGeralBD", "TdmGeralBDServer"},
        {"DSServerClassDMCadCliente", "TdmCadClienteServer"},
        {"DSServerClassDMNotasEntrada", "TdmNotasEntradaServer"},
        {"DSServerClassDMIntegracaoFinanceira", "TdmIntegracaoFinanceiraServer"},
        {"DSServerClassDMConCac", "TdmConCacServer"},
        {"DSServerClassDMContabilidade", "TdmContabilidadeServer"},
        {"DSServerClassDMGeralLayout", "TdmGeralLayoutServer"},
        {"DSServerClassDMFinanceiro2", "TdmFinanceiro2Server"},
        {"DSServerClassDMGeral1", "TdmGeral1Server"},
        {"DSServerClassDMConsultaGerencial", "TdmConsultaGerencialServer"},
        {"DSServerClassDMPecaCT", "TdmPecasCTServer"},
        {"DSServerClassDMOficina", "TdmOficinaServer"},
        {"DSServerClassDMPeca2", "TdmPeca2Server"},
        {"DSServerClassDMPecaCon", "TdmPecaConServer"},
        {"DSServerClassDMVeiculo", "TdmVeiculoServer"},
        {"DSServerClassDMVeiculoCompartilhado", "TdmVeiculoCompartilhadoServer"},
        {"DSServerClassDMOficinaBD", "TdmOficinaBDServer"},
        {"DSServerClassDMConOficina2", "TdmConOficina2Server"},
        {"DSServerClassDMConOficina3", "TdmConOficina3Server"},
        {"DSServerClassDMConOficina", "TdmConOficinaServer"},
        {"DSServerClassDMOficina2", "TdmOficina2Server"},
        {"DSServerClassDMVeiculoAte", "TdmVeiculoAteServer"},
        {"DSServerClassDMOficinaCT", "TdmOficinaCTServer"},
        {"DSServerClassDMConVeiculo", "TdmConVeiculoServer"},
        {"DSServerClassDMNotaFiscalEletronica", "TdmNotaFiscalEletronicaServer"},
        {"DSServerClassDMVeiculoBD", "TdmVeiculoBDServer"},
        {"DSServerClassDMFabricaServer", "TdmFabricaServer"},
        {"DSServerClassDMInventarioServer", "TdmInventarioServer"},
        {"DSServerClassDMIntegraVeiculoServer", "TdmIntegraVeiculoServer"},
        {"DSServerClassDMFabricaZumaroServer", "TdmFabricaZumaroServer"},
        {"DSServerClassDMRelatoriosTessalServer", "TdmRelatoriosTessalServer"},
        {"DSServerClassDMSMSServer", "TdmSMSServer"},
    };
    const ModuleCatalog catalog = Catalogo();
    // The result of Find is passed on untested, unlike in ListaClasse, so every row is registered
    // whether or not its module is linked in.
    for (const Row& row : kClasses) AddServerClass(row.component, row.moduleClass, catalog.Find(row.moduleClass));
}

}  // namespace dms
