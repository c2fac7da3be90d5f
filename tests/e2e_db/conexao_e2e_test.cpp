// The session's database connection driven over TCP as a desktop client
// drives it: a fresh embedded dealership database per suite, the server run
// as the real program (the main scenario) or in-process (where the test must
// reach the process: the construction lock), and the client library.
//
// The server owns the embedded database file, so every check reads the
// database through the server (ExecutaSQLInteger and friends), never directly.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/conexao_server.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/server_interface.h"
#include "dms/schema/create_database.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/values.h"

namespace {

using dms::client::CallResult;
using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServerHome;
using dms::testing::ServerProcess;
using dms::testing::TempDir;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kConexao = "TdmConexaoServer";

using Environment = dms::testing::DemoDatabase;

std::unique_ptr<Client> LoginTo(const ServerHome& home, int port) {
    return Client::Connect(dms::testing::LoginOptions(home, port, 30s));
}

CallResult Call(Client& c, const std::string& method, Json params = Json::array()) {
    return c.Call(kConexao, method, std::move(params));
}

int SqlInt(Client& c, const std::string& sql) { return Call(c, "ExecutaSQLInteger", {sql}).result.get<int>(); }
std::string SqlStr(Client& c, const std::string& sql) {
    return Call(c, "ExecutaSQLString", {sql}).result.get<std::string>();
}
bool Dml(Client& c, const std::string& sql, bool clone = false) {
    return Call(c, "ExecutaDML", {sql, clone}).result.get<bool>();
}
std::string Mensagem(Client& c) { return Call(c, "GetMensagemErro").result.get<std::string>(); }

// ConectaBanco(true, ...) with empty var parameters; answers the whole result.
CallResult Conecta(Client& c, const std::string& bancoDados = "") {
    return Call(c, "ConectaBanco", {true, bancoDados, "", "", ""});
}

int LastLogId(Client& c) { return SqlInt(c, "select coalesce(max(ID), 0) from GER_LOG_ERRO"); }
int LogCount(Client& c) { return SqlInt(c, "select count(*) from GER_LOG_ERRO"); }
std::string LogColumn(Client& c, const std::string& column, int id) {
    return SqlStr(c, "select " + column + " from GER_LOG_ERRO where ID = " + std::to_string(id));
}

int AgendaCount(Client& c, int menu, int contador) {
    return SqlInt(c, fmt::format("select count(*) from GER_AGENDAMENTO where MENU = {} and CONTADOR = {}", menu,
                                 contador));
}
std::string AgendaInsert(int menu, int contador, const std::string& descricao = "teste") {
    return fmt::format("insert into GER_AGENDAMENTO (MENU, CONTADOR, DESCRICAO) values ({}, {}, '{}')", menu,
                       contador, descricao);
}

template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (f()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return f();
}

// ===========================================================================
// The real server program.
class ProgramTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env_ = new Environment();
        server_ = new ServerProcess(dms::testing::ServerProgram(),
                                    {"--home", env_->home->path(), "--port", std::to_string(dms::testing::FreePort()),
                                     "--bind", "127.0.0.1"});
    }
    static void TearDownTestSuite() {
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Output();
        }
        delete server_;
        delete env_;
        server_ = nullptr;
        env_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(server_->Port(), 0) << server_->Output(); }

    static std::unique_ptr<Client> Login() { return LoginTo(*env_->home, server_->Port()); }
    // A logged-in session with its database connection open.
    static std::unique_ptr<Client> Connected() {
        auto c = Login();
        EXPECT_TRUE(Conecta(*c).result.get<bool>()) << Mensagem(*c);
        return c;
    }

    static Environment* env_;
    static ServerProcess* server_;
};
Environment* ProgramTest::env_ = nullptr;
ServerProcess* ProgramTest::server_ = nullptr;

TEST_F(ProgramTest, ConectaBancoOpensTheConfiguredDatabase) {
    auto c = Login();
    const CallResult r = Conecta(*c);
    ASSERT_TRUE(r.result.get<bool>()) << Mensagem(*c);
    ASSERT_EQ(r.params.size(), 5u);
    EXPECT_EQ(r.params[1], "INTERBASE");
    EXPECT_EQ(r.params[2], "");
    EXPECT_EQ(r.params[3], env_->database);
    EXPECT_EQ(r.params[4], "dbexpida40.dll");
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_REVENDA where EMPRESA = 1"), 2);
    EXPECT_EQ(SqlStr(*c, "select NOME_FANTASIA from GER_REVENDA where EMPRESA = 1 and REVENDA = 2"),
              "Demo Filial Campinas");
    // Closing answers true; a query then fails (sentinel), and connecting again works.
    EXPECT_TRUE(Call(*c, "ConectaBanco", {false, "", "", "", ""}).result.get<bool>());
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), -1);
    EXPECT_TRUE(Conecta(*c).result.get<bool>());
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), 1);
}

TEST_F(ProgramTest, SingleValuesAnswerSentinelsAndLogFailures) {
    auto c = Connected();
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA where EMPRESA = 999"), 0);
    const int before = LogCount(*c);
    const int lastBefore = LastLogId(*c);

    // No row: the sentinels, nothing logged.
    EXPECT_EQ(SqlInt(*c, "select EMPRESA from GER_EMPRESA where EMPRESA = 999"), -1);
    EXPECT_EQ(Call(*c, "ExecutaSQLFloat", {"select EMPRESA from GER_EMPRESA where EMPRESA = 999"}).result.get<double>(),
              -1.0);
    EXPECT_EQ(SqlStr(*c, "select NOME from GER_EMPRESA where EMPRESA = 999"), "");
    // A null column reads as empty text.
    EXPECT_EQ(SqlStr(*c, "select CLIENTE from GER_REVENDA where EMPRESA = 1 and REVENDA = 1"), "");
    EXPECT_EQ(LogCount(*c), before);

    // An error: −1, the message kept and exactly one new error-log row.
    EXPECT_EQ(SqlInt(*c, "select count(*) from TABELA_QUE_NAO_EXISTE"), -1);
    EXPECT_NE(Mensagem(*c), "");
    EXPECT_EQ(LogCount(*c), before + 1);
    const int id = LastLogId(*c);
    ASSERT_GT(id, lastBefore);
    EXPECT_EQ(LogColumn(*c, "FORMULARIO", id), "udmConexaoServer");
    EXPECT_EQ(LogColumn(*c, "MENSAGEM", id), "Erro ao executar a rotina [ExecutaSQLInteger]");
    EXPECT_EQ(LogColumn(*c, "SQL", id), "select count(*) from TABELA_QUE_NAO_EXISTE");
    EXPECT_NE(LogColumn(*c, "EMESSAGE", id), "");
    EXPECT_EQ(LogColumn(*c, "VESK_DMS", id), "N");
    // The row's time is the database's current time.
    const int age = SqlInt(*c, "select datediff(second, DTA_ERRO, current_timestamp) from GER_LOG_ERRO where ID = " +
                                   std::to_string(id));
    EXPECT_LE(std::abs(age), 60) << age;

    // The other routines name themselves in the row.
    EXPECT_EQ(SqlStr(*c, "select X from TABELA_QUE_NAO_EXISTE"), "");
    EXPECT_EQ(LogColumn(*c, "MENSAGEM", LastLogId(*c)), "Erro ao executar a rotina [ExecutaSQLString]");
    EXPECT_FALSE(Dml(*c, "update TABELA_QUE_NAO_EXISTE set X = 1"));
    EXPECT_EQ(LogColumn(*c, "MENSAGEM", LastLogId(*c)), "Erro ao executar a rotina [ExecutaDML]");
    EXPECT_EQ(LogCount(*c), before + 3);

    // A failing statement of 5,000 characters: its first 4,000 are logged.
    std::string longSql = "select count(*) from TABELA_LONGA_QUE_NAO_EXISTE where DESCRICAO = '";
    std::string filler;
    for (int i = 0; longSql.size() + filler.size() + 1 < 5000; ++i) filler += static_cast<char>('a' + i % 26);
    longSql += filler + "'";
    ASSERT_EQ(longSql.size(), 5000u);
    EXPECT_EQ(SqlInt(*c, longSql), -1);
    const int longId = LastLogId(*c);
    EXPECT_EQ(LogColumn(*c, "MENSAGEM", longId), "Erro ao executar a rotina [ExecutaSQLInteger]");
    EXPECT_EQ(LogColumn(*c, "SQL", longId), longSql.substr(0, 4000));
}

TEST_F(ProgramTest, TheSessionTransaction) {
    auto c = Connected();
    EXPECT_FALSE(Call(*c, "EmTransacao").result.get<bool>());

    // Rolled back: the row is gone.
    ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
    EXPECT_TRUE(Call(*c, "EmTransacao").result.get<bool>());
    ASSERT_TRUE(Dml(*c, AgendaInsert(100, 1)));
    EXPECT_EQ(AgendaCount(*c, 100, 1), 1);  // visible inside the transaction
    EXPECT_TRUE(Call(*c, "RollbackTransacao").result.get<bool>());
    EXPECT_FALSE(Call(*c, "EmTransacao").result.get<bool>());
    EXPECT_EQ(AgendaCount(*c, 100, 1), 0);

    // Committed: the row stays, also for another session.
    ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
    ASSERT_TRUE(Dml(*c, AgendaInsert(100, 2)));
    EXPECT_TRUE(Call(*c, "ComitaTransacao").result.get<bool>());
    EXPECT_EQ(AgendaCount(*c, 100, 2), 1);
    auto other = Connected();
    EXPECT_EQ(AgendaCount(*other, 100, 2), 1);

    // Commit without a transaction: false with a message.
    Call(*c, "SetMensagemErro", {""});
    EXPECT_FALSE(Call(*c, "ComitaTransacao").result.get<bool>());
    EXPECT_NE(Mensagem(*c), "");
    EXPECT_FALSE(Call(*c, "EmTransacao").result.get<bool>());

    // A cloned connection writes outside the open transaction.
    ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
    ASSERT_TRUE(Dml(*c, AgendaInsert(100, 3)));
    EXPECT_TRUE(Dml(*c, AgendaInsert(100, 4), true)) << Mensagem(*c);
    EXPECT_EQ(AgendaCount(*other, 100, 4), 1);  // committed before the session's transaction ends
    EXPECT_TRUE(Call(*c, "RollbackTransacao").result.get<bool>());
    EXPECT_EQ(AgendaCount(*c, 100, 3), 0);
    EXPECT_EQ(AgendaCount(*c, 100, 4), 1);
    // A failing cloned statement answers false and is logged.
    const int before = LogCount(*c);
    EXPECT_FALSE(Dml(*c, "update TABELA_QUE_NAO_EXISTE set X = 1", true));
    EXPECT_EQ(LogCount(*c), before + 1);
}

TEST_F(ProgramTest, ADroppedClientLeavesItsOpenTransactionUnwritten) {
    auto watcher = Connected();
    {
        auto c = Connected();
        ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
        ASSERT_TRUE(Dml(*c, AgendaInsert(110, 1)));
        ASSERT_TRUE(Dml(*c, "update GER_REVENDA set NOME_FANTASIA = 'Nunca gravado' where EMPRESA = 1 and REVENDA = 2"));
        // The client goes away without a word: the socket just closes.
    }
    // Once the server has ended the session its locks are gone: the row can be
    // written by another session (a pending write would make this wait or fail).
    EXPECT_TRUE(Eventually([&] {
        return SqlStr(*watcher, "select NOME_FANTASIA from GER_REVENDA where EMPRESA = 1 and REVENDA = 2") ==
                   "Demo Filial Campinas" &&
               AgendaCount(*watcher, 110, 1) == 0;
    }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(AgendaCount(*watcher, 110, 1), 0);
    EXPECT_TRUE(Eventually([&] {
        return Dml(*watcher, "update GER_REVENDA set NOME_FANTASIA = NOME_FANTASIA where EMPRESA = 1 and REVENDA = 2");
    }));
    EXPECT_EQ(SqlStr(*watcher, "select NOME_FANTASIA from GER_REVENDA where EMPRESA = 1 and REVENDA = 2"),
              "Demo Filial Campinas");
}

TEST_F(ProgramTest, TheSessionRowLivesWhileTheClientIsConnected) {
    auto c = Connected();
    Call(*c, "IncluiSessaoUsuario", {1, "TESTE"});
    const double id = Call(*c, "RetornaIDSessaoUsuario").result.get<double>();
    ASSERT_GT(id, 0) << Mensagem(*c);
    const std::string idText = fmt::format("{:.0f}", id);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_SESSAO_USUARIO where ID = " + idText), 1);
    EXPECT_EQ(SqlStr(*c, "select NOME_APLICATIVO from GER_SESSAO_USUARIO where ID = " + idText), "TESTE");
    EXPECT_EQ(SqlInt(*c, "select USUARIO from GER_SESSAO_USUARIO where ID = " + idText), 1);
    // Valid for about 30 minutes by the database clock.
    const int minutes = SqlInt(*c, "select datediff(minute, current_timestamp, DTA_VALIDADE) from GER_SESSAO_USUARIO "
                                   "where ID = " + idText);
    EXPECT_GE(minutes, 29);
    EXPECT_LE(minutes, 30);

    // Twice in one session: the first row is gone, one row remains.
    Call(*c, "IncluiSessaoUsuario", {1, "TESTE"});
    const double id2 = Call(*c, "RetornaIDSessaoUsuario").result.get<double>();
    ASSERT_GT(id2, 0);
    const std::string id2Text = fmt::format("{:.0f}", id2);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'TESTE'"), 1);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_SESSAO_USUARIO where ID = " + id2Text), 1);

    // The client leaves: its row is removed before the connection closes.
    auto other = Connected();
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where ID = " + id2Text), 1);
    c->Disconnect();
    EXPECT_TRUE(Eventually(
        [&] { return SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where ID = " + id2Text) == 0; }));
}

TEST_F(ProgramTest, ConectaBancoFailsOnAMissingDatabaseAndTheServerKeepsServing) {
    const std::string dat = env_->DatPath();
    const std::string good = dms::testing::ReadFile(dat);
    const std::string missing = env_->dir / "nao-existe.fdb";
    dms::testing::WriteFile(dat, Environment::ConexaoServidorDat(missing, env_->dir.path()));
    auto c = Login();
    const CallResult r = Conecta(*c);
    dms::testing::WriteFile(dat, good);
    EXPECT_FALSE(r.result.get<bool>());
    EXPECT_EQ(r.params[3], missing);
    EXPECT_NE(Mensagem(*c), "");
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), -1);
    EXPECT_FALSE(dms::testing::FileExists(missing));
    ASSERT_TRUE(server_->Running()) << server_->Output();
    // The same session, and a new one, connect once the file is right.
    EXPECT_TRUE(Conecta(*c).result.get<bool>()) << Mensagem(*c);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), 1);
    auto other = Connected();
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_EMPRESA"), 1);
}

// ===========================================================================
// The server in this process.
class InProcessTest : public dms::testing::ModuleSuite {
protected:
    static std::unique_ptr<Client> Login() { return LoginTo(Home(), Server().Port()); }
    static std::unique_ptr<Client> Connected() {
        auto c = Login();
        EXPECT_TRUE(Conecta(*c).result.get<bool>()) << Mensagem(*c);
        return c;
    }

    static Json Records(Client& c, const std::string& provider, Json params, Json commandText = nullptr) {
        return c.Provider(kConexao, provider, "getRecords", {{"params", std::move(params)}, {"commandText", commandText}})
            .at("packet");
    }
    static Json Apply(Client& c, const std::string& provider, const Json& delta, int maxErrors) {
        return c.Provider(kConexao, provider, "applyUpdates", {{"delta", delta}, {"maxErrors", maxErrors}});
    }
    // The value of a packet's field in one row.
    static Json Cell(const Json& packet, std::size_t row, const std::string& field) {
        const Json& fields = packet.at("fields");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].at("name") == field) return packet.at("rows").at(row).at(i);
        ADD_FAILURE() << "no field " << field;
        return nullptr;
    }
    static Json Flags(const Json& packet, const std::string& field) {
        for (const auto& f : packet.at("fields"))
            if (f.at("name") == field) return f.at("flags");
        ADD_FAILURE() << "no field " << field;
        return Json::array();
    }
    static bool HasFlag(const Json& flags, const std::string& flag) {
        for (const auto& f : flags)
            if (f == flag) return true;
        return false;
    }
    // Rows of GER_AGENDAMENTO of one menu, as MENU/CONTADOR/DESCRICAO objects.
    static Json AgendaDelta(Client& c, Json changes) {
        Json packet = Records(c, "dspAgenda", {{"Menu", -1}});
        return {{"fields", packet.at("fields")}, {"changes", std::move(changes)}};
    }
    static Json Original(int menu, int contador, const std::string& descricao) {
        return {{"MENU", menu}, {"CONTADOR", contador}, {"DESCRICAO", descricao}};
    }
    static std::string Descricao(Client& c, int menu, int contador) {
        return SqlStr(c, fmt::format("select DESCRICAO from GER_AGENDAMENTO where MENU = {} and CONTADOR = {}", menu,
                                     contador));
    }
};

// After the connection opens, the session's row of the users list holds the
// database server's id of that connection.
TEST_F(InProcessTest, ConectaBancoWritesTheDatabaseSessionIdIntoTheUsersList) {
    auto c = Connected();
    const std::string idBd = Call(*c, "RetornaIDBD").result.get<std::string>();
    ASSERT_FALSE(idBd.empty());
    auto* si = dms::dmServerInterface();
    ASSERT_NE(si, nullptr);
    std::lock_guard<std::recursive_mutex> g(si->csPbAtulizaTela);
    const auto* row = si->cdsUsuarios.Find(c->SessionId());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->ID_BD, idBd);
}

TEST_F(InProcessTest, ProvidersReadWithParametersAndClientStatements) {
    auto c = Connected();
    const Json revenda = Records(*c, "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 1}});
    ASSERT_EQ(revenda.at("rows").size(), 1u) << revenda.dump();
    EXPECT_EQ(Cell(revenda, 0, "NOME_FANTASIA"), "Demo Matriz");
    EXPECT_EQ(Cell(revenda, 0, "REVENDA"), 1);
    EXPECT_EQ(Records(*c, "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 7}}).at("rows").size(), 0u);

    // A provider without client statements refuses one, and stays usable.
    EXPECT_THROW(Records(*c, "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 1}}, "select * from GER_USUARIO"),
                 ServerError);
    EXPECT_EQ(Records(*c, "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 2}}).at("rows").size(), 1u);

    // dspConsulta: the client's statement, with the key fields named before the open.
    ASSERT_TRUE(Dml(*c, AgendaInsert(200, 1, "um")));
    ASSERT_TRUE(Dml(*c, AgendaInsert(200, 2, "dois")));
    Call(*c, "SetChaveSdsConsulta", {"MENU;CONTADOR"});
    const std::string sql = "select MENU, CONTADOR, DESCRICAO from GER_AGENDAMENTO where MENU = 200 order by CONTADOR";
    const Json consulta = Records(*c, "dspConsulta", Json::object(), sql);
    ASSERT_EQ(consulta.at("rows").size(), 2u);
    EXPECT_EQ(Cell(consulta, 1, "DESCRICAO"), "dois");
    EXPECT_TRUE(HasFlag(Flags(consulta, "MENU"), "key"));
    EXPECT_TRUE(HasFlag(Flags(consulta, "CONTADOR"), "key"));
    EXPECT_FALSE(HasFlag(Flags(consulta, "DESCRICAO"), "key"));
    // The key list serves one open only.
    const Json again = Records(*c, "dspConsulta", Json::object(), sql);
    EXPECT_FALSE(HasFlag(Flags(again, "MENU"), "key"));

    // A statement the database rejects reaches the client as an error.
    EXPECT_THROW(Records(*c, "dspConsulta", Json::object(), "select * from TABELA_QUE_NAO_EXISTE"), ServerError);
    // An unknown provider is refused.
    EXPECT_THROW(Records(*c, "dspNaoExiste", Json::object()), ServerError);
}

// The client's packet reader answers the same packet as the JSON answer.
TEST_F(InProcessTest, GetRecordsReadsThePacketStraightFromTheAnswer) {
    auto c = Connected();
    const Json json = Records(*c, "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 1}});
    const dms::client::DataPacket packet = c->GetRecords("TdmConexaoServer", "dspRevendaAtual", {{"Empresa", 1}, {"Revenda", 1}});
    ASSERT_EQ(packet.fields.size(), json.at("fields").size());
    ASSERT_EQ(packet.rows.size(), 1u);
    for (std::size_t i = 0; i < packet.fields.size(); ++i) {
        const Json& f = json["fields"][i];
        EXPECT_EQ(packet.fields[i].name, f["name"]);
        EXPECT_EQ(packet.fields[i].type, f["type"]);
        EXPECT_EQ(packet.fields[i].required, f["required"]);
        const Json& v = json["rows"][0][i];
        const auto& p = packet.rows[0][i];
        if (v.is_null()) {
            EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(p)) << f["name"];
        } else if (v.is_string()) {
            EXPECT_EQ(std::get<std::string_view>(p), v.get<std::string>()) << f["name"];
        } else if (v.is_number_integer()) {
            EXPECT_EQ(std::get<std::int64_t>(p), v.get<std::int64_t>()) << f["name"];
        }
    }
    try {
        c->GetRecords("TdmConexaoServer", "dspRevendaAtual", Json::object(), std::string("select * from GER_USUARIO"));
        FAIL() << "a client statement was accepted";
    } catch (const ServerError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}

// A large read's rows are compressed while they are fetched: over the wire
// it answers the same rows as a read small enough to be sent whole, and both
// client readers take it.
TEST_F(InProcessTest, ALargeReadAnswersTheSameRowsAsASmallOne) {
    auto c = Connected();
    const std::string columns = "select %s rdb$relation_name, rdb$field_name, rdb$field_position, rdb$null_flag, "
                                "rdb$description from rdb$relation_fields order by 1, 2";
    auto query = [&](int rows) {
        std::string q = columns;
        return q.replace(q.find("%s"), 2, "first " + std::to_string(rows));
    };
    const Json small = Records(*c, "dspConsulta", Json::object(), query(1000));
    const Json large = Records(*c, "dspConsulta", Json::object(), query(4000));
    ASSERT_EQ(small.at("rows").size(), 1000u);
    ASSERT_EQ(large.at("rows").size(), 4000u);
    EXPECT_EQ(large.at("fields"), small.at("fields"));
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(large["rows"][i], small["rows"][i]) << i;
    const dms::client::DataPacket packet =
        c->GetRecords("TdmConexaoServer", "dspConsulta", Json::object(), query(4000));
    ASSERT_EQ(packet.rows.size(), 4000u);
    for (std::size_t i = 0; i < packet.rows.size(); i += 999)
        EXPECT_EQ(std::get<std::string_view>(packet.rows[i][1]), large["rows"][i][1].get<std::string>()) << i;
}

TEST_F(InProcessTest, AgendaAppliesDeltasByKey) {
    auto c = Connected();
    ASSERT_TRUE(Dml(*c, AgendaInsert(300, 2, "antes")));
    ASSERT_TRUE(Dml(*c, AgendaInsert(300, 3, "apagar")));
    const Json agenda = Records(*c, "dspAgenda", {{"Menu", 300}});
    EXPECT_TRUE(HasFlag(Flags(agenda, "MENU"), "key"));
    EXPECT_TRUE(HasFlag(Flags(agenda, "CONTADOR"), "key"));
    EXPECT_FALSE(HasFlag(Flags(agenda, "DESCRICAO"), "key"));

    // One insert, one modification and one deletion, each by key; the
    // modification carries a stale non-key original, which key-only updates ignore.
    Json result = Apply(*c, "dspAgenda",
                        AgendaDelta(*c, {{{"state", "insert"}, {"values", Original(300, 1, "nova")}},
                                         {{"state", "modify"},
                                          {"original", Original(300, 2, "outra coisa")},
                                          {"values", {{"DESCRICAO", "depois"}}}},
                                         {{"state", "delete"}, {"original", Original(300, 3, "apagar")}}}),
                        -1);
    EXPECT_EQ(result.at("errorCount"), 0) << result.dump();
    const Json after = Records(*c, "dspAgenda", {{"Menu", 300}});
    ASSERT_EQ(after.at("rows").size(), 2u) << after.dump();
    EXPECT_EQ(Descricao(*c, 300, 1), "nova");
    EXPECT_EQ(Descricao(*c, 300, 2), "depois");
    EXPECT_EQ(AgendaCount(*c, 300, 3), 0);

    // A modification of a row that is gone: an error of that change only.
    result = Apply(*c, "dspAgenda",
                   AgendaDelta(*c, {{{"state", "modify"},
                                     {"original", Original(300, 3, "apagar")},
                                     {"values", {{"DESCRICAO", "fantasma"}}}},
                                    {{"state", "modify"},
                                     {"original", Original(300, 1, "nova")},
                                     {"values", {{"DESCRICAO", "nova 2"}}}}}),
                   -1);
    ASSERT_EQ(result.at("errorCount"), 1) << result.dump();
    EXPECT_EQ(result.at("errors").at(0).at("index"), 0);
    EXPECT_NE(result.at("errors").at(0).at("message"), "");
    EXPECT_EQ(Descricao(*c, 300, 1), "nova 2");
    EXPECT_EQ(AgendaCount(*c, 300, 3), 0);

    // No error allowed and one failing change: nothing is written.
    result = Apply(*c, "dspAgenda",
                   AgendaDelta(*c, {{{"state", "insert"}, {"values", Original(301, 1, "nao fica")}},
                                    {{"state", "delete"}, {"original", Original(301, 9, "nunca existiu")}}}),
                   0);
    EXPECT_EQ(result.at("errorCount"), 1) << result.dump();
    EXPECT_EQ(AgendaCount(*c, 301, 1), 0);

    // A change naming a field the dataset lacks is refused on its own.
    result = Apply(*c, "dspAgenda",
                   AgendaDelta(*c, {{{"state", "insert"},
                                     {"values", {{"MENU", 302}, {"CONTADOR", 1}, {"CAMPO_INEXISTENTE", 1}}}},
                                    {{"state", "insert"}, {"values", Original(302, 2, "fica")}}}),
                   -1);
    ASSERT_EQ(result.at("errorCount"), 1) << result.dump();
    EXPECT_EQ(result.at("errors").at(0).at("index"), 0);
    EXPECT_EQ(AgendaCount(*c, 302, 1), 0);
    EXPECT_EQ(AgendaCount(*c, 302, 2), 1);
}

TEST_F(InProcessTest, ApplyUpdatesMemWritesADeltaToTheNamedTable) {
    auto c = Connected();
    auto mem = [&](const Json& changes, const std::string& tabela, int maxErro) {
        return Call(*c, "ApplyUpdatesMem",
                    {{{"$packet", AgendaDelta(*c, changes)}}, tabela, "MENU;CONTADOR", maxErro})
            .result.get<bool>();
    };
    EXPECT_TRUE(mem({{{"state", "insert"}, {"values", Original(400, 1, "um")}},
                     {{"state", "insert"}, {"values", Original(400, 2, "dois")}}},
                    "GER_AGENDAMENTO", -1))
        << Mensagem(*c);
    EXPECT_EQ(Descricao(*c, 400, 1), "um");
    EXPECT_TRUE(mem({{{"state", "modify"}, {"original", Original(400, 1, "velho")}, {"values", {{"DESCRICAO", "1"}}}},
                     {{"state", "delete"}, {"original", Original(400, 2, "dois")}}},
                    "GER_AGENDAMENTO", -1))
        << Mensagem(*c);
    EXPECT_EQ(Descricao(*c, 400, 1), "1");
    EXPECT_EQ(AgendaCount(*c, 400, 2), 0);

    // No error allowed, one failing change: false, with the message, and nothing written.
    Call(*c, "SetMensagemErro", {""});
    EXPECT_FALSE(mem({{{"state", "insert"}, {"values", Original(401, 1, "nao fica")}},
                      {{"state", "modify"}, {"original", Original(401, 9, "x")}, {"values", {{"DESCRICAO", "y"}}}}},
                     "GER_AGENDAMENTO", 0));
    EXPECT_NE(Mensagem(*c), "");
    EXPECT_EQ(AgendaCount(*c, 401, 1), 0);

    // A table name that is not a plain identifier is refused before any SQL.
    EXPECT_FALSE(mem({{{"state", "insert"}, {"values", Original(402, 1, "x")}}}, "GER_AGENDAMENTO; drop table X", -1));
    EXPECT_EQ(AgendaCount(*c, 402, 1), 0);
}

TEST_F(InProcessTest, GravaBancoInsertsUpdatesAndDeletesFromJson) {
    auto c = Connected();
    auto grava = [&](const std::string& operacao, const Json& registros) {
        const Json doc = {{"tabela", "GER_AGENDAMENTO"}, {"operacao", operacao}, {"registros", registros}};
        Call(*c, "GravaBanco", {doc.dump()});
    };
    grava("I", {{{"MENU", 500}, {"CONTADOR", 1}, {"DESCRICAO", "json"}, {"DTA_INICIO", "2026-12-16"}},
                {{"MENU", 500}, {"CONTADOR", 2}, {"DESCRICAO", "outro"}}});
    EXPECT_EQ(Descricao(*c, 500, 1), "json");
    EXPECT_EQ(SqlStr(*c, "select extract(year from DTA_INICIO) || '-' || extract(month from DTA_INICIO) || '-' || "
                         "extract(day from DTA_INICIO) from GER_AGENDAMENTO where MENU = 500 and CONTADOR = 1"),
              "2026-12-16");
    EXPECT_EQ(Descricao(*c, 500, 2), "outro");

    // "A" finds the row by the table's primary key (no "chaves" in the document).
    grava("A", {{{"MENU", 500}, {"CONTADOR", 1}, {"DESCRICAO", "alterado"}}});
    EXPECT_EQ(Descricao(*c, 500, 1), "alterado");
    EXPECT_EQ(Descricao(*c, 500, 2), "outro");
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_AGENDAMENTO where MENU = 500"), 2);

    // "E" deletes the row by key; for a row that does not exist nothing changes.
    grava("E", {{{"MENU", 500}, {"CONTADOR", 2}}});
    EXPECT_EQ(AgendaCount(*c, 500, 2), 0);
    EXPECT_EQ(AgendaCount(*c, 500, 1), 1);
    const int total = SqlInt(*c, "select count(*) from GER_AGENDAMENTO");
    grava("E", {{{"MENU", 500}, {"CONTADOR", 99}}});
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_AGENDAMENTO"), total);
    EXPECT_EQ(AgendaCount(*c, 500, 1), 1);

    // An unsafe table name is an error that reaches the caller.
    EXPECT_THROW(Call(*c, "GravaBanco", {Json{{"tabela", "GER_AGENDAMENTO x; --"}, {"operacao", "I"},
                                              {"registros", Json::array()}}
                                             .dump()}),
                 ServerError);
    // A record nested far too deep is refused; the session goes on.
    const std::string fundo = std::string(300000, '[') + std::string(300000, ']');
    const std::string doc = R"({"tabela":"GER_AGENDAMENTO","operacao":"I","registros":[{"MENU":)" + fundo + "}]}";
    EXPECT_THROW(Call(*c, "GravaBanco", {doc}), ServerError);
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_AGENDAMENTO"), total);
}

TEST_F(InProcessTest, TheMonitorTracesTheSessionStatements) {
    auto c = Connected();
    const std::string own = std::to_string(c->SessionId());
    // Never traced: no trace file.
    CallResult r = Call(*c, "MostraMonitor", {own, nullptr});
    EXPECT_FALSE(r.result.get<bool>());

    Call(*c, "HabilitaMonitor", {true});
    const std::string statement = "select count(*) from GER_REVENDA where REVENDA = 2";
    EXPECT_EQ(SqlInt(*c, statement), 1);
    r = Call(*c, "MostraMonitor", {own, nullptr});
    ASSERT_TRUE(r.result.get<bool>());
    dms::transport::Bytes bytes;
    ASSERT_TRUE(dms::transport::DecodeValue(r.params.at(1), bytes)) << r.params.dump();
    EXPECT_NE(bytes.data.find(statement), std::string::npos) << bytes.data;

    // Disabling stops the trace and removes its file.
    Call(*c, "HabilitaMonitor", {false});
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA where EMPRESA = 1"), 1);
    r = Call(*c, "MostraMonitor", {own, nullptr});
    EXPECT_FALSE(r.result.get<bool>());

    // Ids that are no session id in digits find nothing.
    for (const std::string& id : std::vector<std::string>{"../x", "", "1/../1", std::to_string(c->SessionId() + 100000)}) {
        EXPECT_FALSE(Call(*c, "MostraMonitor", {id, nullptr}).result.get<bool>()) << id;
    }
}

TEST_F(InProcessTest, SupportStepTags) {
    // Step 1 only: true without connecting, the var parameters as they were.
    auto c = Login();
    CallResult r = Call(*c, "ConectaBanco", {true, "VeskPasso01", "e", "d", "x.dll"});
    EXPECT_TRUE(r.result.get<bool>());
    EXPECT_EQ(r.params, Json({true, "VeskPasso01", "e", "d", "x.dll"}));
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), -1);

    // 16: connected, and the var parameters unchanged.
    r = Call(*c, "ConectaBanco", {true, "VeskPasso16", "e", "d", "x.dll"});
    EXPECT_TRUE(r.result.get<bool>()) << Mensagem(*c);
    EXPECT_EQ(r.params, Json({true, "VeskPasso16", "e", "d", "x.dll"}));
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), 1);

    // A text that only looks like a tag is no tag.
    auto other = Login();
    r = Call(*other, "ConectaBanco", {true, "VeskPasso18", "", "", ""});
    EXPECT_TRUE(r.result.get<bool>());
    EXPECT_EQ(r.params[1], "INTERBASE");
}

TEST_F(InProcessTest, ConcurrentModuleCreationsAreSerialised) {
    auto& lock = dms::transport::ConstructionLock::Instance();
    const auto takeOvers = lock.TakeOvers();
    auto a = Login();
    auto b = Login();
    const auto start = std::chrono::steady_clock::now();
    auto fa = std::async(std::launch::async, [&] { return Call(*a, "CriadmServer").result; });
    auto fb = std::async(std::launch::async, [&] { return Call(*b, "CriadmServer").result; });
    EXPECT_TRUE(fa.get().is_null());
    EXPECT_TRUE(fb.get().is_null());
    // Each gave the lock back: nobody waited for a take-over.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(lock.TakeOvers(), takeOvers);
    EXPECT_FALSE(lock.Held());
    EXPECT_TRUE(Conecta(*a).result.get<bool>());
    EXPECT_TRUE(Conecta(*b).result.get<bool>());
}

TEST_F(InProcessTest, AHeldConstructionLockIsTakenOverAfterAboutTenSeconds) {
    auto& lock = dms::transport::ConstructionLock::Instance();
    const auto takeOvers = lock.TakeOvers();
    auto c = Login();
    const std::uint64_t token = lock.Acquire();  // a construction that never finishes
    const auto start = std::chrono::steady_clock::now();
    const CallResult r = Conecta(*c);  // the session's first call creates its module
    const auto waited = std::chrono::steady_clock::now() - start;
    lock.Release(token);  // the lock was taken over: no effect
    EXPECT_TRUE(r.result.get<bool>());
    EXPECT_GE(waited, 9s);
    EXPECT_LE(waited, 15s);
    EXPECT_EQ(lock.TakeOvers(), takeOvers + 1);
    EXPECT_FALSE(lock.Held());
    // Later calls of the session create nothing and do not wait.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(SqlInt(*c, "select count(*) from GER_EMPRESA"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 2s);
}

TEST_F(InProcessTest, EndedAndKickedSessionsLeaveNothingBehind) {
    auto* registry = dms::ListaUnitDatasnap();
    ASSERT_NE(registry, nullptr);
    auto c = Connected();
    const int id = c->SessionId();
    EXPECT_TRUE(registry->ListofConnection.Contains(id));
    c->Disconnect();
    EXPECT_TRUE(Eventually([&] { return !registry->ListofSession.Contains(id); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(registry->ListofConnection.Contains(id));

    // A session kicked from outside any session (the server's own threads):
    // its row goes too, before its connection closes.
    auto kicked = Connected();
    const int kickedId = kicked->SessionId();
    Call(*kicked, "IncluiSessaoUsuario", {3, "EXPULSA"});
    auto other = Connected();
    ASSERT_EQ(SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'EXPULSA'"), 1);
    EXPECT_TRUE(Server().RemoveListas(kickedId));
    EXPECT_FALSE(registry->ListofConnection.Contains(0)) << "a connection entry made for no session";
    EXPECT_FALSE(registry->ListofConnection.Contains(kickedId));
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'EXPULSA'"), 0);
    EXPECT_THROW(Call(*kicked, "EmTransacao"), std::exception);
}

TEST_F(InProcessTest, TheKeepAliveRenewsTheRowAndCleansExpiredRows) {
    dms::TdmConexaoServer::SetIntervaloSessoes(300ms);
    struct Restore {
        ~Restore() { dms::TdmConexaoServer::SetIntervaloSessoes(std::chrono::minutes(5)); }
    } restore;
    auto c = Connected();
    auto other = Connected();
    // Someone's expired row, and no clean-up for a long time.
    ASSERT_TRUE(Dml(*other, "insert into GER_SESSAO_USUARIO (ID, USUARIO, DTA_VALIDADE, NOME_APLICATIVO) values "
                            "(777000111, 7, dateadd(minute, -5, current_timestamp), 'VENCIDA')"));
    ASSERT_TRUE(Dml(*other, "update GER_EMPRESA set ULTIMA_ATUALIZACAO_SESSAO = null where EMPRESA = 1"));

    // Inside a transaction the session's keep-alive does nothing.
    ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
    Call(*c, "IncluiSessaoUsuario", {2, "RENOVA"});
    const double id = Call(*c, "RetornaIDSessaoUsuario").result.get<double>();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Call(*c, "ComitaTransacao").result.get<bool>());
    const std::string minutes = fmt::format(
        "select datediff(minute, current_timestamp, DTA_VALIDADE) from GER_SESSAO_USUARIO where ID = {:.0f}", id);
    ASSERT_TRUE(Dml(*other, fmt::format("update GER_SESSAO_USUARIO set DTA_VALIDADE = dateadd(minute, 5, "
                                        "current_timestamp) where ID = {:.0f}", id)));
    ASSERT_TRUE(Call(*c, "IniciaTransacao").result.get<bool>());
    std::this_thread::sleep_for(1s);
    EXPECT_LE(SqlInt(*other, minutes), 5);
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'VENCIDA'"), 1);
    ASSERT_TRUE(Call(*c, "RollbackTransacao").result.get<bool>());

    // Outside it: the row is valid for 30 more minutes and the expired row is gone.
    EXPECT_TRUE(Eventually([&] { return SqlInt(*other, minutes) >= 29; }));
    EXPECT_TRUE(Eventually([&] {
        return SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'VENCIDA'") == 0;
    }));
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_EMPRESA where EMPRESA = 1 and ULTIMA_ATUALIZACAO_SESSAO is null"),
              0);
    // Within 20 minutes of that clean-up an expired row stays.
    ASSERT_TRUE(Dml(*other, "insert into GER_SESSAO_USUARIO (ID, USUARIO, DTA_VALIDADE, NOME_APLICATIVO) values "
                            "(777000112, 7, dateadd(minute, -5, current_timestamp), 'VENCIDA')"));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(SqlInt(*other, "select count(*) from GER_SESSAO_USUARIO where NOME_APLICATIVO = 'VENCIDA'"), 1);
}

}  // namespace
