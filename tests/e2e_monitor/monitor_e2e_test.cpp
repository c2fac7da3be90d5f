// The monitor page: the real server program with a monitor port and an
// administrator login, real clients, the page in a headless Chromium; the
// window's handlers in-process.
#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/frm_mnt_principal.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/server_interface.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/session.h"
#include "dms/ui/basic_auth.h"
#include "web_client.h"

namespace {

using dms::client::Client;
using dms::testing::ServerHome;
using monitor_test::Http;
using monitor_test::HttpAnswer;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Upper case matters: the same name in lower case is tried below and must be refused.
const std::string kAdmin = "ADMMON";
// Distinctive enough to be searched for in the program's output and log, where it must not appear.
const std::string kAdminPassword = "Senha-Do-Monitor-29";

// Polls f until it holds or the limit passes, then tries once more, so a change during the last
// sleep is not missed. Here f often makes an HTTP request, so one round can take longer than the
// 20 ms pause.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return f();
}

// True when the peer closed the connection within the limit.
bool PeerClosed(int fd, std::chrono::milliseconds limit = 5000ms) {
    // Silence until the limit means that the connection is still open and gives false. Readable
    // with 0 bytes to peek is the peer's close; pending data also gives false and is left in the
    // socket.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Appends to the settings the home already has. The temporary stream is closed at the end of the
// statement, so the text is in the file before a server is started on it.
void AddSettings(const ServerHome& home, const std::string& lines) {
    std::ofstream(home.path() + "/settings.conf", std::ios::app) << lines;
}

// All clients log in with the same server credentials from the home; the user argument only
// travels as client_currentuser, the name shown in the user list.
std::unique_ptr<Client> Connect(const ServerHome& home, int port, const std::string& user) {
    dms::client::ConnectOptions o;
    o.port = port;
    o.user = home.secrets().authUser;
    o.password = home.secrets().authPassword;
    o.pc1Key = home.secrets().pc1Key;
    o.properties = {{"client_currentuser", user}};
    o.timeout = 5000ms;
    return Client::Connect(o);
}

// The real program with the monitor page on a free port.
class MonitorProgram : public ::testing::Test {
protected:
    // The monitor settings must be written before the program starts, as it runs in a process of
    // its own and is reached only through its files, arguments and ports.
    void SetUp() override {
        monitorPort = dms::testing::FreePort();
        AddSettings(home, "monitor_port = " + std::to_string(monitorPort) + "\nadmin_user = " + kAdmin +
                              "\nadmin_password = " + kAdminPassword + "\n");
        const int port = dms::testing::FreePort();
        server = std::make_unique<dms::testing::ServerProcess>(
            dms::testing::ServerProgram(),
            std::vector<std::string>{"--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1"});
        ASSERT_EQ(server->Port(), port) << server->Output();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(monitorPort) + path; }
    std::string Auth() const { return "Authorization: " + dms::ui::BasicAuthHeader(kAdmin, kAdminPassword); }
    HttpAnswer Get(const std::string& path) { return Http("GET", Url(path), {Auth()}); }
    // Sends the login but not the header that marks a command as coming from the page, so tests
    // can show that a login alone is not enough. PageCommand adds that header.
    HttpAnswer Command(const std::string& path, const json& body, std::vector<std::string> headers = {}) {
        headers.push_back(Auth());
        headers.push_back("Content-Type: application/json");
        return Http("POST", Url(path), headers, body.dump());
    }
    HttpAnswer PageCommand(const std::string& path, const json& body = json::object()) {
        return Command(path, body, {"X-Requested-With: dms-monitor"});
    }
    json Estado() {
        HttpAnswer a = Get("/api/estado");
        EXPECT_EQ(a.status, 200) << a.body;
        // Parsing without exceptions turns a bad answer into a discarded value instead of a throw,
        // which is why HasRow checks for an object before it looks inside.
        return json::parse(a.body, nullptr, false);
    }
    // Asks the page's state over HTTP, because the user table is in another process.
    bool HasRow(int id) {
        json e = Estado();
        if (!e.is_object()) return false;
        for (const auto& u : e["usuarios"]) {
            if (u["ID"] == id) return true;
        }
        return false;
    }
    Client& Login(const std::string& user) {
        clients.push_back(Connect(home, server->Port(), user));
        return *clients.back();
    }

    // Members are destroyed in reverse order: first the clients, then the server process, and the
    // home last, while nothing uses it any more.
    ServerHome home;
    int monitorPort = 0;
    std::unique_ptr<dms::testing::ServerProcess> server;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(MonitorProgram, BrowserSeesTheClientAndKicksIt) {
    Client& c = Login("NAVEGADOR");
    const int id = c.SessionId();
    std::string why;
    auto browser = monitor_test::Browser::Start(why);
    // Without a usable browser the test is skipped with the reason and does not fail.
    if (!browser) GTEST_SKIP() << why;

    // The login goes in the address, so the browser answers the Basic challenge without a dialog.
    browser->Go("http://" + kAdmin + ":" + kAdminPassword + "@127.0.0.1:" + std::to_string(monitorPort) + "/");
    const std::string row = "#linha-" + std::to_string(id);
    ASSERT_TRUE(browser->WaitFor(row)) << "row of the client not shown";
    EXPECT_TRUE(browser->WaitForText("#lblConexao", "1 usuário(s) conectado(s)"));
    EXPECT_EQ(browser->TextOf("#lblUsuarios"), "USUÁRIOS LOGADOS");
    EXPECT_EQ(browser->TextOf("#titulos"),
              "Id Nome Usuário Nome Computador IP Cliente Data/Hora Compilação Data/Hora Conexão Última Requisição "
              "ID do Banco Util. Redireciona");
    EXPECT_NE(browser->TextOf(row).find("NAVEGADOR"), std::string::npos);
    // Only the start is compared, since the port number after it changes from run to run.
    EXPECT_EQ(browser->TextOf("#lblPorta").rfind("Porta de Conexão:", 0), 0u);
    EXPECT_EQ(browser->Title().rfind("Servidor Datasnap - FabricaZumaroServerApp - v5.19 Dorvina", 0), 0u);

    // A session whose trace was never switched on has no trace file.
    browser->ClickOn(row);
    // The button acts on the selected row, so the row is clicked first, here and before the kick.
    browser->ClickOn("#btnVisualizar");
    EXPECT_TRUE(browser->WaitForText("#mensagem", "Arquivo não encontrado!"));

    // The trace tab comes and goes with a double click on the status label.
    browser->DoubleClickOn("#lblConexao");
    EXPECT_TRUE(browser->WaitFor("#btnTabTrace:not([hidden])"));
    browser->DoubleClickOn("#lblConexao");
    EXPECT_TRUE(browser->WaitFor("#btnTabTrace[hidden]"));

    browser->ClickOn(row);
    browser->ClickOn("#btnKick");
    // With false, WaitFor waits for the element to go away.
    EXPECT_TRUE(browser->WaitFor(row, false)) << "row still shown after the kick";
    EXPECT_TRUE(PeerClosed(c.Channel().Fd()));
    EXPECT_TRUE(browser->WaitForText("#lblConexao", "0 usuário(s) conectado(s)"));
    // The browser has shown the row gone; this asks the server itself, so a page that merely hid
    // the row would not pass.
    EXPECT_FALSE(HasRow(id));
}

TEST_F(MonitorProgram, EndpointsAskTheLoginAndCommandsComeOnlyFromThePage) {
    Client& c = Login("OPERADOR");
    const int id = c.SessionId();
    ASSERT_TRUE(Eventually([&] { return HasRow(id); }));

    // Each case is tried on the page and on its JSON state. A missing or wrong login gives 401,
    // while the right login under another host name gives 403, so the two refusals can be told
    // apart.
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        long status;
    };
    const Case cases[] = {
        {"no login", {}, 401},
        {"wrong password", {"Authorization: " + dms::ui::BasicAuthHeader(kAdmin, kAdminPassword + "x")}, 401},
        {"wrong user", {"Authorization: " + dms::ui::BasicAuthHeader("admmon", kAdminPassword)}, 401},
        {"not basic", {"Authorization: Bearer " + kAdminPassword}, 401},
        {"other host name", {Auth(), "Host: monitor.example:" + std::to_string(monitorPort)}, 403},
        {"login", {Auth()}, 200},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const char* path : {"/", "/api/estado"}) {
            HttpAnswer a = Http("GET", Url(path), k.headers);
            EXPECT_EQ(a.status, k.status) << path << " " << a.body;
            if (k.status == 401) {
                // The challenge is what makes a browser ask for the login. The body sent with it
                // must not contain any of the page.
                EXPECT_TRUE(a.HasHeader("WWW-Authenticate: Basic")) << path;
                EXPECT_EQ(a.body.find("USUÁRIOS"), std::string::npos);
            }
        }
    }

    // Commands without the page's header, or from another origin, are refused.
    EXPECT_EQ(Command("/api/kick", {{"id", id}}).status, 403);
    // The page's header does not make up for a foreign origin: both are checked.
    EXPECT_EQ(Command("/api/kick", {{"id", id}}, {"X-Requested-With: dms-monitor", "Origin: http://evil.example"}).status,
              403);
    EXPECT_EQ(Http("POST", Url("/api/kick"), {"X-Requested-With: dms-monitor"}, json{{"id", id}}.dump()).status, 401);
    // The id must be a JSON number; the same digits as a string are a bad request.
    EXPECT_EQ(PageCommand("/api/kick", {{"id", "1"}}).status, 400);
    // %2F is an encoded slash, so this id reads ../../settings.conf. Only a session id is accepted
    // here, never a path.
    EXPECT_EQ(Get("/api/monitor/..%2F..%2Fsettings.conf").status, 400);
    EXPECT_EQ(Get("/api/nada").status, 404);
    EXPECT_TRUE(HasRow(id));
    // The short limit keeps this quick, since on an open connection it is waited out in full.
    // Together with the row it shows that none of the refused kicks took effect.
    EXPECT_FALSE(PeerClosed(c.Channel().Fd(), 100ms));

    json e = Estado();
    EXPECT_EQ(e["lblConexao"], "1 usuário(s) conectado(s)");
    EXPECT_EQ(e["usuarios"][0]["USER_NAME"], "OPERADOR");
    EXPECT_EQ(e["traceVisivel"], false);

    // The transport trace is kept only while its tab is shown.
    ASSERT_EQ(json::parse(PageCommand("/api/trace-toggle").body)["traceVisivel"], true);
    c.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    EXPECT_TRUE(Eventually([&] { return !Estado()["trace"].empty(); }));
    ASSERT_EQ(json::parse(PageCommand("/api/trace-toggle").body)["traceVisivel"], false);
    // Hiding the tab also drops the lines collected while it was shown.
    EXPECT_TRUE(Estado()["trace"].empty());

    // The SQL trace of the session: switched on in its own context.
    const std::string file = home.path() + "/Monitor" + std::to_string(id) + ".txt";
    json r = json::parse(Get("/api/monitor/" + std::to_string(id)).body);
    EXPECT_EQ(r, (json{{"ok", false}, {"mensagem", "Arquivo não encontrado!"}}));
    r = json::parse(PageCommand("/api/monitor", {{"id", id}, {"ativar", true}}).body);
    EXPECT_EQ(r["ok"], true) << r.dump();
    EXPECT_TRUE(fs::exists(file));
    // The line is added by the test so that the expected answer is known. The exact comparison
    // below also shows that switching the trace on created an empty file.
    std::ofstream(file, std::ios::app) << "linha de teste\n";
    r = json::parse(Get("/api/monitor/" + std::to_string(id)).body);
    EXPECT_EQ(r, (json{{"ok", true}, {"mensagem", "linha de teste\n"}}));
    r = json::parse(PageCommand("/api/monitor", {{"id", id}, {"ativar", false}}).body);
    EXPECT_EQ(r["ok"], true) << r.dump();
    // An id that belongs to no session is answered with ok false and a message, not with a broken
    // reply.
    r = json::parse(PageCommand("/api/monitor", {{"id", 999999}, {"ativar", true}}).body);
    EXPECT_EQ(r["ok"], false);
    EXPECT_NE(r["mensagem"].get<std::string>().find("não está registrada"), std::string::npos);

    // Stopped before the log is read, so that the lines written while ending are searched for the
    // password too.
    EXPECT_EQ(server->Stop(), 0);
    const std::string log = dms::testing::ReadFile(home.LogFile(server->Port()));
    EXPECT_EQ(server->Output().find(kAdminPassword), std::string::npos);
    EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
}

TEST_F(MonitorProgram, SigtermKicksEveryoneAndExitsCleanly) {
    Client& a = Login("ANA");
    Client& b = Login("BETO");
    // Both users must be in the list before the signal is sent, or there would be nobody to kick.
    ASSERT_TRUE(Eventually([&] { return HasRow(a.SessionId()) && HasRow(b.SessionId()); }));
    EXPECT_EQ(server->Stop(), 0) << server->Output();
    // "Terminated" is the system's name for SIGTERM; an end asked for on the page gives "Sair" in
    // the same place.
    EXPECT_NE(server->Output().find("encerrando (Terminated)"), std::string::npos) << server->Output();
    EXPECT_TRUE(PeerClosed(a.Channel().Fd()));
    EXPECT_TRUE(PeerClosed(b.Channel().Fd()));
    // Http gives status 0 when no answer came, so the monitor port is closed as well.
    EXPECT_EQ(Http("GET", Url("/"), {Auth()}).status, 0);
}

TEST_F(MonitorProgram, SairOnThePageEndsTheProcess) {
    Client& a = Login("ANA");
    ASSERT_TRUE(Eventually([&] { return HasRow(a.SessionId()); }));
    HttpAnswer r = PageCommand("/api/sair");
    // The answer must reach the page although the command ends the process that sends it.
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(PeerClosed(a.Channel().Fd()));
    // Wait and not Stop: no signal is sent, so the exit has to come from the command alone.
    EXPECT_EQ(server->Wait(10000ms), 0) << server->Output();
    EXPECT_NE(server->Output().find("encerrando (Sair)"), std::string::npos) << server->Output();
}

TEST(MonitorSettings, WithoutTheAdministratorLoginThePageIsNotServed) {
    ServerHome home;
    const int monitorPort = dms::testing::FreePort();
    // The user is set but the password is not. Half a login must count as none: the server runs,
    // but the page is not served.
    AddSettings(home, "monitor_port = " + std::to_string(monitorPort) + "\nadmin_user = " + kAdmin + "\n");
    const int port = dms::testing::FreePort();
    dms::testing::ServerProcess server(dms::testing::ServerProgram(), {"--home", home.path(), "--port",
                                                                        std::to_string(port), "--bind", "127.0.0.1"});
    ASSERT_EQ(server.Port(), port) << server.Output();
    EXPECT_NE(server.Output().find("admin_user e admin_password não estão configurados"), std::string::npos)
        << server.Output();
    EXPECT_EQ(Http("GET", "http://127.0.0.1:" + std::to_string(monitorPort) + "/").status, 0);
    EXPECT_EQ(server.Stop(), 0);
    const std::string log = dms::testing::ReadFile(home.LogFile(port));
    // Twenty-seven characters of handler name, the space before it and 17 spaces of padding make
    // the 45-character column that HandlerLogLinesPadTheNameTo45Characters checks.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d TfrmMntPrincipal\\.FormCreate "
                                                  "{17}Página do monitor não servida")))
        << log;
}

// The window's handlers in-process, without the page.
class MonitorHandlers : public ::testing::Test {
protected:
    void SetUp() override {
        dms::TdmServerInterface::TimerIntervals off;
        off.cargaMaquina = off.lock = off.monitor = off.iniciaInterface = 0ms;
        dms::TdmServerInterface::SetTimerIntervals(off);
        auto settings = dms::ServerSettings::Load(home.path(), "");
        settings.bindAddress = "127.0.0.1";
        settings.portOverride = dms::testing::FreePort();
        // No page is served, yet the window object exists, so its handlers can be called directly.
        settings.monitorPort = 0;
        container = std::make_unique<dms::TFabricaZumaroServerService>(std::vector<std::string>{}, settings);
        container->DataModuleCreate();
        ASSERT_TRUE(container->Started());
        ASSERT_NE(container->Monitor(), nullptr);
    }
    // Clients first, then the server; the static timer intervals are put back for later tests in
    // this process.
    void TearDown() override {
        clients.clear();
        container.reset();
        dms::TdmServerInterface::SetTimerIntervals(dms::TdmServerInterface::DefaultTimerIntervals());
    }
    // Runs f on the main loop, where the window's handlers belong, and waits for its result. f
    // must return a value that can be default-constructed, so handlers without a result are
    // wrapped in a lambda that returns true.
    template <class F>
    auto OnLoop(F f) {
        decltype(f()) r{};
        dms::os::EventLoop::Main().Invoke([&] { r = f(); });
        return r;
    }
    Client& Login(const std::string& user) {
        clients.push_back(Connect(home, container->Port(), user));
        return *clients.back();
    }
    dms::TfrmMntPrincipal& frm() { return *container->Monitor(); }
    std::size_t Rows() {
        auto& si = container->ServerInterface();
        std::lock_guard<std::recursive_mutex> g(si.csPbAtulizaTela);
        return si.cdsUsuarios.RecordCount();
    }

    ServerHome home;
    std::unique_ptr<dms::TFabricaZumaroServerService> container;
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(MonitorHandlers, TraceOfABusySessionIsRefusedUntilItIsIdle) {
    Client& c = Login("ANA");
    // Makes the session use its connection module, without which there is nothing to trace, as the
    // second client below shows.
    c.Call("TdmConexaoServer", "RemoveListaConexao", {0});
    const int id = c.SessionId();
    dms::transport::Session* session = dms::ListaUnitDatasnap()->ListofSession.Get(id);
    ASSERT_NE(session, nullptr);
    {
        // Holding the request mutex makes the session look as if it were in the middle of a
        // request. The handler must give up with a message, because waiting for good would block
        // the main loop. The lock ends with the block, before the next attempt.
        std::lock_guard<std::timed_mutex> busy(session->RequestMutex());
        auto r = OnLoop([&] { return frm().HabilitaMonitorClick(id); });
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.mensagem.find("ocupada"), std::string::npos) << r.mensagem;
    }
    const std::string file = home.path() + "/Monitor" + std::to_string(id) + ".txt";
    // The refused attempt must not leave a file behind, or VerMonitorClick would find a trace that
    // was never switched on.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(OnLoop([&] { return frm().HabilitaMonitorClick(id); }).ok);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(OnLoop([&] { return frm().VerMonitorClick(id); }).ok);
    EXPECT_TRUE(OnLoop([&] { return frm().DesabilitaMonitorClick(id); }).ok);

    // A session that never used its connection module has none to trace.
    Client& other = Login("BETO");
    auto r = OnLoop([&] { return frm().HabilitaMonitorClick(other.SessionId()); });
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.mensagem.find("módulo de conexão"), std::string::npos) << r.mensagem;
}

TEST_F(MonitorHandlers, StatusLabelCountsTheUsersShown) {
    EXPECT_EQ(frm().lblConexao(), "Desconectado");
    Login("ANA");
    Login("BETO");
    Login("");  // rows without a user name are not shown
    // FormShow returns the page's state as JSON. It is asked again until both named users are in
    // it.
    ASSERT_TRUE(Eventually([&] {
        json e = json::parse(OnLoop([&] { return frm().FormShow(); }));
        return e["usuarios"].size() == 2;
    }));
    // The label counts the rows shown and not the sessions: three are connected, and the one
    // without a name is left out.
    EXPECT_EQ(frm().lblConexao(), "2 usuário(s) conectado(s)");
    EXPECT_FALSE(frm().TabTraceVisible());
    OnLoop([&] {
        frm().lblConexaoDblClick();
        return true;
    });
    EXPECT_TRUE(frm().TabTraceVisible());
}

TEST_F(MonitorHandlers, SairKicksEveryUserThenAsksTheProcessToEnd) {
    Client& a = Login("ANA");
    Client& b = Login("BETO");
    Client& c = Login("CAIO");
    // Checked without waiting, so a login must have its row by the time Connect returns.
    ASSERT_EQ(Rows(), 3u);
    EXPECT_FALSE(container->CloseRequested());
    OnLoop([&] {
        frm().SairClick();
        return true;
    });
    // The kicks are finished when SairClick returns, so the table is already empty.
    EXPECT_EQ(Rows(), 0u);
    for (Client* k : {&a, &b, &c}) EXPECT_TRUE(PeerClosed(k->Channel().Fd()));
    // The handler only sets the request to end; the container is still there and is destroyed in
    // TearDown.
    EXPECT_TRUE(container->CloseRequested());
}

TEST_F(MonitorHandlers, HandlerLogLinesPadTheNameTo45Characters) {
    const std::string line = frm().LogLine("FormCreate", "falhou");
    // Fatal, because the next line cuts off the 19 characters of "dd/mm/yyyy hh:nn:ss" and needs
    // something after them.
    ASSERT_GT(line.size(), 19u);
    EXPECT_EQ(line.substr(19), " TfrmMntPrincipal.FormCreate" + std::string(17, ' ') + "falhou");
}

TEST(BasicAuth, OnlyTheExactLoginMatches) {
    struct Case {
        std::string header;
        bool ok;
    };
    // The password has colons of its own, so only the first colon may separate it from the user.
    // substr(6) cuts off "Basic " to put another scheme word in front: lower case is accepted,
    // "Digest" is not. Passwords one character shorter and longer show that a matching start is
    // not enough.
    const Case cases[] = {
        {dms::ui::BasicAuthHeader("adm", "s3nha:com:dois-pontos"), true},
        {"basic " + dms::ui::BasicAuthHeader("adm", "s3nha:com:dois-pontos").substr(6), true},
        {dms::ui::BasicAuthHeader("adm", "s3nha:com:dois-ponto"), false},
        {dms::ui::BasicAuthHeader("adm", "s3nha:com:dois-pontoss"), false},
        {dms::ui::BasicAuthHeader("ADM", "s3nha:com:dois-pontos"), false},
        {dms::ui::BasicAuthHeader("", ""), false},
        {"Basic", false},
        {"Basic !!!!", false},
        {"Basic YWRt", false},  // "adm" without a colon
        {"Digest " + dms::ui::BasicAuthHeader("adm", "s3nha:com:dois-pontos").substr(6), false},
        {"", false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(dms::ui::BasicAuthMatches(k.header, "adm", "s3nha:com:dois-pontos"), k.ok) << k.header;
    }
    // Two empty strings are equal, and different lengths never are.
    EXPECT_TRUE(dms::ui::ConstantTimeEquals("", ""));
    EXPECT_FALSE(dms::ui::ConstantTimeEquals("a", ""));
}

}  // namespace
