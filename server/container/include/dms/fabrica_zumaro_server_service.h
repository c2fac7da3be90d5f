// The server container: decides whether the server starts, creates the
// per-session registry, chooses the listening port from the configuration,
// holds the server classes and the login check, and starts the server.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "dms/module_catalog.h"
#include "dms/server_interface.h"
#include "dms/server_settings.h"
#include "dms/transport/server.h"

namespace dms {

class TListaUnitDatasnap;
class TfrmMntPrincipal;

class TFabricaZumaroServerService final : public ServerInterfaceHost {
public:
    // args: the command line after the program name, with its slash options
    // ("/SLEEP=1500", "/INSTALL").
    TFabricaZumaroServerService(std::vector<std::string> args, ServerSettings settings);
    ~TFabricaZumaroServerService();
    TFabricaZumaroServerService(const TFabricaZumaroServerService&) = delete;
    TFabricaZumaroServerService& operator=(const TFabricaZumaroServerService&) = delete;

    // The creation handler: pause, "/INSTALL", registry, port, start.
    // Throws on a "/SLEEP" value that is not a whole number, and when the
    // port cannot be bound.
    void DataModuleCreate();

    // The pause that "/SLEEP=<ms>" asks for (the last one wins; 0 without).
    static int SleepArgument(const std::vector<std::string>& args);
    // True when the first argument is "/INSTALL" (any case).
    static bool InstallArgument(const std::vector<std::string>& args);
    // The port the configuration gives: 227 with a port line, 211 otherwise.
    static int ChoosePort();

    // The login pair, compared case-sensitively; refused while the server is locked.
    bool DSAuthenticationManager1UserAuthenticate(const std::string& user, const std::string& password) const override;

    // The server classes this build provides: the host's and every module's.
    static ModuleCatalog Catalogo();

    // A server class for a module of the catalog that this container's own
    // classes leave out (the fixed assets), as a container that lists it
    // would serve it; before the server starts. Nothing when the class is
    // already served; throws when no module of the catalog provides it.
    void ListaClasse(const std::string& component, const std::string& moduleClass);

    // Creation handlers of the server classes.
    void DSServerClassPadraoCreateInstance(transport::Session& session);
    void DSServerClassDMGeralCreateInstance(transport::Session& session);

    bool RemoveListas(int pId);

    bool Started() const;
    int Port() const override;
    // The transport's port before start (its designed value is 227).
    int TransportPort() const override { return transportPort_; }
    void AcertaPorta(int port) override { transportPort_ = port; }
    void Stop();
    // The exit command: every connected user kicked, then the server stopped
    // (the monitor's "Sair"; SIGINT and SIGTERM do the same).
    void Sair();
    // True once the monitor page's "Sair" has asked the process to end.
    bool CloseRequested() const { return closeRequested_.load(); }
    // The monitor (nullptr before start).
    TfrmMntPrincipal* Monitor() { return monitor_.get(); }

    const ServerSettings& Settings() const override { return settings_; }
    const transport::ServerClassRegistry& ServerClasses() const { return classes_; }
    TdmServerInterface& ServerInterface() { return *serverInterface_; }
    transport::DSServer* DSServer1() { return server_.get(); }

private:
    void RegisterServerClasses();
    void AddServerClass(const std::string& component, const std::string& moduleClass, ModuleCatalog::Factory factory);

    std::vector<std::string> args_;
    ServerSettings settings_;
    transport::ServerClassRegistry classes_;
    std::unique_ptr<TListaUnitDatasnap> registry_;
    std::unique_ptr<TdmServerInterface> serverInterface_;
    std::unique_ptr<transport::DSServer> server_;
    std::unique_ptr<TfrmMntPrincipal> monitor_;
    std::atomic<bool> closeRequested_{false};
    int transportPort_ = 227;
};

// The process-wide container (nullptr before start).
TFabricaZumaroServerService* FabricaZumaroServerService();

}  // namespace dms
