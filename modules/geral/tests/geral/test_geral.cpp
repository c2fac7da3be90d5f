// The general-services module as a desktop client drives it: the server in
// this process on a loopback port, a fresh embedded demo database for the
// suite, and the client library. The server owns the database file, so every
// check reads the database through the connection module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/geral_server.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/schema/create_database.h"
#include "dms/server_settings.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "kdt/dates.h"

namespace {

using dms::client::CallResult;
using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Both names go as the class of a call on the same Client, so one session reaches its connection
// module and its general-services module. That is how a transaction begun through kConexao comes
// to hold draws and stock moves made through kGeral.
constexpr const char* kConexao = "TdmConexaoServer";
constexpr const char* kGeral = "TdmGeralServer";

class GeralTest : public dms::testing::ModuleSuite {
protected:
    // A logged-in session with its database connection open and, unless
    // told otherwise, the general libraries initialised.
    static std::unique_ptr<Client> Sessao(bool criaLibs = true) {
        auto c = Session();
        if (criaLibs) {
            // EXPECT is used because the fatal ASSERT form returns without a value and does not
            // compile in a function that returns a pointer. If the call answers False, the failure
            // is recorded and the session is still handed out.
            EXPECT_TRUE(c->Call(kGeral, "CriadmServer", {""}).result.get<bool>());
        }
        return c;
    }
    // The whole CallResult is returned, not just the result, because several methods answer
    // through their parameters: CriadmServer puts its version text in params[0] and
    // IntervaloMsgTimer its flags in params.
    static CallResult Geral(Client& c, const std::string& method, Json params = Json::array(),
                            dms::client::CallbackHandler cb = {}) {
        return c.Call(kGeral, method, std::move(params), std::move(cb));
    }
    // Callers wrap this in ASSERT_TRUE, since a setup row that did not go in would make the checks
    // after it meaningless.
    static bool Dml(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaDML", {sql, false}).result.get<bool>();
    }
    // get<double> also accepts a JSON integer, so a quantity that arrives as 15 compares the same
    // as 15.0.
    static double SqlFloat(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static int SqlInt(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    // Drops the answer; it serves for starting, committing and rolling back the session's
    // transaction, where a ServerError is the sign of failure.
    static void Conexao(Client& c, const std::string& method) { c.Call(kConexao, method); }
};

// Tells whether a field of a provider packet carries a flag such as "key", "where" or "update".
// The first field of that name decides, and names are compared exactly, including case.
bool HasFlag(const Json& packet, const std::string& field, const std::string& flag) {
    for (const auto& f : packet.at("fields")) {
        if (f.at("name") != field) continue;
        for (const auto& x : f.at("flags"))
            if (x == flag) return true;
        return false;
    }
    // Without this failure, an EXPECT_FALSE on a misspelled or missing field would pass for the
    // wrong reason.
    ADD_FAILURE() << "no field " << field;
    return false;
}

// ===========================================================================
// Frame.

TEST_F(GeralTest, CriadmServerInitialisesTheLibrariesAndEachSessionHasItsModule) {
    // Both sessions start without the libraries, so that the CriadmServer call under test is the
    // first one and its CallResult can be examined.
    auto a = Sessao(false);
    auto b = Sessao(false);
    const CallResult r = Geral(*a, "CriadmServer", {""});
    EXPECT_TRUE(r.result.get<bool>());
    // The parameter went out as an empty string and comes back holding the library's name and
    // version.
    EXPECT_EQ(r.params[0], "RZGeral01 1.0.0");
    Geral(*b, "CriadmServer", {""});
    // The server runs in this process, so the test can look straight into its registry of modules,
    // keyed by session id, instead of asking over the wire.
    auto* registry = dms::ListaUnitDatasnap();
    auto* ma = registry->ListofdmGeralServer.Get(a->SessionId());
    auto* mb = registry->ListofdmGeralServer.Get(b->SessionId());
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(mb, nullptr);
    EXPECT_NE(ma, mb);
    EXPECT_EQ(ma->iPvIDSessao, a->SessionId());
    EXPECT_EQ(ma->iPvUsuarioFuncao, -1);
    // The parts library exists once CriadmServer has run; the stock tests further down show that
    // moves are refused without that call.
    EXPECT_NE(ma->ddmPecasBDBPL, nullptr);
    // Ending a session forgets its module.
    const int id = a->SessionId();
    a->Disconnect();
    // The module is not required to be gone the moment Disconnect returns, so this polls for up to
    // 100 x 50 ms = 5 s and stops as soon as the id disappears. The check after the loop gives the
    // verdict.
    for (int i = 0; i < 100 && registry->ListofdmGeralServer.Contains(id); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(registry->ListofdmGeralServer.Contains(id));
    // The same pointer as before: ending one session neither removed nor replaced the other's
    // module, and the next call shows that it still answers.
    EXPECT_EQ(registry->ListofdmGeralServer.Get(b->SessionId()), mb);
    EXPECT_NO_THROW(Geral(*b, "FinalizaGeral01"));
}

TEST_F(GeralTest, AccessorsKeepThePublicState) {
    auto c = Sessao();
    // The raw JSON is compared with a literal, so the type counts as well as the value: a 0 in
    // place of false would not match.
    EXPECT_EQ(Geral(*c, "GetAtendeLigacao").result, false);
    EXPECT_EQ(Geral(*c, "GetsPbSerieNFe").result, "");
    Geral(*c, "SetAtendeLigacao", {true});
    // One call sets the area code and the number together; their getters below read them
    // separately, and the number can also be replaced alone, from 55550000 to 12.
    Geral(*c, "SetaLigacaoTelefonica", {11, 55550000});
    Geral(*c, "SetbPbFormularioEhNFe", {true});
    Geral(*c, "SetsPbSerieNFe", {"1"});
    Geral(*c, "SetsPbSerieNFeContingencia", {"900"});
    Geral(*c, "SetsPbDepartamentoPromocao", {"1,2"});
    EXPECT_EQ(Geral(*c, "GetAtendeLigacao").result, true);
    EXPECT_EQ(Geral(*c, "GetDDDLigacaoTelefonica").result, 11);
    EXPECT_EQ(Geral(*c, "GetNroLigacaoTelefonica").result, 55550000);
    Geral(*c, "SetNroLigacaoTelefonica", {12});
    EXPECT_EQ(Geral(*c, "GetNroLigacaoTelefonica").result, 12);
    EXPECT_EQ(Geral(*c, "GetbPbFormularioEhNFe").result, true);
    EXPECT_EQ(Geral(*c, "GetsPbSerieNFe").result, "1");
    EXPECT_EQ(Geral(*c, "GetsPbSerieNFeContingencia").result, "900");
    EXPECT_EQ(Geral(*c, "GetsPbDepartamentoPromocao").result, "1,2");
    // Another session starts from the start values.
    auto other = Sessao();
    EXPECT_EQ(Geral(*other, "GetAtendeLigacao").result, false);
    EXPECT_EQ(Geral(*other, "GetDDDLigacaoTelefonica").result, 0);
}

// Code that builds lists for EncontrouCampo must put one filler character, a blank or an
// apostrophe, after a comma, or the next item loses its first character. Apostrophes do not count
// as part of an item: in "'ABC', 'DEF'" the blank is the skipped character and the apostrophe
// before DEF is dropped.
TEST_F(GeralTest, EncontrouCampoSkipsTheCharacterAfterEachComma) {
    auto c = Sessao();
    struct Caso {
        const char* lista;
        const char* campo;
        bool esperado;
    } casos[] = {
        {"ABC, DEF", "DEF", true},  // one blank after the comma
        {"ABC, DEF", "ABC", true},
        {"ABC,DEF", "ABC", true},
        {"ABC,DEF", "DEF", false},  // without it, the D is skipped unread...
        {"ABC,DEF", "EF", true},    // ...and the item is what follows
        {"1,2", "1", true},         // a department list "1,2" holds 1 only
        {"1,2", "2", false},
        {"1, 2", "2", true},
        {"'ABC','DEF'", "DEF", true},  // the skipped character is an apostrophe
        {"'ABC', 'DEF'", "ABC", true},
        {"'ABC', 'DEF'", "DEF", true},
        {"ABC, DEF", "def", false},  // case-sensitive
        {"ABC, DEF", "AB", false},
        {"X", "X", true},  // the last character belongs to the item
        {"X'", "X", true},
        {"", "", false},
    };
    for (const auto& caso : casos) {
        EXPECT_EQ(Geral(*c, "EncontrouCampo", {caso.lista, caso.campo}).result.get<bool>(), caso.esperado)
            << caso.lista << " / " << caso.campo;
    }
}

TEST_F(GeralTest, ProvidersMarkTheirKeyFieldsAndFieldsNeverWritten) {
    auto c = Sessao();
    // A getRecords answer carries the packet with its field list and rows; the flags on the fields
    // tell the client what identifies a row and what may be written back.
    const Json empresa = c->Provider(kGeral, "dspEmpresa", "getRecords").at("packet");
    ASSERT_EQ(empresa.at("rows").size(), 1u);
    EXPECT_TRUE(HasFlag(empresa, "EMPRESA", "key"));
    EXPECT_FALSE(HasFlag(empresa, "NOME", "key"));
    EXPECT_FALSE(HasFlag(empresa, "NOME", "where"));
    EXPECT_TRUE(HasFlag(empresa, "NOME", "update"));
    const Json revenda =
        c->Provider(kGeral, "dspRevenda", "getRecords", {{"params", {{"EMPRESA", 1}}}}).at("packet");
    EXPECT_EQ(revenda.at("rows").size(), 2u);
    EXPECT_TRUE(HasFlag(revenda, "REVENDA", "key"));

    // A free provider: the required keys must come with the statement.
    const std::string acesso =
        "select 1 EMPRESA, 1 REVENDA, 'F' FORMULARIO, 2 USUARIO, 3 CONTADOR, 4 ORDEM, 'x' OUTRO from RDB$DATABASE";
    // The statement selects constants from RDB$DATABASE, Firebird's one-row system table, so the
    // provider's field handling is tested without depending on application data.
    const Json rapido =
        c->Provider(kGeral, "dspAcessoRapido", "getRecords", {{"commandText", acesso}}).at("packet");
    EXPECT_TRUE(HasFlag(rapido, "ORDEM", "key"));
    EXPECT_FALSE(HasFlag(rapido, "OUTRO", "key"));
    // CONTADOR, ORDEM and the other key fields are left out here, so opening fails instead of
    // yielding a packet whose rows cannot be identified. This provider is stricter than
    // dspRealizaChamada below.
    EXPECT_THROW(c->Provider(kGeral, "dspAcessoRapido", "getRecords",
                             {{"commandText", "select 1 EMPRESA, 1 REVENDA from RDB$DATABASE"}}),
                 ServerError);
    // Fields never written lose every flag; keys that are absent are skipped.
    const Json chamada = c->Provider(kGeral, "dspRealizaChamada", "getRecords",
                                     {{"commandText", "select 5 CLIENTE, '11' DDD_PESSOA, 'n' NOME from RDB$DATABASE"}})
                             .at("packet");
    EXPECT_TRUE(HasFlag(chamada, "CLIENTE", "key"));
    EXPECT_FALSE(HasFlag(chamada, "DDD_PESSOA", "update"));
    EXPECT_TRUE(HasFlag(chamada, "NOME", "update"));
    // CLIENTE, the key field checked above, is absent here, and the provider still opens.
    EXPECT_NO_THROW(c->Provider(kGeral, "dspRealizaChamada", "getRecords",
                                {{"commandText", "select 'n' NOME from RDB$DATABASE"}}));
    // A provider with a fixed statement refuses the client's, and an unknown dataset cannot be closed.
    EXPECT_THROW(c->Provider(kGeral, "dspEmpresa", "getRecords", {{"commandText", "select * from GER_USUARIO"}}),
                 ServerError);
    // FechaSds takes the dataset's name, with the sds prefix, and not the dsp name of the provider
    // that reads from it.
    EXPECT_NO_THROW(Geral(*c, "FechaSds", {"sdsEmpresa"}));
    EXPECT_THROW(Geral(*c, "FechaSds", {"sdsNaoExiste"}), ServerError);
}

// SetsdsMenuAfterOpen(true) detaches the menu's key-flag handler: the next
// open leaves MENU without its key flag and ICONE writable; false attaches it
// again.
TEST_F(GeralTest, SetsdsMenuAfterOpenDetachesAndAttachesTheMenusKeyFlags) {
    auto c = Sessao();
    // The flags are settled while the dataset is being opened, so a packet fetched earlier does
    // not show a later SetsdsMenuAfterOpen. Hence a new getRecords after each switch.
    auto menu = [&] { return c->Provider(kGeral, "dspMenu", "getRecords").at("packet"); };
    Json p = menu();
    EXPECT_TRUE(HasFlag(p, "MENU", "key"));
    EXPECT_TRUE(HasFlag(p, "MENU", "where"));
    EXPECT_FALSE(HasFlag(p, "ICONE", "update"));
    Geral(*c, "SetsdsMenuAfterOpen", {true});
    p = menu();
    EXPECT_FALSE(HasFlag(p, "MENU", "key"));
    EXPECT_TRUE(HasFlag(p, "ICONE", "update"));
    Geral(*c, "SetsdsMenuAfterOpen", {false});
    p = menu();
    EXPECT_TRUE(HasFlag(p, "MENU", "key"));
    EXPECT_FALSE(HasFlag(p, "ICONE", "update"));
}

// ===========================================================================
// Numbering.

TEST_F(GeralTest, EightConcurrentSessionsDrawUniqueNumbersFromOneCounter) {
    constexpr int kSessoes = 8;
    constexpr int kNumeros = 1000;
    // The tasks hold raw pointers to these clients. The futures are declared later and so are
    // destroyed first, and a future from std::async waits for its task in its destructor, so no
    // task outlives the client it uses.
    std::vector<std::unique_ptr<Client>> sessoes;
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    std::vector<std::future<std::vector<int>>> tarefas;
    for (int i = 0; i < kSessoes; ++i) {
        Client* c = sessoes[i].get();
        const bool tran = i % 2 == 1;  // half draw in their own transaction variant
        tarefas.push_back(std::async(std::launch::async, [c, tran] {
            std::vector<int> numeros;
            numeros.reserve(kNumeros);
            for (int n = 0; n < kNumeros; ++n) {
                // The two variants order their arguments differently: the Tran form takes the
                // connection slot first, the other has the callback slot before the increment.
                // Both are null here, and both calls name the same counter: company 1, branch 1,
                // TST_CONCORRENTE, ID.
                const Json r = tran ? Geral(*c, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_CONCORRENTE", "ID", 1})
                                          .result
                                    : Geral(*c, "BuscaProximoNumero", {1, 1, "TST_CONCORRENTE", "ID", nullptr, 1}).result;
                numeros.push_back(r.get<int>());
            }
            return numeros;
        }));
    }
    std::set<int> todos;
    for (auto& t : tarefas) {
        // get() rethrows in the test's thread whatever a task threw, such as a ServerError from a
        // draw. insert().second is false when the number is already in the set, which marks a
        // duplicate.
        for (int n : t.get()) EXPECT_TRUE(todos.insert(n).second) << "número repetido: " << n;
    }
    // Taken together, these three checks also rule out gaps: 8 x 1000 = 8000 distinct numbers with
    // least 1 and greatest 8000 must be exactly 1 to 8000.
    EXPECT_EQ(todos.size(), static_cast<std::size_t>(kSessoes * kNumeros));
    EXPECT_EQ(*todos.begin(), 1);
    EXPECT_EQ(*todos.rbegin(), kSessoes * kNumeros);
}

TEST_F(GeralTest, TheTransactionalDrawIsGivenBackByARollbackTheOtherIsNot) {
    auto c = Sessao();
    // The two draws use separate fields, A and B, on purpose. On a shared counter the open
    // transaction of tran() would hold the row, and fora() would wait for it and fail, as the next
    // test shows.
    auto tran = [&] { return Geral(*c, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_ROLLBACK", "A", 1}).result.get<int>(); };
    auto fora = [&] { return Geral(*c, "BuscaProximoNumero", {1, 1, "TST_ROLLBACK", "B", nullptr, 1}).result.get<int>(); };
    EXPECT_EQ(tran(), 1);
    EXPECT_EQ(fora(), 1);

    // Counter A goes from 1 to 2 inside the transaction and back to 1 with the rollback, so 2 is
    // drawn twice. Counter B also reaches 2 but keeps it, so its next number is 3.
    Conexao(*c, "IniciaTransacao");
    EXPECT_EQ(tran(), 2);
    EXPECT_EQ(fora(), 2);
    Conexao(*c, "RollbackTransacao");
    EXPECT_EQ(tran(), 2) << "the rolled-back number is drawn again";
    EXPECT_EQ(fora(), 3) << "a number drawn outside the transaction stays used";

    Conexao(*c, "IniciaTransacao");
    EXPECT_EQ(tran(), 3);
    Conexao(*c, "ComitaTransacao");
    // 3 was committed, so this draw moves on to 4; with no transaction open it stands by itself,
    // which is why the other session then gets 5.
    EXPECT_EQ(tran(), 4);
    // Another session sees the committed counter.
    auto other = Sessao();
    EXPECT_EQ(Geral(*other, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_ROLLBACK", "A", 1}).result, 5);
}

// A counter held by an open transaction (here the session's own, after
// BuscaProximoNumeroTran) makes a draw outside it wait as long as the lock
// wait allows (5 s on the draw's own connection), then fail saying plainly
// that the counter is in use; once the transaction ends the counter is free.
TEST_F(GeralTest, ACounterHeldByAnOpenTransactionIsReportedInUseAfterTheLockWait) {
    auto c = Sessao();
    Conexao(*c, "IniciaTransacao");
    // This draw creates the counter inside the open transaction, so the counter's very existence
    // is still uncommitted when the next draw asks for it.
    EXPECT_EQ(Geral(*c, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_PROPRIO", "A", 1}).result, 1);
    const auto start = std::chrono::steady_clock::now();
    // The exception is caught by hand because its text is checked as well as its type.
    try {
        Geral(*c, "BuscaProximoNumero", {1, 1, "TST_PROPRIO", "A", nullptr, 1});
        ADD_FAILURE() << "the draw did not fail";
    } catch (const ServerError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("O numerador TST_PROPRIO.A está em uso por outra transação. Tente novamente."),
                  std::string::npos)
            << m;
        // The database's own wording must not reach the user along with the readable message.
        EXPECT_EQ(m.find("update conflicts"), std::string::npos) << m;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    // The bounds bracket a single lock wait of 5 s: failing under 3 s means the draw hardly
    // waited, while a second full wait would bring the total to about 10 s, beyond the 8 s limit.
    EXPECT_GE(took, 3s) << "the draw did not wait for the holder";
    EXPECT_LT(took, 8s) << "the draw waited more than once";
    Conexao(*c, "RollbackTransacao");
    // The rollback also undid the creation of the counter, so numbering starts at 1 again.
    EXPECT_EQ(Geral(*c, "BuscaProximoNumero", {1, 1, "TST_PROPRIO", "A", nullptr, 1}).result, 1);
}

// Another session's open transaction holds the counter: the draw waits for
// it and takes the next number once it commits.
TEST_F(GeralTest, ADrawWaitsForAnotherSessionThatHoldsTheCounter) {
    auto a = Sessao();
    auto b = Sessao();
    // Session b creates and commits the counter first, so that the wait below is on an existing
    // counter; the next test covers one that is still being created.
    EXPECT_EQ(Geral(*b, "BuscaProximoNumero", {1, 1, "TST_ESPERA", "A", nullptr, 1}).result, 1);
    Conexao(*a, "IniciaTransacao");
    EXPECT_EQ(Geral(*a, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_ESPERA", "A", 1}).result, 2);
    // The draw blocks, so it runs in its own thread while this one stays free to commit. Client b
    // is left alone here until get() has returned.
    auto pendente = std::async(std::launch::async, [&] {
        return Geral(*b, "BuscaProximoNumero", {1, 1, "TST_ESPERA", "A", nullptr, 1}).result.get<int>();
    });
    // One second is long enough to show that the draw is blocked and well below the 5 s lock wait,
    // so the commit still comes in time for the draw to succeed.
    EXPECT_EQ(pendente.wait_for(1s), std::future_status::timeout) << "the draw did not wait";
    Conexao(*a, "ComitaTransacao");
    // b drew 1 and a drew 2 and committed it, so the waiting draw continues from 2 and not from
    // the 1 it would have seen earlier.
    EXPECT_EQ(pendente.get(), 3);
}

// A counter created by two sessions at the same moment serves both: the one
// whose insert met the other's retries as a draw.
TEST_F(GeralTest, ACounterCreatedByTwoSessionsAtOnceServesBoth) {
    auto a = Sessao();
    auto b = Sessao();
    Conexao(*a, "IniciaTransacao");
    // The counter does not exist yet, so a's draw inserts it and leaves the new row uncommitted; b
    // then tries to create the same one.
    EXPECT_EQ(Geral(*a, "BuscaProximoNumeroTran", {nullptr, 1, 1, "TST_NOVO", "A", 1}).result, 1);
    auto pendente = std::async(std::launch::async, [&] {
        return Geral(*b, "BuscaProximoNumero", {1, 1, "TST_NOVO", "A", nullptr, 1}).result.get<int>();
    });
    EXPECT_EQ(pendente.wait_for(1s), std::future_status::timeout) << "the insert did not wait for the other";
    Conexao(*a, "ComitaTransacao");
    // After the commit b's insert finds the counter present with value 1, and the retry draws 2
    // from it.
    EXPECT_EQ(pendente.get(), 2);

    // Eight sessions drawing a new counter at once.
    constexpr int kSessoes = 8;
    std::vector<std::unique_ptr<Client>> sessoes;
    // The sessions are opened before any task starts, so that logins do not spread the draws apart
    // in time.
    for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    std::vector<std::future<int>> tarefas;
    for (auto& s : sessoes) {
        Client* c = s.get();
        tarefas.push_back(std::async(std::launch::async, [c] {
            return Geral(*c, "BuscaProximoNumero", {1, 1, "TST_NOVO_JUNTOS", "A", nullptr, 1}).result.get<int>();
        }));
    }
    std::set<int> numeros;
    for (auto& t : tarefas) numeros.insert(t.get());
    // The set drops duplicates, so a repeated number would leave fewer than eight entries and a
    // skipped one would put a number above 8 in it.
    EXPECT_EQ(numeros, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(GeralTest, CountersArePerCompanyBranchTableAndFieldAndStartAfterTheTablesNumbers) {
    auto c = Sessao();
    auto busca = [&](int emp, int rev, const std::string& tab, const std::string& campo, int inc) {
        return Geral(*c, "BuscaProximoNumero", {emp, rev, tab, campo, nullptr, inc}).result.get<int>();
    };
    EXPECT_EQ(busca(1, 1, "TST_SEPARADO", "X", 1), 1);
    EXPECT_EQ(busca(1, 2, "TST_SEPARADO", "X", 1), 1);
    EXPECT_EQ(busca(1, 1, "TST_SEPARADO", "Y", 1), 1);
    // The answer is the counter after the increment: from 1, a step of 5 gives 6, which leaves 2
    // to 6 to the caller, and the next single draw gives 7. The draws for branch 2 and field Y did
    // not move this counter.
    EXPECT_EQ(busca(1, 1, "TST_SEPARADO", "X", 5), 6);
    EXPECT_EQ(busca(1, 1, "TST_SEPARADO", "X", 1), 7);
    // The demo's contact counter.
    EXPECT_EQ(busca(1, 1, "CAC_CONTATO", "CONTATO", 1), 1);
    // A table already in use: the counter starts after its greatest number.
    ASSERT_TRUE(Dml(*c, "insert into GER_AGENDAMENTO (MENU, CONTADOR, DESCRICAO) values (77, 40, 'x')"));
    EXPECT_EQ(busca(1, 1, "GER_AGENDAMENTO", "CONTADOR", 1), 41);
}

TEST_F(GeralTest, AFailedDrawIsReportedToTheCallbackAndRaised) {
    auto c = Sessao();
    std::vector<Json> mensagens;
    // The {"$callback": "cb"} object in the parameter list stands for the callback on the wire;
    // what the server sends to it arrives in this handler, whose return value is the answer.
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v);
        return Json(true);
    };
    // The increment of 0 is what makes the draw fail; the last line of the test makes the same
    // draw with 1 and succeeds.
    EXPECT_THROW(Geral(*c, "BuscaProximoNumero", {1, 1, "TST_FALHA", "X", {{"$callback", "cb"}}, 0}, cb),
                 ServerError);
    ASSERT_EQ(mensagens.size(), 1u);
    // rfind with start position 0 succeeds only if the message begins with the prefix, so this is
    // a starts-with test.
    EXPECT_EQ(mensagens[0].get<std::string>().rfind("mtError#$#", 0), 0u) << mensagens[0];
    EXPECT_THROW(Geral(*c, "BuscaProximoNumeroTran", {nullptr, 1, 1, "", "X", 1}), ServerError);
    // A connection cannot cross the wire.
    EXPECT_THROW(Geral(*c, "BuscaProximoNumeroTran", {"SQLConexao", 1, 1, "TST_FALHA", "X", 1}), ServerError);
    // The failed attempts used up no number: the first valid draw is still 1.
    EXPECT_EQ(Geral(*c, "BuscaProximoNumero", {1, 1, "TST_FALHA", "X", nullptr, 1}).result, 1);
}

// ===========================================================================
// Database time.

TEST_F(GeralTest, DataBDAndDataHoraBDAnswerTheDatabaseClock) {
    auto c = Sessao();
    const std::string hoje = kdt::FormatDateTime("dd/mm/yyyy", kdt::Date());
    EXPECT_EQ(Geral(*c, "DataBD").result, hoje);
    const std::string agora = Geral(*c, "DataHoraBD", {true, false}).result.get<std::string>();
    // dd/mm/yyyy hh:mm:ss takes 10 + 1 + 8 = 19 characters. The check is fatal because the text is
    // parsed next.
    ASSERT_EQ(agora.size(), 19u) << agora;
    // Date values count in days, so the difference times 86400 is in seconds; two minutes are
    // allowed between the two clock readings.
    EXPECT_LT(std::fabs(kdt::StrToDateTime(agora) - kdt::Now()) * 86400.0, 120.0) << agora;
    // The branch's hour difference.
    c->Call("TAplicacaoServer", "SetQtdHorasDifServidor", {2});
    // The second flag asks for the hour difference set just before. The difference in days times
    // 24 gives hours, and 0.05 h allows three minutes around the expected 2.
    const double comFuso = kdt::StrToDateTime(Geral(*c, "DataHoraBD", {true, true}).result.get<std::string>());
    EXPECT_NEAR((comFuso - kdt::Now()) * 24.0, 2.0, 0.05);
}

// ===========================================================================
// Stock.

class EstoqueTest : public GeralTest {
protected:
    // An item of company 1 with its stock in branch 1.
    static void Item(Client& c, int item, double qtd, double valor, double precoCusto = 0) {
        // A failed ASSERT here leaves this helper alone, not the test that called it. Tests pick
        // item numbers of their own, since the suite shares one database and the rows stay behind.
        ASSERT_TRUE(Dml(c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values "
                                       "(1, {}, 'teste')",
                                       item)));
        // A negative qtd is a marker, not a stock: the item is registered for the company but gets
        // no row in the branch, the state that a first entry has to cope with.
        if (qtd >= 0) {
            ASSERT_TRUE(Dml(c, fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, "
                                           "QTD_CONTABIL, QTD_ORCADA, VAL_ESTOQUE, PRECO_CUSTO) values (1, 1, {}, "
                                           "{}, 0, {}, {})",
                                           item, qtd, valor, precoCusto)));
        }
    }
    // The column name is put into the statement as text, so it must be a plain column of
    // PEC_ITEM_REVENDA.
    static double Coluna(Client& c, const std::string& coluna, int item) {
        return SqlFloat(c, fmt::format("select {} from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                                       "ITEM_ESTOQUE = {}",
                                       coluna, item));
    }
    static int Movimentos(Client& c, int item) {
        return SqlInt(c, fmt::format("select count(*) from PEC_MOVIMENTO_ESTOQUE where ITEM_ESTOQUE = {}", item));
    }
    // Returns the new balance of the quantity named in campo, not the amount moved. "BALCAO" is
    // stored with the movement as its OPCAO.
    static double Move(Client& c, int item, const std::string& campo, double qtd) {
        return Geral(c, "MovimentaItem", {nullptr, 1, 1, item, campo, "BALCAO", qtd, true}).result.get<double>();
    }
};

TEST_F(EstoqueTest, MovementsInAndOutChangeQuantityAndValue) {
    auto c = Sessao();
    Item(*c, 500, 10, 100.00);
    EXPECT_DOUBLE_EQ(Move(*c, 500, "DISPONIVEL", 5), 15);
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 500), 15);
    // Movements are valued at the average cost: 100.00 / 10 = 10.00 a unit, so 5 units in bring
    // the value to 150.00 and 3 out take 30.00, leaving 120.00.
    EXPECT_DOUBLE_EQ(Coluna(*c, "VAL_ESTOQUE", 500), 150.00);
    EXPECT_DOUBLE_EQ(Move(*c, 500, "DISPONIVEL", -3), 12);
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 500), 12);
    EXPECT_DOUBLE_EQ(Coluna(*c, "VAL_ESTOQUE", 500), 120.00);
    EXPECT_EQ(Movimentos(*c, 500), 2);
    EXPECT_DOUBLE_EQ(SqlFloat(*c, "select VALOR from PEC_MOVIMENTO_ESTOQUE where ITEM_ESTOQUE = 500 and QUANTIDADE < 0"),
                     -30.00);
    EXPECT_EQ(c->Call(kConexao, "ExecutaSQLString",
                      {"select OPCAO from PEC_MOVIMENTO_ESTOQUE where ITEM_ESTOQUE = 500 and QUANTIDADE < 0"})
                  .result,
              "BALCAO");
    // Quantity 0 reads the available quantity and records nothing.
    EXPECT_DOUBLE_EQ(Move(*c, 500, "DISPONIVEL", 0), 12);
    EXPECT_EQ(Movimentos(*c, 500), 2);
    // Budgets reserve: the available quantity falls, the accounting one stays.
    EXPECT_DOUBLE_EQ(Move(*c, 500, "ORCADA", 4), 4);
    // Available is the accounting quantity less the budgeted one: 12 - 4 = 8.
    EXPECT_DOUBLE_EQ(Move(*c, 500, "DISPONIVEL", 0), 8);
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 500), 12);
    EXPECT_DOUBLE_EQ(Move(*c, 500, "ORCADA", -4), 0);
    // The last units take the rest of the value.
    Item(*c, 501, 3, 10.00);
    // One unit of three costs 10.00 / 3, rounded to 3.33, and leaves 6.67. Two more at 3.33 would
    // take 6.66 and strand 0.01 on an empty stock, which is why the move that reaches zero clears
    // the whole value.
    EXPECT_DOUBLE_EQ(Move(*c, 501, "DISPONIVEL", -1), 2);
    EXPECT_DOUBLE_EQ(Coluna(*c, "VAL_ESTOQUE", 501), 6.67);
    EXPECT_DOUBLE_EQ(Move(*c, 501, "DISPONIVEL", -2), 0);
    EXPECT_DOUBLE_EQ(Coluna(*c, "VAL_ESTOQUE", 501), 0.00);
    // The first entry of an item in the branch creates its row, valued at its cost price.
    Item(*c, 502, -1, 0);
    EXPECT_DOUBLE_EQ(Move(*c, 502, "DISPONIVEL", 2), 2);
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 502), 2);
}

TEST_F(EstoqueTest, MovementsTheBalanceDoesNotAllowAreRefusedAndChangeNothing) {
    auto c = Sessao();
    Item(*c, 510, 5, 50.00);
    ASSERT_DOUBLE_EQ(Move(*c, 510, "ORCADA", 2), 2);
    // Counted after the reservation above, so the comparison below does not depend on whether a
    // budget records a movement.
    const int antes = Movimentos(*c, 510);
    // The last case has a valid field name followed by a second SQL statement; the name is refused
    // as a whole, and the checks after the move show that the item's row is still there.
    struct Caso {
        const char* campo;
        double qtd;
    } casos[] = {
        {"DISPONIVEL", -4},   // only 3 available (2 budgeted)
        {"ORCADA", 4},        // more than available
        {"ORCADA", -3},       // budgeted would be negative
        {"QTD_CONTABIL", 1},  // not a stock quantity the library moves
        {"DISPONIVEL; delete from PEC_ITEM_REVENDA", 1},
    };
    for (const auto& caso : casos) {
        EXPECT_THROW(Move(*c, 510, caso.campo, caso.qtd), ServerError) << caso.campo << " " << caso.qtd;
        // Both quantities, the value and the movement count are read after each refusal, so a move
        // that failed halfway would show up here.
        EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 510), 5);
        EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_ORCADA", 510), 2);
        EXPECT_DOUBLE_EQ(Coluna(*c, "VAL_ESTOQUE", 510), 50.00);
        EXPECT_EQ(Movimentos(*c, 510), antes);
    }
    // An item without stock in the branch, or not registered at all.
    EXPECT_THROW(Move(*c, 999999, "DISPONIVEL", 1), ServerError);
    EXPECT_THROW(Move(*c, 999999, "DISPONIVEL", -1), ServerError);
    // Item 502 got its branch row on the first entry because it was registered for the company; an
    // unregistered item must not gain one through a refused entry.
    EXPECT_EQ(SqlInt(*c, "select count(*) from PEC_ITEM_REVENDA where ITEM_ESTOQUE = 999999"), 0);
    // A move inside the caller's transaction goes with its rollback.
    Conexao(*c, "IniciaTransacao");
    // The accounting quantity becomes 6, and 2 are still budgeted, so 4 are available. The
    // rollback then takes back both the quantity and the movement record.
    EXPECT_DOUBLE_EQ(Move(*c, 510, "DISPONIVEL", 1), 4);
    Conexao(*c, "RollbackTransacao");
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 510), 5);
    EXPECT_EQ(Movimentos(*c, 510), antes);
}

TEST_F(EstoqueTest, StockOperationsNeedThePartsLibraryOfCriadmServer) {
    auto c = Sessao(false);
    // The setup works without the libraries because Item writes through the connection module.
    Item(*c, 520, 5, 50.00);
    EXPECT_THROW(Move(*c, 520, "DISPONIVEL", 1), ServerError);
    // Lacking the library raises an error here, whereas a closed period or an unknown item makes
    // the same method answer False.
    EXPECT_THROW(Geral(*c, "LancaEncerramentoItem", {1, 1, 520, "01/03/2026", false}), ServerError);
    EXPECT_DOUBLE_EQ(Coluna(*c, "QTD_CONTABIL", 520), 5);
}

// The database versions the programs send ("5,19" with the decimal comma,
// "5.19T" of a test build) initialise the libraries, and stock moves after.
TEST_F(EstoqueTest, CriadmServerAcceptsTheVersionFormsOfThePrograms) {
    struct Caso {
        const char* versao;
        bool aceita;
    } casos[] = {{"5.19", true}, {"5,19", true}, {"5.19T", true}, {"5,19t", true}, {"", false}, {"versão", false}};
    int item = 540;
    for (const auto& caso : casos) {
        // Each case gets a new session, so that libraries initialised for an accepted version
        // cannot carry over to the next case. The version has to be set before CriadmServer, which
        // judges it.
        auto c = Sessao(false);
        c->Call("TAplicacaoServer", "SetVersaoBD", {caso.versao});
        EXPECT_EQ(Geral(*c, "CriadmServer", {""}).result.get<bool>(), caso.aceita) << caso.versao;
        Item(*c, ++item, 5, 50.00);
        if (caso.aceita) {
            EXPECT_DOUBLE_EQ(Move(*c, item, "DISPONIVEL", 1), 6) << caso.versao;
        } else {
            // A version that is not accepted makes CriadmServer answer False without raising; the
            // session is left without the parts library, so the move fails later.
            EXPECT_THROW(Move(*c, item, "DISPONIVEL", 1), ServerError) << caso.versao;
        }
    }
}

TEST_F(EstoqueTest, ClosingPostingsRecordTheBalanceAndRefuseClosedPeriods) {
    auto c = Sessao();
    Item(*c, 530, 4, 40.00);
    // data is the posting's date, which picks the year and month of the closing record; encerra
    // true also closes that period.
    auto lanca = [&](const std::string& data, bool encerra) {
        return Geral(*c, "LancaEncerramentoItem", {1, 1, 530, data, encerra}).result.get<bool>();
    };
    EXPECT_TRUE(lanca("15/02/2026 10:00:00", false));
    EXPECT_DOUBLE_EQ(SqlFloat(*c, "select QTD_CONTABIL from PEC_ENCERRAMENTO_ITEM where ITEM_ESTOQUE = 530 and ANO = "
                                  "2026 and MES = 2"),
                     4);
    Move(*c, 530, "DISPONIVEL", 1);
    // The second February posting replaces the balance of the first: the stock is now 5 units at
    // 10.00, so 50.00 is recorded, and the month is closed.
    EXPECT_TRUE(lanca("20/02/2026", true));
    EXPECT_DOUBLE_EQ(SqlFloat(*c, "select VAL_ESTOQUE from PEC_ENCERRAMENTO_ITEM where ITEM_ESTOQUE = 530 and ANO = "
                                  "2026 and MES = 2"),
                     50.00);
    // A posting into the closed period answers False and keeps its message.
    EXPECT_FALSE(lanca("01/01/2026", false));
    // January was not closed itself but lies before the closed February, so closing a month shuts
    // the earlier ones too. The reason is kept in the session's connection module, where a caller
    // can fetch it after the False.
    EXPECT_NE(c->Call(kConexao, "GetMensagemErro").result.get<std::string>().find("já está encerrado"),
              std::string::npos);
    EXPECT_TRUE(lanca("01/03/2026", false));
    // Two postings in February and one in March make three; the refused January posting recorded
    // nothing.
    EXPECT_EQ(SqlInt(*c, "select count(*) from PEC_MOVIMENTO_ESTOQUE where ITEM_ESTOQUE = 530 and TIPO = 'E'"), 3);
    // A date that cannot be read fails before the library is called.
    EXPECT_THROW(lanca("31/02/2026", false), ServerError);
    EXPECT_FALSE(Geral(*c, "LancaEncerramentoItem", {1, 1, 999998, "01/03/2026", false}).result.get<bool>());
}

// ===========================================================================
// Messages and polling.

class MensagemTest : public GeralTest {
protected:
    // The method answers through its parameters: the user argument comes back as sent, followed by
    // the flags for new messages, approvals to decide and answers received, in that order.
    static Json Poll(Client& c, int usuarioArg = 0) {
        return Geral(c, "IntervaloMsgTimer", {usuarioArg, false, false, false}).params;
    }
    static std::unique_ptr<Client> ComoUsuario(int usuario) {
        auto c = Sessao();
        c->Call("TAplicacaoServer", "SetUsuario", {usuario});
        return c;
    }
};

TEST_F(MensagemTest, MessagesWrittenByOneSessionAreSeenByAnothersPolling) {
    auto origem = ComoUsuario(40);
    auto destino = ComoUsuario(41);
    // The flags are all down before the message is written, so the change in the next poll can be
    // put down to it.
    EXPECT_EQ(Poll(*destino), Json({0, false, false, false}));
    Geral(*origem, "GravaMensagem", {40, 41, "Assunto", "Texto da mensagem"});
    EXPECT_EQ(Poll(*destino), Json({0, true, false, false}));
    // The argument is not the user polled: the session's user is.
    EXPECT_EQ(Poll(*origem, 41), Json({41, false, false, false}));
    // The caller passes neither state nor date; the stored message has SITUACAO 'N' and a date
    // filled in for it.
    EXPECT_EQ(SqlInt(*origem, "select count(*) from GER_MENSAGEM where USUARIO_ORIGEM = 40 and USUARIO_DESTINO = 41 "
                              "and SITUACAO = 'N' and ASSUNTO = 'Assunto' and DTA_MENSAGEM is not null"),
              1);
}

TEST_F(MensagemTest, ApprovalsAndAnswersRaiseTheirWindowsUnlessTheUserOpensThemByHand) {
    auto admin = Sessao();
    ASSERT_TRUE(Dml(*admin, "insert into GER_FUNCAO (FUNCAO, DES_FUNCAO, TRATAMENTO) values (9001, 'teste', 'A')"));
    // 50 must decide a request; 51 has an answer; 52 both, but opens the windows by hand.
    ASSERT_TRUE(Dml(*admin, "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, FUNCAO, USUARIO_SOLIC, "
                            "USUARIO_APROV) values (1, 1, 900, 9001, 51, 50)"));
    // APROVADO is filled in, so this request no longer waits for 50 and counts as an answer for
    // 51, who asked.
    ASSERT_TRUE(Dml(*admin, "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, FUNCAO, USUARIO_SOLIC, "
                            "USUARIO_APROV, APROVADO) values (1, 1, 901, 9001, 51, 50, 'B')"));
    // Undecided, so it waits for 52. User 50 is the one who asked, and without a decision there is
    // no answer to show, which keeps the last flag of 50 false.
    ASSERT_TRUE(Dml(*admin, "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, FUNCAO, USUARIO_SOLIC, "
                            "USUARIO_APROV) values (1, 1, 902, 9001, 50, 52)"));
    ASSERT_TRUE(Dml(*admin, "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, FUNCAO, USUARIO_SOLIC, "
                            "USUARIO_APROV, APROVADO) values (1, 1, 903, 9001, 52, 50, 'C')"));
    ASSERT_TRUE(Dml(*admin, "insert into GER_USUARIO (USUARIO, NOME, LOGIN, TIPO_TELA_AUTORIZACAO) values (52, "
                            "'Manual', 'MANUAL52', 'M')"));
    // Requests tied to an outside item are not this window's.
    ASSERT_TRUE(Dml(*admin, "insert into GER_APROVACAO (EMPRESA, REVENDA, APROVACAO, FUNCAO, USUARIO_SOLIC, "
                            "USUARIO_APROV, ITEM_PARTNET) values (1, 1, 904, 9001, 54, 53, 'P1')"));
    // 55 approves the workshop department 7.
    ASSERT_TRUE(Dml(*admin, "insert into OFI_DEPARTAMENTO_USUARIO_APROV (EMPRESA, REVENDA, DEPARTAMENTO, USUARIO) "
                            "values (1, 1, 7, 55)"));
    // A workshop request names a department and no approver; 55 is reached through the
    // department's list and gets the same approvals flag as 50.
    ASSERT_TRUE(Dml(*admin, "insert into OFI_APROVACAO (EMPRESA, REVENDA, APROVACAO, DEPARTAMENTO, USUARIO_SOLIC) "
                            "values (1, 1, 1, 7, 3)"));
    // Gives 52 a message as well, to show that opening windows by hand silences the approvals and
    // answers flags but not the message flag.
    Geral(*admin, "GravaMensagem", {0, 52, "a", "b"});

    // The temporary session lives until the end of the full expression, so it is still connected
    // while Poll runs.
    EXPECT_EQ(Poll(*ComoUsuario(50)), Json({0, false, true, false}));
    EXPECT_EQ(Poll(*ComoUsuario(51)), Json({0, false, false, true}));
    EXPECT_EQ(Poll(*ComoUsuario(52)), Json({0, true, false, false}));
    // 53 is the approver and 54 the requester of request 904, so the outside item keeps it away
    // from both sides.
    EXPECT_EQ(Poll(*ComoUsuario(53)), Json({0, false, false, false}));
    EXPECT_EQ(Poll(*ComoUsuario(54)), Json({0, false, false, false}));
    EXPECT_EQ(Poll(*ComoUsuario(55)), Json({0, false, true, false}));
    // An automatic-login process never opens the approvals window.
    auto automatico = ComoUsuario(50);
    automatico->Call("TAplicacaoServer", "SetProcessoLoginAutomatico", {"ROBO"});
    // The approvals flag goes in as true and comes back false, which shows that the server clears
    // it instead of passing the incoming value through.
    EXPECT_EQ(Geral(*automatico, "IntervaloMsgTimer", {0, false, true, false}).params, Json({0, false, false, false}));
    auto automatico51 = ComoUsuario(51);
    automatico51->Call("TAplicacaoServer", "SetProcessoLoginAutomatico", {"ROBO"});
    // Automatic login holds back the approvals window alone; an answer for 51 is still announced.
    EXPECT_EQ(Poll(*automatico51), Json({0, false, false, true}));
}

TEST_F(MensagemTest, MensagemErroSendsTheErrorReportToTheCallback) {
    auto c = Sessao();
    std::vector<Json> recebidos;
    auto cb = [&](const std::string& nome, const Json& v) {
        EXPECT_EQ(nome, "cbPfMensagem");
        recebidos.push_back(v);
        return Json(false);
    };
    Geral(*c, "MensagemErro",
          {"frmPedido", "Falhou", "select 1", "EDatabaseError", 7, 1, 2, "16/12/2026 10:00:00",
           {{"$callback", "cbPfMensagem"}}},
          cb);
    ASSERT_EQ(recebidos.size(), 1u);
    // The user, company and branch numbers arrive as text, and the date given as the eighth
    // argument is not part of the report. This comparison ignores the order of the members, which
    // the next test covers.
    EXPECT_EQ(recebidos[0], Json({{"PForm", "frmPedido"},
                                  {"PMens", "Falhou"},
                                  {"PSQL", "select 1"},
                                  {"PEmesage", "EDatabaseError"},
                                  {"PUsuario", "7"},
                                  {"PEmpresa", "1"},
                                  {"PRevenda", "2"}}));
    // Without a callback nothing is sent.
    EXPECT_NO_THROW(Geral(*c, "MensagemErro", {"f", "m", "", "", 0, 0, 0, "", nullptr}));
}

// The report's members reach the client in their listed order (the message
// read from the wire as it stands).
TEST_F(MensagemTest, MensagemErroKeepsTheOrderOfTheReportsMembers) {
    auto c = Sessao();
    // The request is written by hand because the client would parse the callback into a Json
    // object, which sorts its members by name and so loses the order sent.
    const Json call = {{"op", "call"},
                       {"id", 9001},
                       {"class", kGeral},
                       {"method", "MensagemErro"},
                       {"params",
                        {"frmPedido", "Falhou", "select 1", "EDatabaseError", 7, 1, 2, "", {{"$callback", "cb"}}}}};
    c->Channel().WriteBody(call.dump());
    const auto callback = c->Channel().ReadBody(10s, 10s);
    ASSERT_TRUE(callback.has_value());
    // The search runs on the raw text, so a different order, a number sent without quotes or an
    // extra member in the report would make it fail.
    EXPECT_NE(callback->find(R"("value":{"PForm":"frmPedido","PMens":"Falhou","PSQL":"select 1",)"
                             R"("PEmesage":"EDatabaseError","PUsuario":"7","PEmpresa":"1","PRevenda":"2"})"),
              std::string::npos)
        << *callback;
    const Json pedido = Json::parse(*callback);
    // The answer repeats the call's id and the seq from the callback request, which tie it to the
    // pending callback. It has to be sent before the next read, since the reply to the call
    // follows the callback.
    c->Channel().WriteBody(
        Json({{"op", "callback-answer"}, {"id", 9001}, {"seq", pedido.at("seq")}, {"value", false}}).dump());
    const auto resposta = c->Channel().ReadBody(10s, 10s);
    ASSERT_TRUE(resposta.has_value());
    // The final reply without an "error" member shows that the hand-written answer was accepted
    // and the call ended normally.
    EXPECT_FALSE(Json::parse(*resposta).contains("error")) << *resposta;
}

}  // namespace
