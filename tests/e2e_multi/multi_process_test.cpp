// Several server processes on one database: a real Firebird server (Debian's
// firebird3.0-server, run as this user on a free loopback port with its own
// configuration, security database, lock and temporary folders), the demo
// database created on it, and two server programs serving it, each on its
// own port and with its own data folder but the same login pair and keys.
// Also: a second process refused on an embedded file another one holds.
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dms/client/client.h"
#include "dms/schema/create_database.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/servidor_firebird.h"
#include "dms/testing/support.h"

namespace {

namespace fs = std::filesystem;
using dms::client::Client;
using dms::testing::ServerHome;
using dms::testing::Accepts;
using dms::testing::FirebirdServer;
using dms::testing::RandomText;
using dms::testing::ServerProcess;
using dms::testing::Spawn;
using dms::testing::WaitExit;
using dms::testing::TempDir;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kGeral = "TdmGeralServer";

bool Conecta(Client& c) { return c.Call(kConexao, "ConectaBanco", {true, "", "", "", ""}).result.get<bool>(); }
std::string Mensagem(Client& c) { return c.Call(kConexao, "GetMensagemErro").result.get<std::string>(); }
int SqlInt(Client& c, const std::string& sql) { return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>(); }
bool Dml(Client& c, const std::string& sql) { return c.Call(kConexao, "ExecutaDML", {sql, false}).result.get<bool>(); }
int Numero(Client& c, const std::string& tabela) {
    // A counter held by other draws for longer than the lock wait is answered
    // "... está em uso por outra transação. Tente novamente." and gives out
    // no number; on a loaded machine eight sessions on one counter can get
    // there, and the draw is made again as the message asks.
    for (int tentativa = 1;; ++tentativa) {
        try {
            return c.Call(kGeral, "BuscaProximoNumero", {1, 1, tabela, "ID", nullptr, 1}).result.get<int>();
        } catch (const dms::client::ServerError& e) {
            if (tentativa == 3 || std::string(e.what()).find("em uso por outra transação") == std::string::npos)
                throw;
        }
    }
}

// One server program with its own data folder over a database.
struct Processo {
    std::unique_ptr<ServerHome> home;
    std::unique_ptr<ServerProcess> server;

    Processo(const std::string& database, const std::string& settings) {
        home = std::make_unique<ServerHome>(nullptr);
        dms::testing::WriteFile(home->ConfigFolder() + "/ConexaoServidor.dat",
                                dms::testing::DemoDatabase::ConexaoServidorDat(database, home->path()));
        home->AppendSettings("monitor_port = 0\n" + settings);
        server = std::make_unique<ServerProcess>(
            dms::testing::ServerProgram(),
            std::vector<std::string>{"--home", home->path(), "--port", std::to_string(dms::testing::FreePort()),
                                     "--bind", "127.0.0.1"});
    }
    std::unique_ptr<Client> Login() const {
        return Client::Connect(dms::testing::LoginOptions(*home, server->Port(), 30s));
    }
    // A session with its database connection and the general libraries.
    std::unique_ptr<Client> Sessao() const {
        auto c = Login();
        EXPECT_TRUE(Conecta(*c)) << Mensagem(*c);
        EXPECT_TRUE(c->Call(kGeral, "CriadmServer", {""}).result.get<bool>());
        return c;
    }
};

// ===========================================================================
class MultiProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        servidorFb = new FirebirdServer();
        if (!servidorFb->skipReason.empty()) return;
        bancoServidor = servidorFb->Database("dms.fdb");
        dms::schema::CreateDatabase(bancoServidor, true, {"SYSDBA", servidorFb->password});
        const std::string settings = "db_user = SYSDBA\nfirebird_password = " + servidorFb->password + "\n";
        processoA = new Processo(bancoServidor, settings);
        processoB = new Processo(bancoServidor, settings);
    }
    static void TearDownTestSuite() {
        delete processoA;
        delete processoB;
        delete servidorFb;
        processoA = processoB = nullptr;
        servidorFb = nullptr;
    }
    void SetUp() override {
        if (!servidorFb->skipReason.empty()) GTEST_SKIP() << "no Firebird server: " << servidorFb->skipReason;
        ASSERT_NE(processoA->server->Port(), 0) << processoA->server->Output();
        ASSERT_NE(processoB->server->Port(), 0) << processoB->server->Output();
    }

    static inline FirebirdServer* servidorFb = nullptr;
    static inline std::string bancoServidor;
    static inline Processo* processoA = nullptr;
    static inline Processo* processoB = nullptr;
};

TEST_F(MultiProcessTest, NumbersDrawnThroughBothProcessesAreUniqueAndContiguous) {
    constexpr int kSessoesPorProcesso = 4;
    constexpr int kNumeros = 100;
    std::vector<std::unique_ptr<Client>> sessoes;
    for (int i = 0; i < kSessoesPorProcesso; ++i) {
        sessoes.push_back(processoA->Sessao());
        sessoes.push_back(processoB->Sessao());
    }
    std::vector<std::future<std::vector<int>>> tarefas;
    for (auto& s : sessoes) {
        Client* c = s.get();
        tarefas.push_back(std::async(std::launch::async, [c] {
            std::vector<int> numeros;
            for (int n = 0; n < kNumeros; ++n) numeros.push_back(Numero(*c, "TST_MULTIPROCESSO"));
            return numeros;
        }));
    }
    std::set<int> todos;
    for (auto& t : tarefas)
        for (int n : t.get()) EXPECT_TRUE(todos.insert(n).second) << "número repetido: " << n;
    ASSERT_EQ(todos.size(), sessoes.size() * kNumeros);
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), static_cast<int>(sessoes.size()) * kNumeros);
}

TEST_F(MultiProcessTest, ARowWrittenThroughOneProcessIsReadThroughTheOther) {
    auto a = processoA->Sessao();
    auto b = processoB->Sessao();
    const std::string conta = "select count(*) from GER_AGENDAMENTO where MENU = 9101 and CONTADOR = 1";
    EXPECT_EQ(SqlInt(*b, conta), 0);
    ASSERT_TRUE(Dml(*a, "insert into GER_AGENDAMENTO (MENU, CONTADOR, DESCRICAO) values (9101, 1, 'via A')"))
        << Mensagem(*a);
    EXPECT_EQ(SqlInt(*b, conta), 1);
    EXPECT_EQ(b->Call(kConexao, "ExecutaSQLString",
                      {"select DESCRICAO from GER_AGENDAMENTO where MENU = 9101 and CONTADOR = 1"})
                  .result,
              "via A");
}

TEST_F(MultiProcessTest, OneProcessKilledTheOtherKeepsServing) {
    auto a = processoA->Sessao();
    auto b = processoB->Sessao();
    EXPECT_EQ(Numero(*a, "TST_MORTE"), 1);
    ASSERT_TRUE(Dml(*a, "insert into GER_AGENDAMENTO (MENU, CONTADOR, DESCRICAO) values (9102, 1, 'antes')"));
    ASSERT_EQ(::kill(processoA->server->Pid(), SIGKILL), 0);
    EXPECT_EQ(processoA->server->Wait(10s), -SIGKILL);
    // Committed work of the killed process stays; the other goes on drawing
    // from where it left off and writing.
    EXPECT_EQ(SqlInt(*b, "select count(*) from GER_AGENDAMENTO where MENU = 9102"), 1);
    EXPECT_EQ(Numero(*b, "TST_MORTE"), 2);
    EXPECT_TRUE(Dml(*b, "insert into GER_AGENDAMENTO (MENU, CONTADOR, DESCRICAO) values (9102, 2, 'depois')"));
    auto nova = processoB->Sessao();
    EXPECT_EQ(SqlInt(*nova, "select count(*) from GER_AGENDAMENTO where MENU = 9102"), 2);
    EXPECT_EQ(Numero(*nova, "TST_MORTE"), 3);
}

// The cause of a refused connection goes to the log as one line, without the
// password that was tried.
TEST_F(MultiProcessTest, AWrongDatabasePasswordIsLoggedWithoutThePassword) {
    const std::string errada = "Errada" + RandomText(10);
    Processo p(bancoServidor, "db_user = SYSDBA\nfirebird_password = " + errada + "\n");
    ASSERT_NE(p.server->Port(), 0) << p.server->Output();
    auto c = p.Login();
    EXPECT_FALSE(Conecta(*c));
    const std::string log = dms::testing::ReadFile(p.home->LogFile(p.server->Port()));
    std::vector<std::string> linhas;
    for (std::size_t at = 0, nl; at < log.size(); at = nl + 1) {
        nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        const std::string linha = log.substr(at, nl - at);
        if (linha.find("ConectaBanco") != std::string::npos) linhas.push_back(linha);
    }
    ASSERT_EQ(linhas.size(), 1u) << log;
    EXPECT_NE(linhas[0].find("Não foi possível conectar ao banco de dados " + bancoServidor), std::string::npos) << log;
    EXPECT_NE(linhas[0].find("password"), std::string::npos) << log;  // the engine's cause
    EXPECT_EQ(log.find(errada), std::string::npos);
    EXPECT_EQ(p.server->Output().find(errada), std::string::npos);
}

// dms-create-db creates and fills a database on the server as the settings
// file says; a wrong password is refused without being shown.
TEST_F(MultiProcessTest, CreateDbToolCreatesTheDemoDatabaseOnTheServer) {
    TempDir dir;
    const std::string settings = dir / "settings.conf";
    dms::testing::WriteFile(settings, "db_user = SYSDBA\nfirebird_password = " + servidorFb->password + "\n");
    ::chmod(settings.c_str(), 0600);
    const std::string banco = servidorFb->Database("ferramenta.fdb");
    const std::string tool = DMS_CREATE_DB_PROGRAM;
    EXPECT_EQ(WaitExit(Spawn({tool, "--settings", settings, banco}, {}, dir / "out1.txt")), 0)
        << dms::testing::ReadFile(dir / "out1.txt");
    // Served by a server process: the demo dealership is there.
    Processo p(banco, "db_user = SYSDBA\nfirebird_password = " + servidorFb->password + "\n");
    auto c = p.Login();
    ASSERT_TRUE(Conecta(*c)) << Mensagem(*c);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_REVENDA where EMPRESA = 1"), 2);
    // A second creation of the same database is refused.
    EXPECT_NE(WaitExit(Spawn({tool, "--settings", settings, banco}, {}, dir / "out2.txt")), 0);
    const std::string errada = "Errada" + RandomText(10);
    EXPECT_NE(
        WaitExit(Spawn({tool, "--user", "SYSDBA", banco + "2"}, {{"DMS_FIREBIRD_PASSWORD", errada}}, dir / "out3.txt")),
        0);
    const std::string out3 = dms::testing::ReadFile(dir / "out3.txt");
    EXPECT_NE(out3.find("dms-create-db:"), std::string::npos) << out3;
    EXPECT_EQ(out3.find(errada), std::string::npos) << out3;
}

TEST(ServerDatabaseNames, ServerAndFileNamesAreTold) {
    for (const char* server : {"localhost:/srv/dms.fdb", "127.0.0.1/3057:/srv/dms.fdb", "db-host/3050:dms",
                               "inet://db-host:3050//srv/dms.fdb"})
        EXPECT_TRUE(dms::schema::IsServerDatabase(server)) << server;
    for (const char* file : {"/srv/dms.fdb", "./dms.fdb", "dms.fdb", "/srv/a:b.fdb", "C:\\dados\\dms.fdb"})
        EXPECT_FALSE(dms::schema::IsServerDatabase(file)) << file;
}

// ===========================================================================
// Two processes on one embedded file: the second is refused clearly, and
// gets the file once the first has stopped.
TEST(EmbeddedFile, ASecondProcessIsRefusedWhileTheFirstHoldsTheFile) {
    dms::testing::DemoDatabase env;
    Processo a(env.database, "");
    Processo b(env.database, "");
    ASSERT_NE(a.server->Port(), 0) << a.server->Output();
    ASSERT_NE(b.server->Port(), 0) << b.server->Output();
    auto ca = a.Login();
    ASSERT_TRUE(Conecta(*ca)) << Mensagem(*ca);
    auto cb = b.Login();
    EXPECT_FALSE(Conecta(*cb));
    EXPECT_EQ(Mensagem(*cb), "O arquivo " + env.database +
                                 " já está aberto por outro processo do servidor; use um servidor Firebird para "
                                 "vários processos.");
    // A second session of the first process is not refused.
    auto ca2 = a.Login();
    EXPECT_TRUE(Conecta(*ca2)) << Mensagem(*ca2);
    ca.reset();
    ca2.reset();
    EXPECT_EQ(a.server->Stop(), 0) << a.server->Output();
    auto cb2 = b.Login();
    EXPECT_TRUE(Conecta(*cb2)) << Mensagem(*cb2);
    EXPECT_EQ(SqlInt(*cb2, "select count(*) from GER_REVENDA where EMPRESA = 1"), 2);
}

}  // namespace

// A connection that cannot be opened is logged as one line, with the cause
// and without any configured password, even where the engine's message
// holds it.
TEST(EmbeddedFile, AFailedConnectionIsLoggedAsOneLineWithoutPasswords) {
    TempDir dir;
    const std::string segredo = "Segredo" + RandomText(12);
    const std::string banco = dir / (segredo + "/ausente.fdb");
    Processo p(banco, "firebird_password = " + segredo + "\n");
    ASSERT_NE(p.server->Port(), 0) << p.server->Output();
    auto c = p.Login();
    EXPECT_FALSE(Conecta(*c));
    const std::string log = dms::testing::ReadFile(p.home->LogFile(p.server->Port()));
    std::size_t linhas = 0;
    std::string linha;
    for (std::size_t at = 0, nl; at < log.size(); at = nl + 1) {
        nl = log.find('\n', at);
        if (nl == std::string::npos) nl = log.size();
        if (log.substr(at, nl - at).find("ConectaBanco") != std::string::npos) {
            ++linhas;
            linha = log.substr(at, nl - at);
        }
    }
    EXPECT_EQ(linhas, 1u) << log;
    EXPECT_NE(linha.find("Não foi possível conectar ao banco de dados " + (dir / "***/ausente.fdb")), std::string::npos)
        << log;
    EXPECT_NE(linha.find("ausente.fdb"), linha.rfind("ausente.fdb")) << log;  // the engine's cause names it too
    EXPECT_EQ(log.find(segredo), std::string::npos) << log;
}
