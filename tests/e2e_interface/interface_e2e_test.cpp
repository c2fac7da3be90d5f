// The server interface end to end: the real server (in-process, with its
// timers driven by the tests and its clock injected, or as the real program)
// and real clients over loopback TCP.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/schema/create_database.h"
#include "dms/server_interface.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

namespace fs = std::filesystem;
using dms::TdmServerInterface;
using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServerHome;
using nlohmann::json;
using namespace std::chrono_literals;

// The server's clock counts in days, so a minute is 1/1440 of one; 30 * kMinute moves it half an
// hour.
const double kMinute = 1.0 / 1440;

// Polls f every 10 ms until it holds or the limit passes. f can run many times, so it must be
// repeatable. The call after the loop gives a condition that came true during the last sleep its
// chance, and means f runs even with a zero limit.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return f();
}

// Counts matches that don't overlap, because each search resumes after the previous match: "aa" is
// found twice in "aaaa". The text searched for must not be empty, since the search advances by its
// length.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// True when the peer closed the connection within the limit.
bool PeerClosed(int fd, std::chrono::milliseconds limit = 3000ms) {
    // poll reports the socket readable both for data and for the end of the stream, so the peek
    // below has to tell them apart: 0 bytes means the peer closed, 1 means unread data is waiting.
    // Nothing is consumed, and data still queued ahead of the close gives false.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The server in-process with its timers off: the tests call the ticks.
class InterfaceServer : public ::testing::Test {
protected:
    // Brings the server up on a free loopback port. The home must exist before its settings are
    // loaded, and the static timer intervals are zeroed before the container is built, so that no
    // tick runs between a test's steps. LoadMonitor calls it with a settings text of its own.
    void Start(const char* dat = "[BANCODADOS]=INTERBASE\n") {
        TdmServerInterface::TimerIntervals off;
        off.cargaMaquina = off.lock = off.monitor = off.iniciaInterface = 0ms;
        TdmServerInterface::SetTimerIntervals(off);
        home = std::make_unique<ServerHome>(dat);
        auto settings = dms::ServerSettings::Load(home->path(), "");
        settings.bindAddress = "127.0.0.1";
        settings.portOverride = dms::testing::FreePort();
        container = std::make_unique<dms::TFabricaZumaroServerService>(std::vector<std::string>{}, settings);
        container->DataModuleCreate();
        // A fatal failure here leaves only Start, but googletest skips the test body when SetUp
        // has failed fatally, so no test goes on with a server that is not running.
        ASSERT_TRUE(container->Started());
        // Filled before the clock is installed, or the server would first read day 0. The lambda
        // keeps a pointer to the fixture, so the container must not outlive it.
        now = kdt::Now();
        si().SetClock([this] { return now.load(); });
    }
    void SetUp() override { Start(); }
    // Clients go before the server they talk to. The timer intervals are static and would
    // otherwise stay at zero for the tests that follow in the same process.
    void TearDown() override {
        clients.clear();
        container.reset();
        TdmServerInterface::SetTimerIntervals(TdmServerInterface::DefaultTimerIntervals());
    }

    TdmServerInterface& si() { return container->ServerInterface(); }

    // Connects a client and keeps it until TearDown. The reference stays valid when the vector
    // grows, because the vector holds pointers. The given properties replace those of the options
    // altogether, and a refused login throws out of Connect before anything is added to the list.
    Client& Login(json properties = json::object()) {
        auto o = dms::testing::LoginOptions(*home, container->Port());
        o.properties = std::move(properties);
        clients.push_back(Client::Connect(o));
        return *clients.back();
    }
    // Looks the session up in the server's own user table. The lock is needed because the
    // connection threads change that table while the test reads it; only the null check leaves the
    // locked section, not the row.
    bool HasRow(int id) {
        std::lock_guard<std::recursive_mutex> g(si().csPbAtulizaTela);
        return si().cdsUsuarios.Find(id) != nullptr;
    }
    std::size_t Rows() {
        std::lock_guard<std::recursive_mutex> g(si().csPbAtulizaTela);
        return si().cdsUsuarios.RecordCount();
    }
    std::string Log() { return dms::testing::ReadFile(home->LogFile(container->Port())); }

    // Atomic because a test moves the time while server threads may be reading it through the
    // clock. Declared first so that it is destroyed last, after the container that uses it.
    std::atomic<double> now{0};
    std::unique_ptr<ServerHome> home;
    std::unique_ptr<dms::TFabricaZumaroServerService> container;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(InterfaceServer, UnknownProgramTagIsRefusedWithoutARow) {
    const int before = si().TotRealUsuarios();
    const std::size_t rows = Rows();
    try {
        // Connect is expected to throw, so the FAIL below is reached only if the login goes
        // through.
        Login({{"client_program", "TESSAL_02.00"}, {"client_currentuser", "MARIA"}});
        FAIL() << "an unknown program was accepted";
    } catch (const ServerError& e) {
        EXPECT_STREQ(e.what(), "Programa/versão inválida!");
    }
    // The server forgets the refused connection on its own thread, so this has to be waited for.
    // Once the list is empty, the row and user counts below can be compared at once.
    EXPECT_TRUE(Eventually([&] { return si().lstPvConnectionsList.Size() == 0; }));
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(si().TotRealUsuarios(), before);
    // A refused login must not count as a start either, or repeated refusals would add to the
    // backlog that tmrCargaMaquinaTimer looks at.
    EXPECT_EQ(si().iPbIniConexao.load(), 0);
    EXPECT_NE(Log().find(" Usuário: MARIA Computador: "), std::string::npos) << Log();
    EXPECT_NE(Log().find(" Erro: Programa/versão inválida!"), std::string::npos) << Log();

    // Every accepted tag logs in.
    for (const char* tag : {"TESSAL_01.00", "TESSAL_01.01", "RUVUZURAVOVAZI_01.00", "REDIRECIONADOR_01.00"}) {
        EXPECT_GT(Login({{"client_program", tag}}).SessionId(), 0) << tag;
    }
}

// The companion programs get a row like everyone else but stay out of both TotRealUsuarios and
// iPbIniConexao. One real user stays connected throughout, so both figures should stay at 1 while
// the tools come and go.
TEST_F(InterfaceServer, CompanionToolsDoNotCountAsRealUsers) {
    Client& real = Login({{"client_currentuser", "ANA"}});
    EXPECT_EQ(si().TotRealUsuarios(), 1);
    EXPECT_EQ(si().iPbIniConexao.load(), 1);
    for (const char* tool : {"RUVUZURAVOVAZI", "REDIRECIONADOR"}) {
        Client& c = Login({{"client_currentuser", tool}, {"client_program", std::string(tool) + "_01.00"}});
        const int id = c.SessionId();
        EXPECT_TRUE(HasRow(id));
        EXPECT_EQ(si().TotRealUsuarios(), 1);
        c.Disconnect();
        EXPECT_TRUE(Eventually([&] { return !HasRow(id); }));
        // Checked again after the tool has left: an end that lowered the count without looking at
        // the program would bring it to 0 although ANA is still connected.
        EXPECT_EQ(si().TotRealUsuarios(), 1) << tool;
    }
    EXPECT_EQ(si().iPbIniConexao.load(), 1);
    const int id = real.SessionId();
    real.Disconnect();
    // Row and count are tested in one condition because they need not change at the same instant.
    EXPECT_TRUE(Eventually([&] { return !HasRow(id) && si().TotRealUsuarios() == 0; }));
}

TEST_F(InterfaceServer, LoginNameUpdatesTheRowThroughTheSessionParameters) {
    Client& c = Login({{"client_currentuser", "maquina"}});
    c.Call("TdmConexaoServer", "RemoveListaConexao", {0});  // the session's parameters exist now
    auto* aplicacao = dms::ListaUnitDatasnap()->ListofAplicacao.Get(c.SessionId()).get();
    ASSERT_NE(aplicacao, nullptr);
    {
        // The test's thread is not serving this session, so the scope makes it the current one
        // while SetLoginUsuario runs. It ends before the table is read.
        dms::transport::SessionScope scope(dms::ListaUnitDatasnap()->ListofSession.Get(c.SessionId()));
        aplicacao->SetLoginUsuario("JOAO");
    }
    // Held to the end of the test, since Find returns a pointer into the table and the row must
    // not change or go while its name is read.
    std::lock_guard<std::recursive_mutex> g(si().csPbAtulizaTela);
    EXPECT_EQ(si().cdsUsuarios.Find(c.SessionId())->USER_NAME, "JOAO");
}

// Session ids are unique in this transport: the reconnect is played on the
// hooks with two sessions of one id on two connections.
TEST_F(InterfaceServer, ReconnectWithARegisteredIdLeavesOneRow) {
    using dms::transport::Connection;
    using dms::transport::FrameChannel;
    using dms::transport::Session;
    auto* registry = dms::ListaUnitDatasnap();
    int a[2], b[2];
    // The [0] ends go to the two channels; the [1] ends stay with the test, which closes them at
    // the very end, so neither channel sees its peer go away earlier.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    // The connection ids 900001 and 900002 differ while the session id is the same, so
    // lstPvConnectionsList shows which of the two connections an entry belongs to.
    Connection c1(900001, std::make_unique<FrameChannel>(a[0], dms::transport::FilterSettings{}));
    Connection c2(900002, std::make_unique<FrameChannel>(b[0], dms::transport::FilterSettings{}));
    si().TransportConnect(c1);
    si().TransportConnect(c2);
    Session s1(4242, &c1.Channel()), s2(4242, &c2.Channel());
    for (Session* s : {&s1, &s2}) {
        s->SetData("client_currentuser", "ANA");
        s->SetData("client_program", "TESSAL_01.00");
    }
    // Plays a login as hook calls: SessionCreated, then Connect, with the session current on this
    // thread.
    auto connect = [&](Session& s, Connection& c) {
        dms::transport::SessionScope scope(&s);
        si().SessionCreated(s);
        si().Connect(s, c);
    };
    // Plays the end of a session in the order Disconnect, EndSession, SessionClosed, again with
    // the session current.
    auto end = [&](Session& s) {
        dms::transport::SessionScope scope(&s);
        si().Disconnect(s);
        si().EndSession(s);
        si().SessionClosed(s);
    };
    connect(s1, c1);
    EXPECT_EQ(registry->ListofSession.Get(4242), &s1);
    // The second session with id 4242 takes over the first one's entries: still one row, the
    // registry and the connection list point to the new session, and the old one is closed
    // together with its channel.
    connect(s2, c2);
    EXPECT_EQ(Rows(), 1u);
    EXPECT_EQ(registry->ListofSession.Get(4242), &s2);
    EXPECT_TRUE(s1.Closed());
    EXPECT_FALSE(c1.Channel().IsOpen());
    EXPECT_EQ(si().lstPvConnectionsList.Get(4242), 900002u);

    // The old session's end leaves the new one's entries alone.
    end(s1);
    // Both sessions answer to id 4242, so removing by id alone would take away the entries of s2
    // here. The end of s1 must leave whatever no longer belongs to it.
    EXPECT_EQ(Rows(), 1u);
    EXPECT_EQ(registry->ListofSession.Get(4242), &s2);
    EXPECT_EQ(si().lstPvConnectionsList.Get(4242), 900002u);
    // Two connects and one end leave a count of 1. A replaced session that was never counted out
    // would leave 2, and one counted out twice would leave 0.
    EXPECT_EQ(si().TotRealUsuarios(), 1);

    end(s2);
    si().TransportDisconnect(c1);
    si().TransportDisconnect(c2);
    EXPECT_EQ(Rows(), 0u);
    EXPECT_FALSE(registry->ListofSession.Contains(4242));
    EXPECT_EQ(si().TotRealUsuarios(), 0);
    ::close(a[1]);
    ::close(b[1]);
}

TEST_F(InterfaceServer, SocketErrorIsLoggedAndItsSessionKicked) {
    Client& victim = Login({{"client_currentuser", "MARIA"}});
    Client& other = Login();
    const int id = victim.SessionId();
    // Gives the session a last method, which the log line checked below names.
    victim.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    // The session is kicked before its answer can be sent.
    EXPECT_ANY_THROW(victim.Call("TdmConexaoServer", "Socket Error"));

    EXPECT_NE(Log().find(" Usuário: MARIA Computador: "), std::string::npos);
    // The method field holds the last call that worked, RemoveListaConexao, while the error text
    // names the one that was not found.
    EXPECT_NE(Log().find("Método: RemoveListaConexao Erro: Método Socket Error não encontrado"), std::string::npos)
        << Log();
    // Checked without waiting: by the time the failed call has thrown, the kick must already have
    // taken out the row and the registry entry.
    EXPECT_FALSE(HasRow(id));
    EXPECT_FALSE(dms::ListaUnitDatasnap()->ListofSession.Contains(id));
    EXPECT_TRUE(PeerClosed(victim.Channel().Fd()));
    // The kick is aimed at one session, so a client connected at the same time goes on being
    // served.
    EXPECT_NO_THROW(other.Call("TdmConexaoServer", "RemoveListaConexao", {0}));

    // Other errors are only logged.
    EXPECT_THROW(other.Call("TdmConexaoServer", "NaoExiste"), ServerError);
    EXPECT_TRUE(HasRow(other.SessionId()));
}

TEST_F(InterfaceServer, OverloadRefusesLoginsUntilTheBacklogIsTenOrLess) {
    // The counters are set directly instead of making real logins: 62 started less 1 finished is a
    // backlog of 61, enough for the next tick to lock the server.
    si().iPbIniConexao = 62;
    si().iPbFimConexao = 1;
    si().tmrCargaMaquinaTimer();
    ASSERT_TRUE(si().bPbTravado);
    // Refused twice, so that the log can be checked for a single line however many logins are
    // turned away during one hold.
    for (int i = 0; i < 2; ++i) {
        try {
            Login();
            FAIL() << "login accepted while locked";
        } catch (const ServerError& e) {
            // Told apart from a wrong pair.
            EXPECT_EQ(e.kind, "busy");
            EXPECT_NE(std::string(e.what()).find("excesso de carga"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(Count(Log(), " -> O servidor negou uma conexão"), 1) << Log();

    // 62 - 55 = 7 is within the limit of ten, but the lock is lifted only by the tick that
    // follows.
    si().iPbFimConexao = 55;  // backlog 7
    si().tmrCargaMaquinaTimer();
    EXPECT_FALSE(si().bPbTravado);
    EXPECT_GT(Login().SessionId(), 0);
}

// The README's own example run many times: sessions that end, cleanly or
// not, are not starts in progress, so the watchdog never holds logins for them.
TEST_F(InterfaceServer, ShortSessionsNeverHoldTheWatchdog) {
    // Stays connected for the whole test without calling ConectaBanco, so it remains one start in
    // progress in the figures below.
    Client& watcher = Login({{"client_currentuser", "VIGIA"}});
    for (int i = 0; i < 60; ++i) {
        // Connected directly and not through Login, so that the client is destroyed at the end of
        // each pass instead of being kept in the fixture's list.
        auto c = Client::Connect(dms::testing::LoginOptions(*home, container->Port()));
        c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});  // no database here: false
        if (i % 2 == 0) {
            c->Disconnect();
        } else {
            ::shutdown(c->Channel().Fd(), SHUT_RDWR);  // dropped
        }
    }
    EXPECT_TRUE(Eventually([&] { return si().IniciosPendentes() == 1; })) << si().IniciosPendentes();  // the watcher
    // The two counters must agree with the pending list: after 61 logins only the watcher's start
    // may be left open, so their difference is 1.
    EXPECT_EQ(si().iPbIniConexao.load() - si().iPbFimConexao.load(), 1);
    si().tmrCargaMaquinaTimer();
    EXPECT_FALSE(si().bPbTravado);
    EXPECT_GT(Login().SessionId(), 0);

    // Sixty starts that stay in progress do hold it: a refused client is told
    // why, the watcher is served all along, and the hold lifts once they end.
    std::vector<std::unique_ptr<Client>> stuck;
    // These clients log in and do nothing more, so their starts stay open. With the watcher and
    // the login just made, 62 are pending.
    for (int i = 0; i < 60; ++i) stuck.push_back(Client::Connect(dms::testing::LoginOptions(*home, container->Port())));
    si().tmrCargaMaquinaTimer();
    ASSERT_TRUE(si().bPbTravado);
    try {
        Login();
        FAIL() << "login accepted while the watchdog holds";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "busy");
        EXPECT_NE(std::string(e.what()).find("recusando novas conexões por excesso de carga"), std::string::npos);
    }
    EXPECT_NO_THROW(watcher.Call("TdmConexaoServer", "RemoveListaConexao", {0}));
    for (auto& c : stuck) c->Disconnect();
    // At most two may remain, the watcher and the login made before the hold; the refused login
    // must not have left a third.
    EXPECT_TRUE(Eventually([&] { return si().IniciosPendentes() <= 2; }));
    si().tmrCargaMaquinaTimer();
    EXPECT_FALSE(si().bPbTravado);
    EXPECT_GT(Login().SessionId(), 0);
    EXPECT_NO_THROW(watcher.Call("TdmConexaoServer", "RemoveListaConexao", {0}));
}

TEST_F(InterfaceServer, IdleSessionIsDroppedWithItsTcpConnection) {
    Client& idle = Login({{"client_currentuser", "OCIOSO"}});
    Client& busy = Login({{"client_currentuser", "ATIVO"}});
    // Every time below is measured from here. The clock stands still unless the test moves it, so
    // the idle times are exact.
    const double t0 = now;

    now = t0 + 30 * kMinute;
    // Refreshes the last request of the busy session at minute 30; the idle one stays at minute 0.
    busy.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    si().tmrCargaMaquinaTimer();
    EXPECT_TRUE(HasRow(idle.SessionId()));
    {
        std::lock_guard<std::recursive_mutex> g(si().csPbAtulizaTela);
        // In this format "nn" stands for minutes, because "mm" is the month. The clock was not
        // moved between the call and this check, so the text must match to the second.
        EXPECT_EQ(si().cdsUsuarios.Find(busy.SessionId())->ULTIMA_REQUISICAO,
                  kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", t0 + 30 * kMinute));
    }

    // The idle session has now been silent for 61 minutes and the busy one for 31, so a single
    // tick has to drop the first and keep the second.
    now = t0 + 61 * kMinute;
    si().tmrCargaMaquinaTimer();
    EXPECT_FALSE(HasRow(idle.SessionId()));
    EXPECT_TRUE(PeerClosed(idle.Channel().Fd()));
    // Its own thread forgets it.
    EXPECT_TRUE(Eventually([&] { return !dms::ListaUnitDatasnap()->ListofSession.Contains(idle.SessionId()); }));
    EXPECT_TRUE(HasRow(busy.SessionId()));
    EXPECT_NO_THROW(busy.Call("TdmConexaoServer", "RemoveListaConexao", {0}));
}

TEST_F(InterfaceServer, TraceLinesAreKeptOnlyWhileTheTraceTabIsVisible) {
    Client& c = Login();
    c.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    // An empty call on the main loop returns after the work queued there before it, so an empty
    // trace below means that nothing was kept, not that a line is still on its way.
    dms::os::EventLoop::Main().Invoke([] {});
    EXPECT_TRUE(si().TraceLines().empty());
    // The last access is recorded whether or not the trace is shown; only the trace lines depend
    // on the tab.
    EXPECT_TRUE(si().ListofUltimoAcesso.Contains(c.SessionId()));
    si().SetTraceVisible(true);
    c.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    // Exactly one line: the call made while the tab was hidden is not added afterwards.
    EXPECT_TRUE(Eventually([&] { return si().TraceLines().size() == 1; }));
}

// --- the load monitor on a fresh embedded database --------------------------------------

class LoadMonitor : public InterfaceServer {
protected:
    // Replaces the base SetUp instead of extending it, so the server starts only once, with the
    // new database already in its settings.
    void SetUp() override {
        db = *dir / "dms.fdb";
        dms::schema::CreateDatabase(db, true);
        const std::string dat = "[BANCODADOS]=INTERBASE\n[DATABASE]=" + db + "\n";
        Start(dat.c_str());
    }
    // Runs a query that yields one number in the client's own session, which must have been
    // through ConectaBanco first, as Reader does.
    int Int(Client& c, const std::string& sql) {
        return c.Call("TdmConexaoServer", "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    Client& Reader() {
        Client& c = Login();
        auto r = c.Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
        EXPECT_EQ(r.result, true) << r.params.dump();
        return c;
    }
    // The subject is pasted between quotes in the SQL, so it must not contain a quote itself.
    int Messages(Client& c, const std::string& assunto) {
        return Int(c, "select count(*) from GER_MENSAGEM where ASSUNTO = '" + assunto + "'");
    }

    dms::testing::TempDir dirHolder;
    // Takes the address of dirHolder, which is therefore declared first. Both outlive the server,
    // as TearDown runs before the fixture's members are destroyed.
    dms::testing::TempDir* dir = &dirHolder;
    std::string db;
};

TEST_F(LoadMonitor, WritesTheServerRowAndEachWarningOnce) {
    Client& reader = Reader();
    // A second user of group 0 is added to the one expected in a new database, so each warning
    // should be written twice, once for each.
    reader.Call("TdmConexaoServer", "ExecutaDML",
                {"insert into GER_USUARIO (USUARIO, NOME, LOGIN, GRUPO) values (9, 'Admin 2', 'ADMIN2', 0)", false});
    // Fifty clients and the reader make 51 real users, the load that sets off the warning.
    for (int i = 0; i < 50; ++i) Login();
    ASSERT_EQ(si().TotRealUsuarios(), 51);
    // Every session has finished starting: the watchdog takes the process figures.
    si().iPbFimConexao = si().iPbIniConexao.load();
    si().tmrCargaMaquinaTimer();

    const std::string cheio = "O SERVIDOR 3 CAMADAS REQUER ATENÇÃO";
    const std::string reiniciar = "O SERVIDOR 3 CAMADAS PRECISA SER REINICIADO";
    // The load has to last: fifteen ticks pass without a message, and the sixteenth writes it.
    for (int tick = 1; tick <= 15; ++tick) si().tmrLockTimer();
    ASSERT_TRUE(si().HasPrivateConnection());
    EXPECT_EQ(Messages(reader, cheio), 0);
    si().tmrLockTimer();
    EXPECT_EQ(Messages(reader, cheio), 2);  // one per group-0 user
    EXPECT_EQ(Int(reader, "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 9 and USUARIO_ORIGEM = 0 and "
                          "SITUACAO = 'N' and MENSAGEM like 'O servidor FabricaZumaroServerApp.exe que está rodando "
                          "na porta " + std::to_string(container->Port()) + " está com excesso de carga%'"),
              1);
    // Twenty more ticks under the same load must not repeat the warning.
    for (int tick = 0; tick < 20; ++tick) si().tmrLockTimer();
    EXPECT_EQ(Messages(reader, cheio), 2);
    EXPECT_EQ(Messages(reader, reiniciar), 0);

    // Thirty hours and a minute up: one restart warning per group-0 user, once.
    now = si().tPbHoraInicServer + 1.25 + kMinute;
    // The clock now stands 1.25 days, that is 30 hours, and one minute after the server's start.
    // Two ticks are run so that a warning written each time would show up as 4 messages instead of
    // 2.
    si().tmrLockTimer();
    si().tmrLockTimer();
    EXPECT_EQ(Messages(reader, reiniciar), 2);
    // The two spaces after "porta" belong to the text being matched.
    EXPECT_EQ(Int(reader, "select count(*) from GER_MENSAGEM where MENSAGEM like '%rodando na porta  " +
                              std::to_string(container->Port()) + " está há mais de 30 horas%RuvuzuraVovazi%'"),
              2);

    const std::string row = "from GER_SERVIDOR_3CAMADAS where PROGRAMA = 'FabricaZumaroServerApp' and PORTA = " +
                            std::to_string(container->Port());
    // After 38 ticks there is still a single row for this program and port, so the ticks update it
    // and don't insert another.
    EXPECT_EQ(Int(reader, "select count(*) " + row), 1);
    EXPECT_EQ(Int(reader, "select count(*) " + row + " and VERSAO = '5.19' and DTAHOR_BUILD = '24/03/2026 - 13:10' "
                                                     "and PROCESSOS >= 1 and MEMORIA > 0 and DTAHOR_ULTIMA_ATU is not null"),
              1);
}

// What a session leaves in the process when it ends: nothing, whether it
// says goodbye, drops its connection or is kicked.
TEST_F(LoadMonitor, FinishedSessionsLeaveNothingInTheProcessLists) {
    Client& watcher = Reader();
    auto* registry = dms::ListaUnitDatasnap();
    auto options = dms::testing::LoginOptions(*home, container->Port(), 30000ms);
    // One session from login to end. It leaves something to clean up in several places: a database
    // connection, a row in GER_SESSAO_USUARIO, a trace file and a second module. i % 3 then picks
    // the way out: 0 says goodbye, 1 drops the socket, 2 is kicked.
    auto cycle = [&](int i) {
        auto c = Client::Connect(options);
        c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
        c->Call("TdmConexaoServer", "IncluiSessaoUsuario", {1, "CICLO"});
        c->Call("TdmConexaoServer", "HabilitaMonitor", {true});
        c->Call("TdmGeralServer", "DataHoraBD", {true, false});
        if (i % 3 == 0) {
            c->Disconnect();
        } else if (i % 3 == 1) {
            ::shutdown(c->Channel().Fd(), SHUT_RDWR);
        } else {
            const int id = c->SessionId();
            // Invoke waits for the kick to finish, so capturing id by reference is fine.
            dms::os::EventLoop::Main().Invoke([&] { si().KickUser(id, false); });
        }
    };
    // The server finishes off sessions on its own threads, so the heap is measured only when the
    // watcher's connection is the only one left.
    auto settle = [&] {
        return Eventually([&] { return container->DSServer1()->ConnectionCount() == 1; }, 10000ms);
    };
    // The memory in use (this process's heap: the server and its clients)
    // stays level across sessions once the first ones have filled the caches.
    // Eight sessions at once first: the server then keeps more connection
    // threads than the sessions below ever need together (one ending while
    // the next arrives), so no thread of its own is counted as growth.
    std::vector<std::thread> juntas;
    // i is captured by value because the loop changes it while the threads run.
    for (int i = 0; i < 8; ++i) juntas.emplace_back([&, i] { cycle(i); });
    for (auto& t : juntas) t.join();
    for (int i = 0; i < 60; ++i) cycle(i);
    ASSERT_TRUE(settle());
    const std::size_t before = mallinfo2().uordblks;
    constexpr int kCycles = 300;
    for (int i = 0; i < kCycles; ++i) cycle(i);
    ASSERT_TRUE(settle());
    const std::size_t after = mallinfo2().uordblks;
    // The limit is 64 * 300 = 19200 bytes, so 64 bytes left behind by each session would already
    // fail. The figures are made signed first, or a heap that shrank would give a huge unsigned
    // difference.
    EXPECT_LT(static_cast<long>(after) - static_cast<long>(before), 64L * kCycles)
        << "the heap grew from " << before << " to " << after << " bytes";

    // Only the watcher's entries remain.
    EXPECT_TRUE(Eventually([&] { return container->DSServer1()->ConnectionCount() == 1; }, 10000ms));
    EXPECT_TRUE(Eventually([&] { return registry->ListofSession.Size() == 1; }, 10000ms));
    EXPECT_EQ(registry->ListofConnectionEvent.Size(), 1u);
    EXPECT_EQ(si().lstPvConnectionsList.Size(), 1u);
    // At most one, and not exactly one, as the watcher need not have an entry here.
    EXPECT_LE(si().ListofUltimoAcesso.Size(), 1u);
    EXPECT_EQ(si().TotRealUsuarios(), 1);
    EXPECT_EQ(si().IniciosPendentes(), 0u);
    EXPECT_EQ(Rows(), 1u);
    EXPECT_EQ(container->DSServer1()->ThrottledAddresses(), 0u);
    std::size_t traces = 0;
    for (const auto& e : fs::directory_iterator(home->path())) {
        // rfind from position 0 tests for a prefix: each session switched its trace on, and none
        // of the "Monitor" files may remain in the home.
        if (e.path().filename().string().rfind("Monitor", 0) == 0) ++traces;
    }
    EXPECT_EQ(traces, 0u);
    EXPECT_TRUE(Eventually([&] { return Int(watcher, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'CICLO'") == 0; }));
}

TEST_F(LoadMonitor, WithoutSessionsOpensItsOwnConnection) {
    // With no client connected there is no session to borrow a connection from, so a single tick
    // has to open one.
    si().tmrLockTimer();
    EXPECT_TRUE(si().HasPrivateConnection());
    EXPECT_EQ(dms::ListaUnitDatasnap()->ListofConnection.Size(), 0u);  // its own module is gone
    Client& reader = Reader();
    // Read through a client's connection, so the row must have been committed by the server's own.
    EXPECT_EQ(Int(reader, "select count(*) from GER_SERVIDOR_3CAMADAS where PORTA = " +
                              std::to_string(container->Port())),
              1);
}

// --- the real program -------------------------------------------------------------------

int ListenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port stays 0 and the system picks a free one; getsockname reads it back for
    // the caller. The caller also has to close the returned socket.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Collects text until a CRLF arrives, the peer closes or the limit passes. The result keeps the
// CRLF, may hold more than one line, and is partial or empty if no line end came.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.find("\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

TEST(ServerProgram, HeartbeatReachesTheLocalWatchdog) {
    int watchdogPort = 0;
    // Must listen before the server starts, because its port goes into the settings the server
    // reads.
    const int listener = ListenLoopback(watchdogPort);
    const std::string dat = "[BANCODADOS]=INTERBASE\n[PORTA_VERIFICADOR]=" + std::to_string(watchdogPort) + "\n";
    ServerHome home(dat.c_str());
    const int port = dms::testing::FreePort();
    dms::testing::ServerProcess server(dms::testing::ServerProgram(),
                                       {"--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1"});
    ASSERT_EQ(server.Port(), port) << server.Output();
    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    const int beat = ::accept(listener, nullptr, nullptr);
    const std::string line = ReadLine(beat, 5000ms);
    // The whole text has to match, for example PORTA#$#5000#$#PROCESSO#$#1234 and a CRLF for port
    // 5000; the dollar signs are escaped because they are special in a regex.
    EXPECT_TRUE(std::regex_match(line, std::regex("PORTA#\\$#" + std::to_string(port) + "#\\$#PROCESSO#\\$#[0-9]+\r\n")))
        << line;
    ::close(beat);
    ::close(listener);
    EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerProgram, LogAboveHalfAMillionBytesIsMovedAsideAtStart) {
    // One size on each side of 500000 bytes: the first log must be moved, the second kept.
    for (long size : {600000L, 400000L}) {
        SCOPED_TRACE(size);
        ServerHome home;
        const int port = dms::testing::FreePort();
        // size - 1 letters and a newline make exactly size bytes, which the moved file is compared
        // with. It is written before the program starts, as the move happens only then.
        const std::string old = std::string(static_cast<std::size_t>(size - 1), 'v') + "\n";
        dms::testing::WriteFile(home.LogFile(port), old);
        dms::testing::ServerProcess server(dms::testing::ServerProgram(),
                                           {"--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1"});
        ASSERT_EQ(server.Port(), port) << server.Output();
        std::vector<fs::path> moved;
        const std::regex name("LogFabricaZumaroServerService" + std::to_string(port) + "_[0-9]{17}\\.log");
        for (const auto& e : fs::directory_iterator(home.path())) {
            if (std::regex_match(e.path().filename().string(), name)) moved.push_back(e.path());
        }
        const std::string current = dms::testing::ReadFile(home.LogFile(port));
        if (size > 500000) {
            ASSERT_EQ(moved.size(), 1u);
            // The old log must arrive whole under its new name, and the current one begins again
            // with just the few lines of this start.
            EXPECT_EQ(static_cast<long>(fs::file_size(moved[0])), size);
            EXPECT_LT(current.size(), 1000u);
        } else {
            EXPECT_TRUE(moved.empty());
            // Below the limit the server appends: the old text is still at the front, with the new
            // lines after it.
            EXPECT_EQ(current.substr(0, old.size()), old);
        }
        EXPECT_EQ(server.Stop(), 0) << server.Output();
    }
}

}  // namespace
