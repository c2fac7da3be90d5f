// The process-wide server interface: the hooks on the server's and the
// transport's events, the session listener, the maps tying sessions to TCP
// connections, the connected-users list, the server log, the kick, and the
// four timers (load watchdog, load monitor, heartbeat, title) that run on
// the process's event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dms/server_log.h"
#include "dms/session_map.h"
#include "dms/transport/server.h"
#include "dms/users_list.h"

namespace dms::db {
class Connection;
}

namespace dms {

struct ServerSettings;

// What the server interface asks of the container that hosts it.
class ServerInterfaceHost {
public:
    virtual ~ServerInterfaceHost() = default;
    virtual const ServerSettings& Settings() const = 0;
    // The transport's port before start (its designed value is 227).
    virtual int TransportPort() const = 0;
    virtual void AcertaPorta(int port) = 0;
    // The listening port.
    virtual int Port() const = 0;
    // The login pair check.
    virtual bool DSAuthenticationManager1UserAuthenticate(const std::string& user,
                                                          const std::string& password) const = 0;
};

class TdmServerInterface : public transport::ServerHooks {
public:
    // Periods of the timers; zero leaves a timer off (tests drive the ticks
    // themselves).
    struct TimerIntervals {
        std::chrono::milliseconds cargaMaquina{60000};     // tmrCargaMaquina: load watchdog
        std::chrono::milliseconds lock{60000};             // tmrLock: load monitor
        std::chrono::milliseconds monitor{60000};          // tmrMonitor: heartbeat
        std::chrono::milliseconds iniciaInterface{10000};  // TmrIniciaInterface: title
    };
    // For the interfaces created afterwards.
    static void SetTimerIntervals(const TimerIntervals& intervals);
    static TimerIntervals DefaultTimerIntervals();

    // The clock of the idle rules, the watchdog, the load monitor and the log
    // lines (days since 1899-12-30; default: the local time).
    using Clock = std::function<double()>;

    explicit TdmServerInterface(ServerInterfaceHost& container);
    ~TdmServerInterface() override;
    TdmServerInterface(const TdmServerInterface&) = delete;
    TdmServerInterface& operator=(const TdmServerInterface&) = delete;

    // The creation handler's steps 2 to 5: reads the watchdog port, opens
    // the log, sends the first heartbeat and starts the timers and the
    // session listener. False when the configuration could not be read
    // (nothing of the later steps is done then).
    bool DataModuleCreate();
    // Stops every timer (the server is stopping).
    void StopTimers();

    void SetClock(Clock clock);
    double Now() const;

    // The watchdog port of ConexaoServidor.dat ("[PORTA_VERIFICADOR]="): the
    // folder named by the first line of <home>/tessal.ini, its last such
    // line that is not a comment; 0 without one. Throws std::runtime_error
    // when a file is missing or the port is not a whole number.
    static int LePortaVerificador(const std::string& homeFolder);

    ServerLog& Log() { return log_; }
    // Log lines (without the line end) in the formats of the server log.
    // peer: the connection's address, shown as the IP of a line without a
    // session (or whose session has none).
    std::string ErrorLine(transport::Session* session, const std::string& message, bool applicationHandler,
                          const std::string& peer = {}) const;
    std::string RefusalLine() const;
    std::string RoutineLine(const std::string& routine, const std::string& message) const;
    std::string KickLine(const std::string& message) const;
    // Writes a routine's error line.
    void LogRoutineError(const std::string& routine, const std::string& message);

    // Writes the error line of a peer, at most once a second for the same
    // peer and text: repeats in between are counted, and the count is added
    // to the next line written (or to a line of its own once the second is
    // over).
    void WriteLimited(const std::string& peer, const std::string& line);
    // Writes the counts of repeats whose second is over (all: every count).
    void FlushRepeats(bool all = false);

    // --- public operations ----------------------------------------------
    // Ends a session: registry entries and users-list row removed; unless
    // pGarbageCol, its TCP connection is closed too (the answer is then that
    // close's). False (and a log line) on an error. Kicked from another
    // thread, the session is closed and its running statement cancelled; its
    // own thread then rolls back, closes its database connection and forgets
    // its registry entries.
    bool KickUser(int pUsuario, bool pGarbageCol);
    bool RemoveListas(int pId);
    // Users-list update: "E" delete, "I" (re)insert, any other edits.
    void ActiveUsers(int pId, const std::string& fUsuario, const std::string& pUtilRedireciona,
                     double pDtaUltimoAcesso, const std::string& pNomeUsuario, const std::string& pAcao,
                     const std::string& fDataCompila, const std::string& fHoraConexao, const std::string& fIP,
                     const std::string& fComputador);
    // The same with the accepted connection's fields.
    void ActiveUsersRes(int pId, const std::string& pAcao, double pDtaUltimoAcesso, const std::string& pNomeUsuario);
    // Closes the TCP connection of a session; false (and a log line) when the
    // session has no known connection.
    bool ForceConnectionClose(int SessionId);
    // Makes pPorta the transport's port.
    void AcertaPorta(int pPorta);
    // The transport connection object of a connection id, or nullptr.
    transport::Connection* GetSelectedChannel(std::uint64_t connectionId);
    // iPbPorta := the transport's listening port.
    void LePortaServidor();
    // Host name and local IP address of the machine (empty when unknown).
    void RetornaNomeIPServidor(std::string& nome, std::string& ip) const;
    // Copies the users list into cdsUsuariosTimer on the event loop, unless
    // the grid's menu is open or the watchdog runs.
    void AtualizaGradeUsuarios();
    // The session's database server id in its users-list row.
    void AtualizaIdBD(int pId, const std::string& idBd);
    // The application's own exception handler (the " Método AE: " line).
    void ApplicationEvents1Exception(transport::Session* session, const std::string& message);
    // Runs fn in the context of session id while that session serves no
    // request. A session's thread sends its answer before it lets go of the
    // session, so a session whose client has just had its answer may still be
    // held for a moment: it is tried again every 5 ms for up to espera before
    // it counts as busy. The users-list lock (under which a registered
    // session cannot end) is held during each try only, never while waiting,
    // so that the session's own request, which may need that lock, can
    // finish meanwhile.
    enum class NaSessao { Rodou, NaoRegistrada, Ocupada };
    NaSessao RodaNaSessao(int id, const std::function<void()>& fn, std::chrono::milliseconds espera);

    // --- timers (each timer calls its function on the event loop) -------
    void tmrCargaMaquinaTimer();   // load watchdog
    void tmrLockTimer();           // load monitor
    void tmrMonitorTimer();        // heartbeat
    void TmrIniciaInterfaceTimer();  // title

    // --- transport::ServerHooks --------------------------------------------
    bool Authenticate(const std::string& user, const std::string& password) override;
    void TransportConnect(transport::Connection&) override;     // CMServerTransportConnectEvent
    void TransportDisconnect(transport::Connection&) override;  // CMServerTransportDisconnectEvent
    void SessionCreated(transport::Session&) override;          // AddOrRemoveSession
    void SessionClosed(transport::Session&) override;           // AddOrRemoveSession
    void Connect(transport::Session&, transport::Connection&) override;  // DSServerConnectDefault
    void Disconnect(transport::Session&) override;              // DSServerDisconnectDefault
    void Error(transport::Session*, const std::string& message) override;  // DSServerErrorDefault
    void PeerError(const std::string& peer, transport::Session*, const std::string& message) override;
    std::string LoginRefusal() override;                          // while the watchdog holds
    void SessionEnding(transport::Session&) override;             // the server stops under it
    void Prepare(transport::Session&, const std::string& moduleClass, const std::string& method) override;
    void Trace(transport::Session&, const std::string& text) override;  // DSServerTraceDefault
    void EndSession(transport::Session&) override;

    // --- state ----------------------------------------------------------
    // Session id -> id of its TCP connection (0 until known).
    SessionMap<std::uint64_t> lstPvConnectionsList;
    // Session id -> its last traced request.
    SessionMap<double> ListofUltimoAcesso;

    // The users-list lock: both tables, the accepted connection's fields and
    // the counters below. Recursive.
    std::recursive_mutex csPbAtulizaTela;
    TUsersTable cdsUsuarios;
    TUsersTable cdsUsuariosTimer;  // filtered on USER_NAME <> ''; what the monitor page shows
    // The copy for readers outside the lock.
    std::vector<TUsuarioConectado> UsuariosTimer();

    // The connection being accepted.
    int fId = 0;
    std::string fUsuario, fComputador, fIP, fHoraConexao, fDataCompila, fPrograma, fUtilRedireciona;

    std::atomic<int> iPbIniConexao{0};  // client connections started
    std::atomic<int> iPbFimConexao{0};  // and finished
    // A session created its general module: every start so far has finished.
    void ConcluiInicios();
    // Starts in progress: sessions of real users that neither created their
    // general module nor ended.
    std::size_t IniciosPendentes();
    int TotRealUsuarios() const { return iPvTotRealUsuarios.load(); }

    std::atomic<bool> bPbTravado{false};      // new logins refused
    std::atomic<bool> bPbAtualizaCds{false};  // a grid copy runs
    std::atomic<bool> bPbAtualizaCds1{false}; // the watchdog runs
    std::atomic<bool> bPbPopUp{false};        // the grid's menu is open

    std::atomic<int> iPbPorta{0};
    double tPbHoraInicServer = 0;
    std::atomic<double> dPbMemoriaUtilizada{0};
    std::atomic<std::int64_t> iPbMemoriaPrograma{0};
    std::atomic<int> iPbThreads{0};
    double dPbTempoVivo = 1.0 / 24;
    double tPvUltimoOK = 0;
    int iPtCont = 0;
    int PortaVerificador() const { return portaVerificador_; }

    // The title the monitor page shows, and its port label (empty until the
    // title timer has run).
    std::string Titulo() const;
    std::string LblPorta() const;

    // The trace tab of the monitor page: lines are kept only while visible.
    void SetTraceVisible(bool visible) { traceVisible_ = visible; }
    std::vector<std::string> TraceLines() const;

    // Warnings of the load monitor (sent once per process lifetime).
    bool AvisoMaximoUsuarios() const { return bPvAvisoMaximoUsuarios; }
    bool AvisoMaximoTempo() const { return bPvAvisoMaximoTempo; }
    int ContAvisaNumeroUsuarios() const { return iPvContAvisaNumeroUsuarios; }
    bool HasPrivateConnection() const;

    static constexpr const char* sPvNomeServerApp = "FabricaZumaroServerApp.exe";

private:
    struct Life;
    void ErrorOrException(transport::Session* session, const std::string& message, bool applicationHandler,
                          const std::string* peer = nullptr);
    // Closes a connection by its id under the channel monitor.
    void CloseConnection(std::uint64_t connectionId);
    void SweepConnection(const std::vector<int>& ids);
    void PostToLoop(std::function<void()> task);
    void CopiaGrade();
    bool LoadMonitorConnection();
    void FreePrivateConnection();
    void SendWarning(const std::string& assunto, const std::string& mensagem);
    void CloseWatchdogClient();
    void StartTimer(std::uint64_t& id, std::chrono::milliseconds interval, void (TdmServerInterface::*tick)());

    ServerInterfaceHost& container_;
    ServerLog log_;
    std::string logFileName_;
    Clock clock_;
    TimerIntervals intervals_;
    std::shared_ptr<Life> life_;

    std::atomic<bool> bPvAvisoTravamento{false};
    std::atomic<int> iPvTotRealUsuarios{0};
    std::set<const transport::Session*> realUsers_;  // counted as real users (under the users-list lock)
    std::set<const transport::Session*> iniciosPendentes_;  // counted starts in progress (same lock)

    // A session ended from another thread: closed, its statement cancelled.
    void EncerraSessao(transport::Session& session);
    void CancelaComando(int sessionId);

    // Repeated error lines (WriteLimited).
    struct Repeticao {
        std::chrono::steady_clock::time_point written;
        int repeats = 0;
        std::string last;  // the last line not written
    };
    std::mutex repeticoesMutex_;
    std::map<std::string, Repeticao> repeticoes_;  // peer + line without its time

    std::mutex channelMonitor_;  // ListofConnectionEvent's adds, removes and closes
    std::atomic<bool> listenerOn_{false};

    // Load monitor.
    mutable std::mutex privateMutex_;
    std::unique_ptr<db::Connection> sPvConexao;
    std::string BancoDados;
    int iPvContAvisaNumeroUsuarios = 0;
    bool bPvAvisoMaximoUsuarios = false;
    bool bPvAvisoMaximoTempo = false;

    // Heartbeat.
    int portaVerificador_ = 0;
    int watchdogFd_ = -1;
    std::mutex watchdogMutex_;

    // Timers.
    std::uint64_t tmrCargaMaquina_ = 0, tmrLock_ = 0, tmrMonitor_ = 0, tmrIniciaInterface_ = 0;
    std::mutex timersMutex_;

    // Title and trace.
    mutable std::mutex titleMutex_;
    std::string titulo_, lblPorta_;
    std::atomic<bool> traceVisible_{false};
    mutable std::mutex traceMutex_;
    std::vector<std::string> mmoMonitor_;
};

// The process-wide server interface (nullptr before start).
TdmServerInterface* dmServerInterface();
void SetdmServerInterface(TdmServerInterface* serverInterface);

}  // namespace dms
