// The server's monitor: the connected users, the kick, the SQL trace of a
// session, the transport trace and the exit command, served as a page on
// loopback behind the administrator login. Its handlers run on the
// process's event loop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dms::ui {
class HttpServer;
struct HttpRequest;
struct HttpResponse;
}  // namespace dms::ui

namespace dms {

class TdmServerInterface;

struct MonitorSettings {
    int port = 8227;             // loopback port of the page; 0: no page
    std::string adminUser;       // the administrator login of the page
    std::string adminPassword;
    std::string homeFolder;      // where the trace files "Monitor<id>.txt" are
};

class TfrmMntPrincipal {
public:
    // The answer of a menu command.
    struct Resultado {
        bool ok = true;
        std::string mensagem;
    };

    // fechar closes the window: the process is asked to end.
    TfrmMntPrincipal(TdmServerInterface& serverInterface, MonitorSettings settings, std::function<void()> fechar);
    ~TfrmMntPrincipal();
    TfrmMntPrincipal(const TfrmMntPrincipal&) = delete;
    TfrmMntPrincipal& operator=(const TfrmMntPrincipal&) = delete;

    // Hides the trace tab, clears the grid's menu mark and serves the page
    // when a port and the administrator login are set (otherwise the log
    // says why). Errors are logged.
    void FormCreate();
    // Stops serving the page (never from a page request).
    void FormClose();
    bool Servida() const;
    int Porta() const;            // the page's bound port (0 when not served)
    std::string SemPagina() const;  // why the page is not served (empty when it is)

    // --- handlers (on the event loop) -------------------------------------
    // The page's state as JSON: caption, port label, users, status, trace.
    std::string FormShow();
    // Shows or hides the trace tab.
    void lblConexaoDblClick();
    Resultado KickUserClick(int id);
    Resultado HabilitaMonitorClick(int id);
    Resultado DesabilitaMonitorClick(int id);
    // ok: mensagem holds the trace file's text; otherwise the error.
    Resultado VerMonitorClick(int id);
    // Kicks every connected user (channel closed), then closes the window.
    void SairClick();

    std::string Caption() const;
    std::string lblConexao() const;
    bool TabTraceVisible() const;

    // A handler's line of the server log.
    std::string LogLine(const std::string& handler, const std::string& message) const;

    // The page and its endpoints: checks the host, the login and, for
    // commands, that the request comes from the page; runs the handler on
    // the event loop.
    ui::HttpResponse Requisicao(const ui::HttpRequest& request);

private:
    Resultado AtivaMonitor(int id, bool ativar);
    void LogError(const std::string& handler, const std::string& message);

    TdmServerInterface& si_;
    MonitorSettings settings_;
    std::function<void()> fechar_;
    std::unique_ptr<ui::HttpServer> http_;
    std::string semPagina_;
    mutable std::mutex mutex_;
    std::string caption_;
    std::string lblConexao_ = "Desconectado";
    bool tabTraceVisible_ = false;
    int iLcUsuCon = 0;  // users shown
};

}  // namespace dms
