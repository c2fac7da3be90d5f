/*
 * Receives the transport's events and keeps the registry, the connections list and the
 * connected-users table in step with them. Connect checks the program, counts the user, registers
 * the session and inserts its row; Disconnect and EndSession undo that, while KickUser ends a
 * session from outside. csPbAtulizaTela guards the tables and the accepted connection's fields,
 * and while it is held a registered session cannot end; channelMonitor_ does the same for TCP
 * connections. Work for the event loop goes through PostToLoop, which drops tasks once the
 * interface is gone. DataModuleCreate must succeed before the log is open and the session hooks
 * act.
 */
#include "dms/server_interface.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "dms/conexao_server.h"
#include "dms/db/connection.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/os/host.h"
#include "dms/server_settings.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

// Holds the pointer without owning it: SetdmServerInterface just replaces the value, so whoever
// created the interface must also destroy it and reset this to nullptr.
std::atomic<TdmServerInterface*> gServerInterface{nullptr};

// Guards gIntervals, which one thread may set while another constructs an interface.
std::mutex gIntervalsMutex;
TdmServerInterface::TimerIntervals gIntervals;

// The whole tag must match, version included: "TESSAL_01.01" is accepted, "TESSAL_01.02" is not,
// and Connect then throws. A new client version needs its entry here before it can log in.
const char* const kProgramas[] = {"TESSAL_01.00", "TESSAL_01.01", "RUVUZURAVOVAZI_01.00", "REDIRECIONADOR_01.00"};

// Messages after which the session is ended.
const char* const kErrosFatais[] = {"Access violation",      "Invalid callback",   "Invalid pointer operation",
                                    "Missing DriverName property", "Out of memory", "Insufficient memory",
                                    "The handle is invalid", "External exception", "Socket Error"};

// The fixed gap between the routine name and the message, shared by RoutineLine and KickLine so
// that both kinds of line have the same shape.
const std::string kRotinaBlanks(14, ' ');

bool ProgramaAceito(const std::string& tag) {
    return std::any_of(std::begin(kProgramas), std::end(kProgramas), [&](const char* p) { return tag == p; });
}

// The companion tools (watchdog and redirector) are not real users.
bool UsuarioReal(const std::string& user) { return user != "REDIRECIONADOR" && user != "RUVUZURAVOVAZI"; }

// Adds a separator only where one is needed: "/srv" and "/srv/" both give "/srv/tessal.ini". An
// empty folder gives the bare file name, which is then relative to the current directory.
std::string Joined(const std::string& folder, const std::string& file) {
    if (folder.empty()) return file;
    if (folder.back() == '/' || folder.back() == '\\') return folder + file;
    return folder + "/" + file;
}

// Drops the carriage return that getline leaves at the end of a CRLF line; otherwise it would end
// up in the folder name or the port text.
bool NextLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Gives 19 characters, for example "05/03/2024 14:07:09". WriteLimited cuts exactly that many off
// a line to build its key, so a change of format must be made there too.
std::string DateTimeText(double t) { return kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", t); }

}  // namespace

// Shared by the interface and its posted tasks, so the mutex outlives the interface. A task runs
// with the mutex held, which makes the destructor wait for a running one; those that come later
// see alive as false and do nothing.
struct TdmServerInterface::Life {
    std::recursive_mutex mutex;
    bool alive = true;
};

TdmServerInterface* dmServerInterface() { return gServerInterface.load(); }
void SetdmServerInterface(TdmServerInterface* serverInterface) { gServerInterface.store(serverInterface); }

void TdmServerInterface::SetTimerIntervals(const TimerIntervals& intervals) {
    std::lock_guard<std::mutex> g(gIntervalsMutex);
    gIntervals = intervals;
}

// Answers the built-in periods, not the ones last given to SetTimerIntervals.
TdmServerInterface::TimerIntervals TdmServerInterface::DefaultTimerIntervals() { return TimerIntervals{}; }

// ---------------------------------------------------------------------------
// Creation: the maps, the clock, the counters and both user tables; the load
// watchdog starts with the module.
TdmServerInterface::TdmServerInterface(ServerInterfaceHost& container)
    : container_(container), clock_([] { return kdt::Now(); }), life_(std::make_shared<Life>()) {
    {
        // The periods are copied once, so a later SetTimerIntervals does not reach this interface,
        // not even for the timers that DataModuleCreate starts afterwards.
        std::lock_guard<std::mutex> g(gIntervalsMutex);
        intervals_ = gIntervals;
    }
    tPbHoraInicServer = Now();
    tPvUltimoOK = tPbHoraInicServer;
    cdsUsuariosTimer.SetFilter([](const TUsuarioConectado& r) { return !r.USER_NAME.empty(); });
    // The log's name is fixed here with the port known at construction, although the file is
    // opened only in DataModuleCreate. A later AcertaPorta leaves the name as it is.
    logFileName_ =
        ServerLog::FileName(container_.Settings().homeFolder, "FabricaZumaroServerService", container_.TransportPort());
    // Started here rather than in DataModuleCreate, so the load watchdog runs even when the
    // configuration cannot be read.
    StartTimer(tmrCargaMaquina_, intervals_.cargaMaquina, &TdmServerInterface::tmrCargaMaquinaTimer);
}

// The order matters: timers stop first, then alive is cleared so that queued tasks no longer touch
// the members, and only then are the resources released.
TdmServerInterface::~TdmServerInterface() {
    StopTimers();
    listenerOn_ = false;
    {
        std::lock_guard<std::recursive_mutex> g(life_->mutex);
        life_->alive = false;
    }
    CloseWatchdogClient();
    {
        std::lock_guard<std::mutex> g(privateMutex_);
        FreePrivateConnection();
    }
    // Must come before the log is closed: counts still inside their second are written too, and
    // would otherwise be lost.
    FlushRepeats(true);
    log_.Close();
}

bool TdmServerInterface::DataModuleCreate() {
    try {
        portaVerificador_ = LePortaVerificador(container_.Settings().homeFolder);
    } catch (const std::exception&) {
        // Without the configuration the log, the timers and the listener stay off.
        return false;
    }
    // Opened only after the port was read, so a failed configuration leaves no new log file
    // behind.
    log_.Open(logFileName_, Now());
    // Port 0 means that no watchdog is configured, so there is no heartbeat. Otherwise the first
    // one is sent at once instead of after a whole period.
    if (portaVerificador_ != 0) {
        tmrMonitorTimer();
        StartTimer(tmrMonitor_, intervals_.monitor, &TdmServerInterface::tmrMonitorTimer);
    }
    StartTimer(tmrIniciaInterface_, intervals_.iniciaInterface, &TdmServerInterface::TmrIniciaInterfaceTimer);
    StartTimer(tmrLock_, intervals_.lock, &TdmServerInterface::tmrLockTimer);
    // SessionCreated and SessionClosed ignore their events until this is set, so it comes last,
    // once the rest of the creation has succeeded.
    listenerOn_ = true;
    return true;
}

// An id of 0 means that the timer is not running. A call for a running timer keeps that timer, so
// the same tick is never scheduled twice, and an interval of zero or less starts nothing.
void TdmServerInterface::StartTimer(std::uint64_t& id, std::chrono::milliseconds interval,
                                    void (TdmServerInterface::*tick)()) {
    if (interval.count() <= 0) return;
    std::lock_guard<std::mutex> g(timersMutex_);
    if (id != 0) return;
    id = os::EventLoop::Main().AddTimer(interval, [this, tick] { (this->*tick)(); });
}

// The ids are taken out under the lock and cancelled after it is released, so the event loop is
// never called with timersMutex_ held. Each id becomes 0, which makes a second call, such as the
// destructor's after an earlier stop, harmless.
void TdmServerInterface::StopTimers() {
    std::uint64_t ids[4];
    {
        std::lock_guard<std::mutex> g(timersMutex_);
        ids[0] = std::exchange(tmrCargaMaquina_, 0);
        ids[1] = std::exchange(tmrLock_, 0);
        ids[2] = std::exchange(tmrMonitor_, 0);
        ids[3] = std::exchange(tmrIniciaInterface_, 0);
    }
    for (std::uint64_t id : ids) {
        if (id != 0) os::EventLoop::Main().CancelTimer(id);
    }
}

void TdmServerInterface::SetClock(Clock clock) { clock_ = std::move(clock); }
double TdmServerInterface::Now() const { return clock_(); }

// Queues a task that may capture this. The lambda holds its own reference to Life and tests alive
// under its mutex, so a task still queued when the interface is destroyed is skipped.
void TdmServerInterface::PostToLoop(std::function<void()> task) {
    auto life = life_;
    os::EventLoop::Main().Post([life, task = std::move(task)] {
        std::lock_guard<std::recursive_mutex> g(life->mutex);
        if (life->alive) task();
    });
}

// Positions count from 1. For "[PORTA_VERIFICADOR]=2500" the "=" is at 20, so the copy starts at
// 21 and gives "2500". Later matches overwrite earlier ones. Without an "=" the position is 0 and
// the whole line becomes the value, which StrToInt rejects.
int TdmServerInterface::LePortaVerificador(const std::string& homeFolder) {
    const std::string iniPath = Joined(homeFolder, "tessal.ini");
    std::ifstream ini(iniPath);
    if (!ini) throw std::runtime_error("Não foi possível abrir o arquivo [" + iniPath + "].");
    std::string folder;
    NextLine(ini, folder);
    const std::string datPath = Joined(kdt::Trim(folder), "ConexaoServidor.dat");
    std::ifstream dat(datPath);
    if (!dat) throw std::runtime_error("Não foi possível abrir o arquivo [" + datPath + "].");
    std::string line, value;
    bool found = false;
    while (NextLine(dat, line)) {
        // The line is trimmed for this test only, so an indented "//" also marks a comment.
        if (kdt::Copy(kdt::Trim(line), 1, 2) == "//") continue;
        if (kdt::Pos("[PORTA_VERIFICADOR]", line) > 0) {
            value = kdt::Copy(line, kdt::Pos("=", line) + 1, static_cast<long>(line.size()));
            found = true;
        }
    }
    return found ? kdt::StrToInt(value) : 0;
}

// --- log lines ----------------------------------------------------------------
std::string TdmServerInterface::ErrorLine(transport::Session* session, const std::string& message,
                                          bool applicationHandler, const std::string& peer) const {
    // Without a session these stay empty, but their labels are still written, so the line keeps
    // its layout. Only the method part is left out when empty.
    std::string user, computer, ip, build, method;
    if (session) {
        user = session->GetData("client_currentuser");
        computer = session->GetData("client_computer");
        ip = session->GetData("client_ip");
        build = session->GetData("client_datacompila");
        if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) method = registry->ListofMetodo.Get(session->Id());
    }
    // The session's own IP wins; the peer's address only fills the gap, for example when a
    // connection fails before it has a session.
    if (ip.empty()) ip = peer;
    std::string line = DateTimeText(Now());
    line += " Usuário: " + user + " Computador: " + computer + " IP: " + ip + " Data compilação: " + build;
    if (!method.empty()) line += (applicationHandler ? " Método AE: " : " Método: ") + method;
    line += " Erro: " + message;
    return line;
}

std::string TdmServerInterface::RefusalLine() const { return DateTimeText(Now()) + " -> O servidor negou uma conexão"; }

std::string TdmServerInterface::RoutineLine(const std::string& routine, const std::string& message) const {
    return DateTimeText(Now()) + " TdmServerInterface." + routine + kRotinaBlanks + message;
}

std::string TdmServerInterface::KickLine(const std::string& message) const {
    return DateTimeText(Now()) + " TfrmMntPrincipal.KickUserClick" + kRotinaBlanks + message;
}

namespace {
constexpr auto kRepeatWindow = std::chrono::seconds(1);
// Used when the count is written without a new occurrence of the line. When the line does come
// again, WriteLimited adds the count to that line with another wording.
std::string RepeatedLine(const std::string& line, int repeats) {
    return line + " (repetida " + std::to_string(repeats) + " vez(es) desde a linha anterior igual)";
}
}  // namespace

// Example for one peer and text: the line at 0 s is written, those at 0.3 s and 0.6 s are counted,
// and the one at 1.2 s is written with "e mais 2". If a different line comes at 1.2 s instead, the
// text from 0.6 s is written first as "repetida 2" and its entry is dropped.
void TdmServerInterface::WriteLimited(const std::string& peer, const std::string& line) {
    // The key leaves out the time at the start of the line.
    constexpr std::size_t kTime = 19;  // "dd/mm/yyyy hh:nn:ss"
    // Without cutting the time, two equal errors a second apart would have different keys. The
    // line break separates the peer from the text.
    const std::string key = peer + '\n' + (line.size() > kTime ? line.substr(kTime) : line);
    // A steady clock, not clock_: the one-second window must not stretch or shrink when the system
    // time or the interface's clock is changed.
    const auto now = std::chrono::steady_clock::now();
    // Lines are gathered under the lock and written after it, so a slow disk does not hold up
    // other threads that are only counting a repeat.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(repeticoesMutex_);
        // Other lines whose second is over: their counts are written, their entries dropped.
        for (auto it = repeticoes_.begin(); it != repeticoes_.end();) {
            // The line's own key is passed over even when its second is over, because the branch
            // further down must still find its count.
            if (it->first == key || now - it->second.written < kRepeatWindow) {
                ++it;
                continue;
            }
            if (it->second.repeats > 0) lines.push_back(RepeatedLine(it->second.last, it->second.repeats));
            it = repeticoes_.erase(it);
        }
        auto it = repeticoes_.find(key);
        if (it == repeticoes_.end()) {
            // Keeps the map bounded when every line differs. Counts not yet written go with the
            // entries.
            if (repeticoes_.size() >= 4096) repeticoes_.clear();  // a flood of many texts: start over
            repeticoes_.emplace(key, Repeticao{now, 0, {}});
            lines.push_back(line);
        } else if (now - it->second.written >= kRepeatWindow) {
            const int repeats = it->second.repeats;
            lines.push_back(repeats > 0 ? line + " (e mais " + std::to_string(repeats) +
                                              " vez(es) desde a linha anterior igual)"
                                        : line);
            it->second = Repeticao{now, 0, {}};
        } else {
            // Only the latest text is kept, so a line written for the count alone shows the time
            // of the last repeat, not of the first.
            ++it->second.repeats;
            it->second.last = line;
        }
    }
    for (const auto& l : lines) log_.WriteLine(l);
}

// Entries without repeats are dropped silently, since their line was already written. Unless all
// is set, entries still inside their second stay and go on counting.
void TdmServerInterface::FlushRepeats(bool all) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(repeticoesMutex_);
        for (auto it = repeticoes_.begin(); it != repeticoes_.end();) {
            if (!all && now - it->second.written < kRepeatWindow) {
                ++it;
                continue;
            }
            if (it->second.repeats > 0) lines.push_back(RepeatedLine(it->second.last, it->second.repeats));
            it = repeticoes_.erase(it);
        }
    }
    for (const auto& l : lines) log_.WriteLine(l);
}

// Called from the catch blocks of the hooks, so it swallows its own failures; a throw here would
// escape into the transport.
void TdmServerInterface::LogRoutineError(const std::string& routine, const std::string& message) {
    try {
        log_.WriteLine(RoutineLine(routine, message));
    } catch (...) {
    }
}

// --- sessions and the users list -------------------------------------------------
bool TdmServerInterface::RemoveListas(int pId) {
    // Takes one of two paths. The calling thread's own session, or an id without a registered
    // session, is forgotten directly; another session only while it can be held idle. True
    // therefore also covers a busy session that was merely closed and cancelled, whose entries
    // remain until its own thread removes them.
    try {
        // Comes before the registry is looked at, so the last access is removed even when there is
        // no registry.
        ListofUltimoAcesso.Remove(pId);
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry) return true;
        // Under the users-list lock a registered session cannot end (its end
        // handler waits for the lock).
        std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
        transport::Session* session = registry->ListofSession.Get(pId);
        if (session && session != transport::CurrentSession()) {
            // Another session's database connection is used only while that
            // session is idle, in its context; a busy one is ended by its own
            // thread, which then forgets its entries.
            // A request that is just finishing (its answer already sent) is
            // waited for briefly; a running one is cancelled instead.
            if (!session->TryRunExclusive([&] { registry->ForgetSession(pId); }, std::chrono::milliseconds(200)))
                EncerraSessao(*session);
            return true;
        }
        registry->ForgetSession(pId);
        return true;
    } catch (...) {
        return false;
    }
}

void TdmServerInterface::ActiveUsers(int pId, const std::string& fUsuarioP, const std::string& pUtilRedireciona,
                                     double pDtaUltimoAcesso, const std::string& pNomeUsuario,
                                     const std::string& pAcao, const std::string& fDataCompilaP,
                                     const std::string& fHoraConexaoP, const std::string& fIPP,
                                     const std::string& fComputadorP) {
    // The lock is recursive because KickUser, Connect, EndSession and ActiveUsersRes already hold
    // it when they call this.
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    if (pAcao == "E") {
        if (cdsUsuarios.Delete(pId)) AtualizaGradeUsuarios();
        return;
    }
    if (pAcao == "I") {
        // Removing the old row first keeps one row per session id when a session connects again or
        // an id is reused.
        cdsUsuarios.Delete(pId);
        // ID_BD stays empty here; AtualizaIdBD fills it in later.
        TUsuarioConectado row;
        row.ID = pId;
        row.USER_NAME = fUsuarioP;
        row.COMPUTER_NAME = fComputadorP;
        row.COMPUTER_IP = fIPP;
        row.HORA_CONEXAO = fHoraConexaoP;
        row.DATA_COMPILA = fDataCompilaP;
        row.ULTIMA_REQUISICAO = DateTimeText(Now());
        row.UTIL_REDIRECIONA = pUtilRedireciona;
        cdsUsuarios.Insert(std::move(row));
        AtualizaGradeUsuarios();
        return;
    }
    TUsuarioConectado* row = cdsUsuarios.Find(pId);
    if (!row) return;
    // A date of 0 means "leave it as it is", just as an empty name does below.
    if (pDtaUltimoAcesso > 0) row->ULTIMA_REQUISICAO = DateTimeText(pDtaUltimoAcesso);
    if (!pNomeUsuario.empty()) {
        row->USER_NAME = pNomeUsuario;
        // Changes the session data of the calling thread as well, because ErrorLine takes the user
        // name from there and not from the table.
        if (transport::Session* current = transport::CurrentSession()) current->SetData("client_currentuser", pNomeUsuario);
    }
    cdsUsuarios.Post(*row);
    AtualizaGradeUsuarios();
}

void TdmServerInterface::ActiveUsersRes(int pId, const std::string& pAcao, double pDtaUltimoAcesso,
                                        const std::string& pNomeUsuario) {
    // Taken here although ActiveUsers takes it again: the fields passed as arguments are
    // overwritten by each Connect and must be read under the lock, or they could mix two clients.
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    ActiveUsers(pId, fUsuario, fUtilRedireciona, pDtaUltimoAcesso, pNomeUsuario, pAcao, fDataCompila, fHoraConexao,
                fIP, fComputador);
}

void TdmServerInterface::AtualizaIdBD(int pId, const std::string& idBd) {
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    if (TUsuarioConectado* row = cdsUsuarios.Find(pId)) {
        row->ID_BD = idBd;
        cdsUsuarios.Post(*row);
        AtualizaGradeUsuarios();
    }
}

// Only posts the copy, so it may be called with the users-list lock held. A refresh skipped here
// is not queued; since CopiaGrade copies the whole table, the next one brings the missed changes
// along.
void TdmServerInterface::AtualizaGradeUsuarios() {
    if (bPbPopUp || bPbAtualizaCds1) return;
    PostToLoop([this] { CopiaGrade(); });
}

void TdmServerInterface::CopiaGrade() {
    // The exchange tests and sets the flag in one step, so of two simultaneous calls only one
    // copies.
    if (bPbAtualizaCds.exchange(true)) return;
    {
        std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
        cdsUsuariosTimer.CopyFrom(cdsUsuarios);
    }
    bPbAtualizaCds = false;
}

// Answers a copy made under the lock, because CopyFrom empties and refills the rows in place.
std::vector<TUsuarioConectado> TdmServerInterface::UsuariosTimer() {
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    return cdsUsuariosTimer.Rows();
}

// --- kick and connections ---------------------------------------------------------
bool TdmServerInterface::KickUser(int pUsuario, bool pGarbageCol) {
    try {
        // Under the users-list lock a registered session cannot end: its end
        // handler waits for this lock before its entries and modules go.
        std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
        // The connection is looked up first: forgetting the session ends it,
        // and its thread then drops its entry of the connections list.
        const std::optional<std::uint64_t> connection = lstPvConnectionsList.Find(pUsuario);
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        transport::Session* session = registry ? registry->ListofSession.Get(pUsuario) : nullptr;
        if (session && session != transport::CurrentSession()) {
            // Only the session's own thread may use its database connection:
            // the session is closed and its running statement cancelled, and
            // its thread (woken by the closed connection) rolls back, closes
            // the database connection and forgets its entries.
            EncerraSessao(*session);
            // EncerraSessao only closes and cancels, so the last access has to be removed here;
            // the other branch does it inside RemoveListas.
            ListofUltimoAcesso.Remove(pUsuario);
        } else {
            RemoveListas(pUsuario);
        }
        // The row goes at once, even if the kicked session's thread still needs time to roll back.
        ActiveUsers(pUsuario, "", "", 0, "", "E", "", "", "", "");
        if (pGarbageCol) return true;
        // No entry and an entry of 0 differ. Without an entry the kick answers false; 0 means that
        // the session was created but Connect has not stored its connection yet, so there is
        // nothing to close and the answer is true.
        if (!connection) {
            LogRoutineError("ForceConnectionClose", "A sessão " + std::to_string(pUsuario) + " não tem conexão TCP.");
            return false;
        }
        // Takes channelMonitor_ while the users-list lock is held. Code that holds channelMonitor_
        // must therefore not wait for the users-list lock, or the two threads could block each
        // other.
        if (*connection != 0) CloseConnection(*connection);
        return true;
    } catch (const std::exception& e) {
        log_.WriteLine(KickLine(e.what()));
        return false;
    }
}

// Closes the TCP connection only; registry entries and the users-list row are left to the handlers
// that the close sets off.
bool TdmServerInterface::ForceConnectionClose(int SessionId) {
    try {
        const std::optional<std::uint64_t> connection = lstPvConnectionsList.Find(SessionId);
        if (!connection) throw std::runtime_error("A sessão " + std::to_string(SessionId) + " não tem conexão TCP.");
        if (*connection != 0) CloseConnection(*connection);
        return true;
    } catch (const std::exception& e) {
        LogRoutineError("ForceConnectionClose", e.what());
        return false;
    }
}

// Closed before the statement is cancelled, so that when the cancelled statement returns, its
// thread already finds the session closed.
void TdmServerInterface::EncerraSessao(transport::Session& session) {
    session.Close();
    CancelaComando(session.Id());
}

void TdmServerInterface::CancelaComando(int sessionId) {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        // Null when the session has not created its connection module, in which case no statement
        // can be running through it.
        TdmConexaoServer* conexao = registry ? registry->ListofdmConexaoServer.Get(sessionId) : nullptr;
        if (!conexao) return;
        if (db::Connection* connection = conexao->SQLConnection()) connection->Cancel();
    } catch (...) {
        // Nothing to cancel.
    }
}

void TdmServerInterface::SessionEnding(transport::Session& session) { EncerraSessao(session); }

void TdmServerInterface::CloseConnection(std::uint64_t connectionId) {
    // Under the monitor the connection cannot end (its disconnect handler
    // removes it under the same monitor before the object goes away).
    std::lock_guard<std::mutex> g(channelMonitor_);
    if (transport::Connection* channel = GetSelectedChannel(connectionId)) channel->Close();
}

// Takes no lock itself. A caller that uses the pointer must hold channelMonitor_, as
// CloseConnection does, or the connection may end in the meantime.
transport::Connection* TdmServerInterface::GetSelectedChannel(std::uint64_t connectionId) {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        return registry ? registry->ListofConnectionEvent.Get(connectionId) : nullptr;
    } catch (const std::exception& e) {
        LogRoutineError("GetSelectedChannel", e.what());
        return nullptr;
    }
}

void TdmServerInterface::AcertaPorta(int pPorta) { container_.AcertaPorta(pPorta); }

void TdmServerInterface::LePortaServidor() { iPbPorta = container_.Port(); }

void TdmServerInterface::RetornaNomeIPServidor(std::string& nome, std::string& ip) const {
    nome = os::HostName();
    ip = os::LocalIpAddress();
}

// --- hooks --------------------------------------------------------------------------
bool TdmServerInterface::Authenticate(const std::string& user, const std::string& password) {
    return container_.DSAuthenticationManager1UserAuthenticate(user, password);
}

void TdmServerInterface::TransportConnect(transport::Connection& connection) {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry) return;
        std::lock_guard<std::mutex> g(channelMonitor_);
        // Stores the address of an object that the transport owns; TransportDisconnect must remove
        // it before the object goes away.
        registry->ListofConnectionEvent.Set(connection.Id(), &connection);
    } catch (const std::exception& e) {
        LogRoutineError("CMServerTransportConnectEvent", e.what());
    }
}

void TdmServerInterface::TransportDisconnect(transport::Connection& connection) {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry || !registry->ListofConnectionEvent.Contains(connection.Id())) return;
        {
            std::lock_guard<std::mutex> g(channelMonitor_);
            registry->ListofConnectionEvent.Remove(connection.Id());
        }
        std::vector<int> ids;
        // The map leads from session to connection, so finding a connection's sessions means going
        // through every key.
        for (int id : lstPvConnectionsList.Keys()) {
            if (lstPvConnectionsList.Get(id) == connection.Id()) ids.push_back(id);
        }
        if (ids.empty()) return;
        const std::uint64_t cid = connection.Id();
        // The sweep needs the users-list lock and may wait for a session, so it runs on the event
        // loop instead of holding up the disconnecting thread.
        PostToLoop([this, ids, cid] {
            std::vector<int> bound;
            // Checked again because time has passed. If session 7 was on connection 40 and has
            // since come back on 41, Get(7) is no longer 40 and the live session is spared.
            for (int id : ids) {
                if (lstPvConnectionsList.Get(id) == cid) bound.push_back(id);
            }
            SweepConnection(bound);
        });
    } catch (const std::exception& e) {
        LogRoutineError("CMServerTransportDisconnectEvent", e.what());
    }
}

// A failure to close the database connection does not stop the cleanup of that session or the
// next. The entry in lstPvConnectionsList is not touched; SessionClosed removes it.
void TdmServerInterface::SweepConnection(const std::vector<int>& ids) {
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    for (int id : ids) {
        if (registry) {
            try {
                if (auto c = registry->ListofConnection.Get(id)) c->Close();
                registry->ListofConnection.Remove(id);
            } catch (...) {
            }
        }
        RemoveListas(id);
        ActiveUsers(id, "", "", 0, "", "E", "", "", "", "");
    }
}

namespace {
// The registry's session for id is this one, or there is none: an older
// session with a reused id must not clear the entries of the newer one.
bool RegistryBelongsTo(TListaUnitDatasnap* registry, transport::Session& session) {
    // Also true without a registry, so a caller that goes on to use the registry has to test the
    // pointer itself.
    if (!registry) return true;
    transport::Session* registered = registry->ListofSession.Get(session.Id());
    return !registered || registered == &session;
}
}  // namespace

void TdmServerInterface::SessionCreated(transport::Session& session) {
    try {
        if (!listenerOn_ || !ListaUnitDatasnap()) return;
        // Add, not Set: if an id is already listed, its connection is not overwritten with 0.
        lstPvConnectionsList.Add(session.Id(), 0);
    } catch (const std::exception& e) {
        LogRoutineError("AddOrRemoveSession", e.what());
    }
}

void TdmServerInterface::SessionClosed(transport::Session& session) {
    // The construction lock is not held on behalf of closing sessions (see
    // TransportDisconnect), so there is nothing to give back here.
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        // If session 5 has been replaced by a newer session 5, the older one's close stops here
        // and the newer one's connection entry survives.
        if (!listenerOn_ || !registry || !RegistryBelongsTo(registry, session)) return;
        lstPvConnectionsList.Remove(session.Id());
    } catch (const std::exception& e) {
        LogRoutineError("AddOrRemoveSession", e.what());
    }
}

void TdmServerInterface::Connect(transport::Session& session, transport::Connection& connection) {
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    fId = session.Id();
    fUsuario = session.GetData("client_currentuser");
    fComputador = session.GetData("client_computer");
    fIP = session.GetData("client_ip");
    fHoraConexao = session.GetData("client_horaconexao");
    fDataCompila = session.GetData("client_datacompila");
    fPrograma = session.GetData("client_program");
    fUtilRedireciona = session.GetData("util_redireciona");

    // Refused before anything is counted or registered, so a rejected client leaves nothing to
    // undo in the counters, the registry or the table.
    if (!ProgramaAceito(fPrograma)) throw std::runtime_error("Programa/versão inválida!");

    // The insert succeeds only the first time for a session object, so a second Connect of the
    // same session does not count it twice. Disconnect relies on the same sets to take off exactly
    // what was added.
    if (UsuarioReal(fUsuario) && realUsers_.insert(&session).second) {
        ++iPbIniConexao;
        ++iPvTotRealUsuarios;
        iniciosPendentes_.insert(&session);
    }

    session.SetData("id_session", std::to_string(fId));
    session.SetData("client_currentuser", fUsuario);
    session.SetData("client_computer", fComputador);
    session.SetData("client_ip", fIP);
    session.SetData("client_datacompila", fDataCompila);
    session.SetData("client_program", fPrograma);

    // The transport hands over the session's own connection here.
    lstPvConnectionsList.Set(fId, connection.Id());

    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) {
        if (transport::Session* old = registry->ListofSession.Get(fId); old && old != &session) {
            // The older session is forgotten in its own context (its entries
            // are its own), and by its own thread when that one is busy.
            if (!old->TryRunExclusive([&] { RemoveListas(fId); })) {
                // The older session is still running a request. It is closed and unregistered
                // here; once the new one is registered, RegistryBelongsTo answers false for it and
                // its late handlers leave the new entries alone.
                EncerraSessao(*old);
                registry->ListofSession.Remove(fId);
            }
            ActiveUsers(fId, "", "", 0, "", "E", "", "", "", "");
        } else if (registry->ListofSession.Contains(fId)) {
            RemoveListas(fId);
            ActiveUsers(fId, "", "", 0, "", "E", "", "", "", "");
        }
        // Take removes the entry before the close is tried, so a close that fails still leaves the
        // id free.
        if (auto old = registry->ListofConnection.Take(fId)) {
            try {
                if (*old) (*old)->Close();
            } catch (...) {
            }
        }
        registry->ListofSession.Set(fId, &session);
    }
    // Inserted last, when the session can already be found in the registry by a kick from the
    // users list.
    ActiveUsers(fId, fUsuario, fUtilRedireciona, 0, "", "I", fDataCompila, fHoraConexao, fIP, fComputador);
}

void TdmServerInterface::Disconnect(transport::Session& session) {
    try {
        TListaUnitDatasnap* registry = nullptr;
        {
            std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
            // Only sessions counted at connect are taken off the count.
            if (realUsers_.erase(&session) != 0) --iPvTotRealUsuarios;
            // A session that ends, cleanly or not, is no longer a start in progress.
            if (iniciosPendentes_.erase(&session) != 0) ++iPbFimConexao;
            // Tested only after the counts: those go by session object, so an older session whose
            // id was reused is still taken off, although it may not touch the entries kept by id.
            registry = ListaUnitDatasnap();
            if (!registry || !RegistryBelongsTo(registry, session)) return;
        }
        // The database connection is closed outside the users-list lock:
        // sessions ending together do not wait for each other's rollbacks.
        const int id = session.Id();
        if (auto connection = registry->ListofConnection.Get(id)) {
            connection->Close();
            registry->ListofConnection.Remove(id);
        }
    } catch (const std::exception& e) {
        LogRoutineError("DSServerDisconnectDefault", e.what());
    }
}

void TdmServerInterface::EndSession(transport::Session& session) {
    // KickUser, RemoveListas and RodaNaSessao use session pointers under this lock and rely on the
    // session's end waiting here. Without it a session could go away in the middle of their work.
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    if (!RegistryBelongsTo(ListaUnitDatasnap(), session)) return;
    RemoveListas(session.Id());
    ActiveUsers(session.Id(), "", "", 0, "", "E", "", "", "", "");
    // The session's SQL trace ends with it.
    std::error_code ignored;
    // For session 12 this is "Monitor12.txt" in the home folder. The error_code form does not
    // throw, so a session that was never traced, and has no such file, ends normally.
    std::filesystem::remove(Joined(container_.Settings().homeFolder, "Monitor" + std::to_string(session.Id()) + ".txt"),
                            ignored);
}

void TdmServerInterface::ConcluiInicios() {
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    // With 5 started and 3 finished, the finished count becomes 5 and the pending set is emptied.
    // When the other two sessions disconnect later, Disconnect finds them no longer pending and
    // does not count them again.
    iPbFimConexao.store(iPbIniConexao.load());
    iniciosPendentes_.clear();
}

std::size_t TdmServerInterface::IniciosPendentes() {
    std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
    return iniciosPendentes_.size();
}

std::string TdmServerInterface::LoginRefusal() {
    // An empty answer lets the login go on.
    if (!bPbTravado) return {};
    try {
        // The flag is shared with ErrorOrException, so whichever meets the first refusal writes
        // the line and the other stays silent while the flag is set. The client still gets the
        // text each time.
        if (!bPvAvisoTravamento.exchange(true)) log_.WriteLine(RefusalLine());
    } catch (...) {
    }
    return "O servidor está recusando novas conexões por excesso de carga (sessões que não terminaram de iniciar): "
           "tente novamente em alguns minutos.";
}

void TdmServerInterface::Error(transport::Session* session, const std::string& message) {
    ErrorOrException(session, message, false);
}

void TdmServerInterface::PeerError(const std::string& peer, transport::Session* session, const std::string& message) {
    ErrorOrException(session, message, false, &peer);
}

void TdmServerInterface::ApplicationEvents1Exception(transport::Session* session, const std::string& message) {
    ErrorOrException(session, message, true);
}

void TdmServerInterface::ErrorOrException(transport::Session* session, const std::string& message,
                                          bool applicationHandler, const std::string* peer) {
    try {
        // While logins are refused, a failed authentication is an expected result, so it gets the
        // short refusal line at most once instead of a full error line each time.
        if (message.find("Authentication manager") != std::string::npos && bPbTravado) {
            if (!bPvAvisoTravamento.exchange(true)) log_.WriteLine(RefusalLine());
        } else if (peer) {
            // What a peer sends over and over is written once a second.
            WriteLimited(*peer, ErrorLine(session, message, applicationHandler, *peer));
        } else {
            log_.WriteLine(ErrorLine(session, message, applicationHandler));
        }
        // Without a session given, the calling thread's is used. An id of 0 means there is none,
        // and then no message leads to a kick.
        const int id = session ? session->Id() : transport::CurrentSessionId();
        // A fatal text may stand anywhere in the message, but upper and lower case count: "Socket
        // Error # 10054" ends the session, "socket error" does not.
        if (id > 0 && std::any_of(std::begin(kErrosFatais), std::end(kErrosFatais),
                                  [&](const char* e) { return message.find(e) != std::string::npos; })) {
            KickUser(id, false);
        }
    } catch (...) {
    }
}

void TdmServerInterface::Prepare(transport::Session& session, const std::string&, const std::string& method) {
    TListaUnitDatasnap* registry = ListaUnitDatasnap();
    if (!registry) return;
    try {
        // Kept so that ErrorLine can name the method that was running when an error is logged.
        registry->ListofMetodo.Set(session.Id(), method);
    } catch (const std::exception& e) {
        registry->ListofMetodo.Set(session.Id(), registry->ListofMetodo.Get(session.Id()) + "-" + e.what());
    }
}

TdmServerInterface::NaSessao TdmServerInterface::RodaNaSessao(int id, const std::function<void()>& fn,
                                                              std::chrono::milliseconds espera) {
    constexpr auto kIntervalo = std::chrono::milliseconds(5);
    const auto limite = std::chrono::steady_clock::now() + espera;
    // The limit is tested after a try, so an espera of 0 still makes one attempt. With 20 ms the
    // tries come at about 0, 5, 10, 15 and 20 ms.
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(csPbAtulizaTela);
            TListaUnitDatasnap* registry = ListaUnitDatasnap();
            // Looked up anew in each round, because the session may have ended during the sleep
            // and an earlier pointer would then be stale.
            transport::Session* sessao = registry ? registry->ListofSession.Get(id) : nullptr;
            if (!sessao) return NaSessao::NaoRegistrada;
            // fn runs with the users-list lock held, so a slow one delays connects, kicks and
            // session ends across the server.
            if (sessao->TryRunExclusive(fn)) return NaSessao::Rodou;
        }
        if (std::chrono::steady_clock::now() >= limite) return NaSessao::Ocupada;
        std::this_thread::sleep_for(kIntervalo);
    }
}

void TdmServerInterface::Trace(transport::Session& session, const std::string& text) {
    try {
        // Recorded before the visibility test: the last access is needed for each request, whether
        // or not the trace tab is open.
        ListofUltimoAcesso.Set(session.Id(), Now());
        if (!traceVisible_) return;
        PostToLoop([this, text] {
            // Tested again because the tab may have been hidden between posting and running.
            if (!traceVisible_) return;
            std::lock_guard<std::mutex> g(traceMutex_);
            // Once there are 10001 lines the whole list is emptied and starts over with the new
            // one, which bounds the memory.
            if (mmoMonitor_.size() > 10000) mmoMonitor_.clear();
            mmoMonitor_.push_back(text);
        });
    } catch (const std::exception& e) {
        LogRoutineError("DSServerTraceDefault", e.what());
    }
}

std::vector<std::string> TdmServerInterface::TraceLines() const {
    // The event loop appends lines while the monitor page reads them, so the reader gets a copy
    // made under the lock.
    std::lock_guard<std::mutex> g(traceMutex_);
    return mmoMonitor_;
}

std::string TdmServerInterface::Titulo() const {
    std::lock_guard<std::mutex> g(titleMutex_);
    return titulo_;
}

std::string TdmServerInterface::LblPorta() const {
    std::lock_guard<std::mutex> g(titleMutex_);
    return lblPorta_;
}

}  // namespace dms
