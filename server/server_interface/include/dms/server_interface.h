// The process-wide server interface: the hooks on the server's events, the
// server log, the login lock and the session clean-up.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dms/server_log.h"
#include "dms/session_map.h"
#include "dms/transport/server.h"

namespace dms {

class TFabricaZumaroServerService;

class TdmServerInterface : public transport::ServerHooks {
public:
    explicit TdmServerInterface(TFabricaZumaroServerService& container);
    ~TdmServerInterface() override;

    // Opens the server log for the listening port.
    void OpenLog(const std::string& folder, int port);
    ServerLog& Log() { return log_; }

    // New logins refused while set (the load watchdog sets and clears it).
    std::atomic<bool> bPbTravado{false};
    // Connections started and finished (the watchdog's counters).
    std::atomic<int> iPbIniConexao{0};
    std::atomic<int> iPbFimConexao{0};

    // Last traced request of each session.
    SessionMap<double> ListofUltimoAcesso;

    // Forgets a session; false when an error escaped.
    bool RemoveListas(int pId);

    // The request-error line of the log.
    std::string ErrorLine(transport::Session* session, const std::string& message, bool applicationHandler) const;

    // --- transport::ServerHooks --------------------------------------------
    bool Authenticate(const std::string& user, const std::string& password) override;
    void TransportConnect(transport::Connection&) override;
    void TransportDisconnect(transport::Connection&) override;
    void Connect(transport::Session&, transport::Connection&) override;
    void Error(transport::Session*, const std::string& message) override;
    void Prepare(transport::Session&, const std::string& moduleClass, const std::string& method) override;
    void Trace(transport::Session&, const std::string& text) override;
    void EndSession(transport::Session&) override;

private:
    TFabricaZumaroServerService& container_;
    ServerLog log_;
    std::atomic<bool> bPvAvisoTravamento{false};
};

// The process-wide server interface (nullptr before start).
TdmServerInterface* dmServerInterface();
void SetdmServerInterface(TdmServerInterface* serverInterface);

}  // namespace dms
