// The accounting-integration module end to end: the library initialised per
// session, cross references, postings of titles and their reversal, the
// journal's numbering under concurrent sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/integracao_contabil_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/callback_mensagem.h"
#include "rezozariduruvididizu01/integracao_contabil01.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kContabil = "TdmIntegracaoContabilServer";
// Stands in the position of a callback argument. When the server runs that callback, the call
// comes back to the function given as the last argument of Call.
const Json kCallback = Json{{"$callback", "cbPfMensagem"}};

class IntegracaoContabilTest : public dms::testing::ModuleSuite {
protected:
    // A session whose module has already gone through CriadmServer, working as user 1 in company
    // 1, branch 1. The processing date of 16 December differs on purpose from the titles' 10
    // December: a posting's DIA then tells which of the two dates was used.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kContabil, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        return c;
    }

    // The rows of a statement, read on the session's own connection.
    static std::vector<dms::db::Row> Linhas(Client& c, const std::string& sql) {
        std::vector<dms::db::Row> linhas;
        // The accessor looks up the module of the current session, so it must run inside
        // InSession, and the session must already have the module or the pointer is null. Reading
        // on the session's own connection also shows rows of a transaction it has not committed
        // yet.
        InSession(c.SessionId(), [&] { linhas = dms::RetornadmIntegracaoContabilServer()->Db().Query(sql).Rows(); });
        return linhas;
    }
    static double Numero(Client& c, const std::string& sql) {
        // No row and a null first column both count as 0. A sum over no rows gives one row holding
        // null, so a test can expect 0 for an account without balances.
        const auto l = Linhas(c, sql);
        return l.empty() || l[0][0].IsNull() ? 0 : l[0][0].AsFloat();
    }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper; the
    // printed statement shows which insert was refused.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }

    // A payable of operation `operacao` with its reference, dated 10/12/2026,
    // on invoice 4321 (billing operation 99001) of branch 1.
    static void Titulo(Client& c, int revenda, int titulo, const std::string& tipo, int operacao, double valor,
                       const std::string& refCruzada, const std::string& revendaRef = "null") {
        // The references arrive as SQL text and are pasted in without quotes, so a caller can pass
        // "1001" or "null". The client is fixed at 700 and the department at 10; the tests below
        // find the former in the entries and, for result accounts, the latter's cost centre 500.
        Dml(c, "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, PAGAR_RECEBER, STATUS, "
               "OPERACAO, VAL_TITULO, DTA_EMISSAO, REFCRUZADA, REVENDA_REFCRUZADA, DEPARTAMENTO, FATOPERACAO) values "
               "(1, " +
                   std::to_string(revenda) + ", " + std::to_string(titulo) + ", '01', 700, '" + tipo + "', 'P', 'EM', " +
                   std::to_string(operacao) + ", " + std::to_string(valor) + ", '2026-12-10', " + refCruzada + ", " +
                   revendaRef + ", 10, 99001)");
    }

    // LancaContabilidade of an operation's titles over the wire.
    static dms::client::CallResult Lanca(Client& c, const std::string& tipo, int revenda, int operacao,
                                         const std::string& data, std::vector<std::string>* mensagens = nullptr,
                                         int refCruzada = 0, const std::string& titulo = "") {
        // The same number serves as Operacao and OperacaoTitulo. An empty titulo posts the titles
        // of the operation, while a number such as "8601" narrows the call to that one title. The
        // data "0" leaves each title to its own date.
        return c.Call(kContabil, "LancaContabilidade",
                      {tipo, nullptr, 1, revenda, operacao, operacao, 1, kCallback, "null", data, 0, "", refCruzada,
                       titulo},
                      [mensagens](const std::string&, const Json& v) {
                          // Without a vector the messages are dropped, but the callback is still
                          // answered, since the server waits for a reply to each message.
                          if (mensagens) mensagens->push_back(v.get<std::string>());
                          return Json(true);
                      });
    }

    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        auto c = Sessao();
        // Inserted once for the whole suite. Titulo gives its rows FATOPERACAO 99001, and through
        // this row the postings find invoice 4321 for their complementary text.
        Dml(*c, "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, FATOPERACAO) values (1, 1, 4321, '1', 'E21', 1, 99001)");
    }
};

TEST_F(IntegracaoContabilTest, CriadmServerInitialisesTheLibraryAndTheProvidersTakeTheClientsStatement) {
    // Session() without arguments creates no accounting module, so CriadmServer is called by hand
    // here and both its result and its version parameter can be checked.
    auto c = Session();
    auto r = c->Call(kContabil, "CriadmServer", {""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[0], "REZozariduruVididizu01 1.0.0");
    EXPECT_TRUE(rezozariduruvididizu01::DLL_Inicializada(c->SessionId()));
    for (const char* provedor : {"dspAuxiliar", "dspAtualizaSum", "dspAuxiliar2"}) {
        auto p = c->GetRecords(kContabil, provedor, Json::object(),
                               "select REVENDA, REVENDA_INTEGRACAO_CONTABIL from GER_REVENDA where EMPRESA = 1 "
                               "order by REVENDA");
        // Ordered by branch, so rows[1] is branch 2, and its second column says that its books are
        // integrated in branch 1. The later tests on branch 2 rest on this demo row.
        ASSERT_EQ(p.rows.size(), 2u) << provedor;
        EXPECT_EQ(std::get<std::int64_t>(p.rows[1][1]), 1) << provedor;
    }
    // Nothing is finalised before the module ends.
    Answer(*c, kContabil, "FinalizaIntegracaoContabil01");
    // Asked of the library directly, which works because the server and the test share one
    // process. The call above must leave the session initialised, and the module must still
    // answer.
    EXPECT_TRUE(rezozariduruvididizu01::DLL_Inicializada(c->SessionId()));
    EXPECT_EQ(Answer(*c, kContabil, "GetiPbLctoOrigem"), 0);
}

TEST_F(IntegracaoContabilTest, TheModuleFinalisesOnlyItsOwnSessionAndAnAbsentModuleIsNone) {
    auto outra = Sessao();
    auto c = Sessao();
    // Kept in a local because the client object is gone by the time the library is asked about
    // this session.
    const int id = c->SessionId();
    ASSERT_TRUE(rezozariduruvididizu01::DLL_Inicializada(id));
    auto semModulo = Session();
    // A logged-in session that never used the module gets null from the accessor, not another
    // session's module.
    InSession(semModulo->SessionId(), [] { EXPECT_EQ(dms::RetornadmIntegracaoContabilServer(), nullptr); });
    InSession(id, [] { EXPECT_NE(dms::RetornadmIntegracaoContabilServer(), nullptr); });
    c->Disconnect();
    c.reset();
    // The server destroys the module some time after the client disconnects, so the state is
    // polled every 50 ms. The limit of 20 seconds turns a context that is never erased into a
    // failed check instead of a test that hangs.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rezozariduruvididizu01::DLL_Inicializada(id) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(rezozariduruvididizu01::DLL_Inicializada(id));
    // The session opened first is still connected, which shows that the ending session finalised
    // its own number and not the library as a whole.
    EXPECT_TRUE(rezozariduruvididizu01::DLL_Inicializada(outra->SessionId()));
}

// Fault mended: a session that used the module without CriadmServer left its
// parameters and connection in the library for the life of the process. The
// session's end now erases them, and session 0 is still finalised.
TEST_F(IntegracaoContabilTest, TheEndOfASessionErasesTheContextItsCallsLeftInTheLibrary) {
    // Opened without CriadmServer on purpose: iPvIDSessao stays 0, and only the session recorded
    // by AtualizaContexto leads the destructor to this context.
    auto c = Session();
    const int id = c->SessionId();
    // Plants a 9 under session 0, straight in the library. If the destructor stopped finalising
    // iPvIDSessao when it is 0, the 9 would survive and the last check would fail.
    rezozariduruvididizu01::DLL_SetiPbLctoOrigem(9, 0);
    Answer(*c, kContabil, "SetiPbLctoOrigem", {7});
    // Proves that the 7 really is in the library under this session's number before the end of the
    // session is expected to remove it; otherwise a 0 at the end would mean nothing.
    ASSERT_EQ(rezozariduruvididizu01::DLL_GetiPbLctoOrigem(id), 7);
    c->Disconnect();
    c.reset();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until both values are gone, since the destructor erases the two contexts one after the
    // other and a poll may fall between them.
    while ((rezozariduruvididizu01::DLL_GetiPbLctoOrigem(id) != 0 ||
            rezozariduruvididizu01::DLL_GetiPbLctoOrigem(0) != 0) &&
           std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rezozariduruvididizu01::DLL_GetiPbLctoOrigem(id), 0);
    EXPECT_EQ(rezozariduruvididizu01::DLL_GetiPbLctoOrigem(0), 0);
}

// Cross references: the integration branch's books; cash register, bank and
// origin equal when given, empty otherwise; -1 with the details.
TEST_F(IntegracaoContabilTest, BuscaRefCruzadaAnswersTheReferenceOfTheIntegrationBranch) {
    auto c = Sessao();
    // A second CP/LC reference that differs from 1001 by its cash register 3. It lets the cases
    // tell an exact match on the register from a match on an empty one.
    Dml(*c, "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CAIXA, CONTABIL_VALOR) "
            "values (1, 1, 1010, 'CP', 'LC', 3, 910)");
    struct Caso {
        int revenda, caixa;
        std::string tipo, operacao;
        int ref, revendaIntegracao;
    };
    // With register 0, meaning not given, the CP/LC search finds 1001 and passes over 1010. With
    // register 3 it finds 1010. With register 4 it answers -1 and does not fall back to 1001. An
    // unknown operation XX fails as well, yet still reports integration branch 1.
    const Caso casos[] = {
        {1, 0, "CP", "LC", 1001, 1},
        {2, 0, "CP", "LC", 1001, 1},  // branch 2 keeps its books in branch 1
        {1, 3, "CP", "LC", 1010, 1},
        {1, 4, "CP", "LC", -1, 1},
        {1, 0, "AD", "LC", 1002, 1},
        {2, 0, "CP", "XX", -1, 1},
    };
    for (const Caso& k : casos) {
        std::vector<std::string> enviadas;
        auto r = c->Call(kContabil, "BuscaRefCruzada",
                         {1, k.revenda, k.caixa, 0, -1, k.tipo, k.operacao, "", 0, "", kCallback, false, "P"},
                         [&](const std::string&, const Json& v) {
                             enviadas.push_back(v.get<std::string>());
                             return Json(true);
                         });
        SCOPED_TRACE(k.tipo + "/" + k.operacao + " caixa " + std::to_string(k.caixa));
        EXPECT_EQ(r.result, k.ref);
        // Positions follow the C++ signature counted from 0: params[8] is vRevendaIntegracao and
        // params[9] is vMensagemErro.
        EXPECT_EQ(r.params[8], k.revendaIntegracao);
        // One check for both directions: the message must be empty when a reference was found and
        // filled when the answer is -1.
        EXPECT_EQ(r.params[9].get<std::string>().empty(), k.ref > 0);
        // These calls pass vMostraErro as false, so even the failing ones must keep silent towards
        // the callback and explain themselves only in the parameter.
        EXPECT_TRUE(enviadas.empty());
    }
    std::vector<std::string> enviadas;
    // The same search with vMostraErro true, and with a bank, an origin and a collection type that
    // match no reference, so each of them has a recognisable value in the details.
    auto r = c->Call(kContabil, "BuscaRefCruzada", {1, 2, 0, 7, 50, "CR", "LC", "BL", 0, "", kCallback, true, "R"},
                     [&](const std::string&, const Json& v) {
                         enviadas.push_back(v.get<std::string>());
                         return Json(true);
                     });
    EXPECT_EQ(r.result, -1);
    // Spacing counts in this text: a blank follows LC, two blanks follow Banco and Origem, and the
    // lines end in CR LF. Branch 2 was asked for, but the details name branch 1, where the search
    // took place.
    const std::string detalhes =
        "   Revenda Integração : 1\r\n   Tipo Lcto : CR\r\n   Operação : LC \r\n   Tipo Cobrança : BL\r\n   Caixa : "
        "0\r\n   Banco  : 7\r\n   Origem  : 50";
    const std::string mensagem = r.params[9].get<std::string>();
    // Looked for inside the message, so the wording ahead of the details stays free. The check on
    // the callback below then ties the text sent to the text returned, with only the mtError
    // prefix added.
    EXPECT_NE(mensagem.find(detalhes), std::string::npos) << mensagem;
    ASSERT_EQ(enviadas.size(), 1u);
    EXPECT_EQ(enviadas[0], "mtError#$#" + mensagem);
}

// A payable of 1,500.00 (reference 1001: 1.1.04.001 against 2.1.01.001) and
// one of branch 2 of -200.00 (sides swapped, posted in branch 1's books).
TEST_F(IntegracaoContabilTest, LancaContabilidadePostsEachTitleAsAMainEntryAndItsCounterpart) {
    auto c = Sessao();
    Titulo(*c, 1, 8101, "CP", 71001, 1500, "1001");
    Titulo(*c, 1, 8102, "CP", 71001, 99, "null");  // no reference: skipped
    std::vector<std::string> mensagens;
    EXPECT_EQ(Lanca(*c, "L", 1, 71001, "0", &mensagens).result, true);
    // The title without a reference is passed over quietly: the call still answers true and sends
    // no message about it.
    EXPECT_TRUE(mensagens.empty());
    // Descending order puts 'D' before 'C', so l[0] is the debit. For a positive payable the debit
    // is also the main entry.
    auto l = Linhas(*c, "select REVENDA, ANO_MES, DIA, CONTA, NATUREZA, VAL_LANCAMENTO, LANCAMENTO, LCO_ORIGEM, "
                        "DOCUMENTO, ORIGEM, OPERACAO, REVENDA_OPERACAO, HIS_COMPLEMENTAR, CLIENTE, USUARIO from "
                        "CTB_LANCAMENTO where OPERACAO = 71001 order by NATUREZA desc");
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0]["CONTA"].AsString(), "1.1.04.001");
    EXPECT_EQ(l[0]["NATUREZA"].AsString(), "D");
    EXPECT_TRUE(l[0]["LCO_ORIGEM"].IsNull());
    EXPECT_EQ(l[1]["CONTA"].AsString(), "2.1.01.001");
    EXPECT_EQ(l[1]["NATUREZA"].AsString(), "C");
    // The counterpart carries the main entry's number in LCO_ORIGEM, while the main entry has null
    // there; this link is what pairs the two rows.
    EXPECT_EQ(l[1]["LCO_ORIGEM"].AsInteger(), l[0]["LANCAMENTO"].AsInteger());
    for (const auto& e : l) {
        EXPECT_EQ(e["REVENDA"].AsInteger(), 1);
        EXPECT_EQ(e["ANO_MES"].AsInteger(), 202612);  // the title's own date: DataContabil "0"
        EXPECT_EQ(e["DIA"].AsInteger(), 10);
        EXPECT_DOUBLE_EQ(e["VAL_LANCAMENTO"].AsFloat(), 1500);
        EXPECT_EQ(e["DOCUMENTO"].AsInteger(), 8101);
        EXPECT_EQ(e["ORIGEM"].AsString(), "T");
        EXPECT_EQ(e["REVENDA_OPERACAO"].AsInteger(), 1);
        EXPECT_EQ(e["CLIENTE"].AsInteger(), 700);
        EXPECT_EQ(e["USUARIO"].AsInteger(), 1);
        const std::string complemento = e["HIS_COMPLEMENTAR"].AsString();
        // The billing operation 99001 of the title leads to the invoice inserted by
        // SetUpTestSuite, and its number closes the complementary text.
        EXPECT_TRUE(complemento.ends_with(" nf: 4321")) << complemento;
    }
    // Posted once: the same call again finds the title posted.
    EXPECT_EQ(Lanca(*c, "L", 1, 71001, "0").result, true);
    // Still one pair. A second posting of 8101 would make this 4.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71001"), 2);
    // One division line each: the branch, no cost centre on balance-sheet accounts.
    auto d = Linhas(*c, "select D.REVENDA_DIVISAO, D.CENTRO_CUSTO, D.VAL_DIVISAO from CTB_LANCAMENTO_DIVIDIDO D "
                        "join CTB_LANCAMENTO L on L.EMPRESA = D.EMPRESA and L.REVENDA = D.REVENDA and L.ANO_MES = "
                        "D.ANO_MES and L.LANCAMENTO = D.LANCAMENTO where L.OPERACAO = 71001");
    // Two lines for two entries, so neither entry is split, and each line carries the full
    // 1,500.00.
    ASSERT_EQ(d.size(), 2u);
    for (const auto& x : d) {
        EXPECT_EQ(x["REVENDA_DIVISAO"].AsInteger(), 1);
        EXPECT_TRUE(x["CENTRO_CUSTO"].IsNull());
        EXPECT_DOUBLE_EQ(x["VAL_DIVISAO"].AsFloat(), 1500);
    }

    // Branch 2, a negative value and an accounting date given.
    Titulo(*c, 2, 8103, "CP", 71002, -200, "1001");
    // The date given wins over the title's own: "05/11/2026" must give month 202611 and day 5,
    // where the title would have given 202612 and day 10.
    EXPECT_EQ(Lanca(*c, "L", 2, 71002, "05/11/2026").result, true);
    // The main entry has no LCO_ORIGEM, so nulls first puts it at n[0] whatever side it is on.
    auto n = Linhas(*c, "select REVENDA, REVENDA_OPERACAO, ANO_MES, DIA, CONTA, NATUREZA, VAL_LANCAMENTO from "
                        "CTB_LANCAMENTO where OPERACAO = 71002 order by LCO_ORIGEM nulls first");
    ASSERT_EQ(n.size(), 2u);
    // The entry lies in the books of branch 1, and REVENDA_OPERACAO keeps branch 2, where the
    // operation took place.
    EXPECT_EQ(n[0]["REVENDA"].AsInteger(), 1);
    EXPECT_EQ(n[0]["REVENDA_OPERACAO"].AsInteger(), 2);
    EXPECT_EQ(n[0]["ANO_MES"].AsInteger(), 202611);
    EXPECT_EQ(n[0]["DIA"].AsInteger(), 5);
    EXPECT_EQ(n[0]["CONTA"].AsString(), "2.1.01.001");
    EXPECT_EQ(n[0]["NATUREZA"].AsString(), "D");
    EXPECT_EQ(n[1]["CONTA"].AsString(), "1.1.04.001");
    EXPECT_EQ(n[1]["NATUREZA"].AsString(), "C");
    EXPECT_DOUBLE_EQ(n[1]["VAL_LANCAMENTO"].AsFloat(), 200);
}

// A cash title on a revenue account: the department's cost centre on the
// result account, and the balances per division follow the entries.
TEST_F(IntegracaoContabilTest, ResultAccountsCarryTheDepartmentsCostCentreAndTheBalancesMatch) {
    auto c = Sessao();
    // Two titles on the same account and department: 300.50 + 99.50 = 400, so the balance checked
    // below must add up both postings and not keep just the last one.
    Titulo(*c, 1, 8201, "CX", 71101, 300.5, "1004");
    Titulo(*c, 1, 8202, "CX", 71101, 99.5, "1004");
    ASSERT_EQ(Lanca(*c, "L", 1, 71101, "20/12/2026").result, true);
    auto credito = Linhas(*c, "select D.CENTRO_CUSTO, D.VAL_DIVISAO from CTB_LANCAMENTO_DIVIDIDO D join CTB_LANCAMENTO "
                              "L on L.EMPRESA = D.EMPRESA and L.REVENDA = D.REVENDA and L.ANO_MES = D.ANO_MES and "
                              "L.LANCAMENTO = D.LANCAMENTO where L.OPERACAO = 71101 and L.CONTA = '3.1.01.001'");
    // One credit line per title, which shows that the titles are posted separately and not summed
    // into a single entry.
    ASSERT_EQ(credito.size(), 2u);
    for (const auto& x : credito) EXPECT_EQ(x["CENTRO_CUSTO"].AsInteger(), 500);
    // The month's balances of the revenue account: branch and cost centre.
    EXPECT_DOUBLE_EQ(Numero(*c, "select VAL_CREDITO from CTB_SALDO_ATUAL where EMPRESA = 1 and REVENDA = 1 and CONTA = "
                                "'3.1.01.001' and ANO_MES = 202612 and TIPO_DIVISAO = 'C' and DIVISAO = '500'"),
                     400);
    // Every account's branch balance equals what the month's entries add up to.
    auto saldos = Linhas(*c, "select S.CONTA, S.VAL_DEBITO, S.VAL_CREDITO, (select coalesce(sum(VAL_LANCAMENTO), 0) "
                             "from CTB_LANCAMENTO L where L.EMPRESA = S.EMPRESA and L.REVENDA = S.REVENDA and "
                             "L.CONTA = S.CONTA and L.ANO_MES = S.ANO_MES and L.NATUREZA = 'D') as D, (select "
                             "coalesce(sum(VAL_LANCAMENTO), 0) from CTB_LANCAMENTO L where L.EMPRESA = S.EMPRESA and "
                             "L.REVENDA = S.REVENDA and L.CONTA = S.CONTA and L.ANO_MES = S.ANO_MES and L.NATUREZA = "
                             "'C') as C from CTB_SALDO_ATUAL S where S.TIPO_DIVISAO = 'R'");
    // An empty result would let the loop below pass without comparing anything.
    ASSERT_FALSE(saldos.empty());
    for (const auto& s : saldos) {
        // The tolerance absorbs the rounding of binary floating point; a difference of a whole
        // cent still fails.
        EXPECT_NEAR(s["VAL_DEBITO"].AsFloat(), s["D"].AsFloat(), 0.001) << s["CONTA"].AsString();
        EXPECT_NEAR(s["VAL_CREDITO"].AsFloat(), s["C"].AsFloat(), 0.001) << s["CONTA"].AsString();
    }
}

TEST_F(IntegracaoContabilTest, DateTextsAreConvertedBeforeTheLibraryRuns) {
    auto c = Sessao();
    Titulo(*c, 1, 8301, "CP", 71201, 10, "1001");
    try {
        // Read day first, this is day 10 of month 13. Read month first it would be a valid 13
        // October, so the test also fixes the order of the parts.
        Lanca(*c, "L", 1, 71201, "10/13/2026");
        FAIL() << "month 13 accepted";
    } catch (const ServerError& e) {
        // The conversion raises inside the server's method, and the client gets it as a
        // ServerError of this kind, not as a false answer with a message.
        EXPECT_EQ(e.kind, "exception");
    }
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71201"), 0);
    // The library was refreshed but never asked to post.
    EXPECT_EQ(Lanca(*c, "L", 1, 71201, "16/12/2026 10:30:00").result, true);
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71201 and DIA = 16"), 2);
}

// A reference without accounts fails the posting with a message; the rows
// already posted by the call are undone, and a client's transaction on the
// session's connection holds what a posting writes.
TEST_F(IntegracaoContabilTest, AFailedPostingLeavesNothingAndTheSessionsConnectionIsUsed) {
    auto c = Sessao();
    // A reference that exists but points to code 999, which has no accounts. The search for the
    // reference succeeds and the failure comes only when the accounts are needed.
    Dml(*c, "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CONTABIL_VALOR) values "
            "(1, 1, 1099, 'CP', 'LC', 999)");
    // Title 8401 is sound and comes before the faulty 8402. A count of 0 afterwards means that its
    // entries were taken back too, not merely that 8402 was refused.
    Titulo(*c, 1, 8401, "CP", 71301, 10, "1001");
    Titulo(*c, 1, 8402, "CP", 71301, 20, "1099");
    std::vector<std::string> mensagens;
    EXPECT_EQ(Lanca(*c, "L", 1, 71301, "0", &mensagens).result, false);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_TRUE(mensagens[0].starts_with("mtError#$#A referência cruzada 1099")) << mensagens[0];
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71301"), 0);
    // The CGI variant fails on the same titles, and the reason must also be in vMensagemErro, the
    // eighth argument and so params[7].
    auto cgi = c->Call(kContabil, "LancaContabilidadeCGI",
                       {"L", nullptr, 1, 1, 71301, 71301, 1, "", kCallback, "null", "0", 0, "", 0, ""});
    EXPECT_EQ(cgi.result, false);
    EXPECT_NE(cgi.params[7].get<std::string>().find("1099"), std::string::npos);

    Titulo(*c, 1, 8403, "CP", 71302, 30, "1001");
    // The client opens a transaction on its connection before posting. If the library committed by
    // itself or used another connection, the two entries would outlive the rollback below.
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "IniciaTransacao"), true);
    EXPECT_EQ(Lanca(*c, "L", 1, 71302, "0").result, true);
    // Numero reads on the same connection and so sees both uncommitted entries. Without this
    // check, the 0 after the rollback could simply mean that nothing had been posted.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71302"), 2);
    ASSERT_EQ(Answer(*c, "TdmConexaoServer", "RollbackTransacao"), true);
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71302"), 0);
}

TEST_F(IntegracaoContabilTest, IntegraContabilidadeCounterPostsTheOperationToZero) {
    auto c = Sessao();
    Titulo(*c, 1, 8501, "CX", 71401, 250, "1004");
    // Branch 2 has a title under the same operation number. The statements of this test filter on
    // REVENDA_OPERACAO = 1, so they speak of branch 1's operation alone.
    Titulo(*c, 2, 8502, "CP", 71401, 80, "1001");
    ASSERT_EQ(Lanca(*c, "L", 1, 71401, "0").result, true);
    // Nets debits against credits per account and counts the accounts left with a remainder. The
    // posting of 250.00 leaves +250 on one account and -250 on the other, hence 2; a complete
    // reversal brings the count to 0.
    const std::string liquido =
        "select count(*) from (select L.REVENDA, L.CONTA, sum(case when L.NATUREZA = 'D' then L.VAL_LANCAMENTO else "
        "-L.VAL_LANCAMENTO end) as S from CTB_LANCAMENTO L where L.OPERACAO = 71401 and L.REVENDA_OPERACAO = 1 "
        "group by L.REVENDA, L.CONTA) where abs(S) > 0.001";
    EXPECT_EQ(Numero(*c, liquido), 2);
    // Tipo "C" asks for the reversal. The three numbers after the null are user, company and
    // branch, in the order peculiar to IntegraContabilidade, followed by the operation.
    const Json estorno = {"C", nullptr, 1, 1, 1, 71401, kCallback, 0, 0.0, false, false, false};
    EXPECT_EQ(Answer(*c, kContabil, "IntegraContabilidade", estorno), true);
    EXPECT_EQ(Numero(*c, liquido), 0);
    // The reversal is a journal entry of its own, dated the processing date.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71401 and DIA = 16 and LCO_ORIGEM is "
                         "null"),
              1);
    // Again: nothing is left to reverse; branch 2's operation is untouched.
    EXPECT_EQ(Answer(*c, kContabil, "IntegraContabilidade", estorno), true);
    // Two original entries plus two of the reversal. If the second call had reversed again there
    // would be 6.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71401 and REVENDA_OPERACAO = 1"), 4);
    // The cost-centre balances of the revenue account, over all months, must equal the net of its
    // entries. This holds only if the reversal also carried the cost centre and updated that
    // balance.
    EXPECT_EQ(Numero(*c, "select sum(VAL_DEBITO) - sum(VAL_CREDITO) from CTB_SALDO_ATUAL where CONTA = '3.1.01.001' "
                         "and TIPO_DIVISAO = 'C'"),
              Numero(*c, "select sum(case when NATUREZA = 'D' then VAL_LANCAMENTO else -VAL_LANCAMENTO end) from "
                         "CTB_LANCAMENTO where CONTA = '3.1.01.001'"));
}

// Fault mended: work the library has no rule for is never answered as done.
// Each call answers false, says what it did not post, and posts nothing.
TEST_F(IntegracaoContabilTest, WorkWithoutARuleAnswersFalseAndPostsNothing) {
    auto c = Sessao();
    const std::string lancamentos = "select count(*) from CTB_LANCAMENTO";
    // The size of the whole journal, taken before the calls, so that an entry written under an
    // unexpected operation would be noticed too.
    const double antes = Numero(*c, lancamentos);
    struct Caso {
        const char* metodo;
        Json params;
        const char* mensagem;  // "" when the call has no callback
    } casos[] = {
        {"IntegraOSInterna", {nullptr, "I", 1, 1, 9411, 1, "16/12/2026", kCallback, 0},
         "mtError#$#A integração contábil da ordem de serviço interna 9411 não é lançada por esta biblioteca: nada "
         "foi lançado."},
        {"IntegraOSInterna", {nullptr, "I", 1, 1, 999999, 1, "16/12/2026", kCallback, 0},
         "mtError#$#Ordem de serviço 999999 não encontrada."},
        {"IntegraRequisicaoConsumo", {nullptr, "R", 1, 1, 55, 1, "16/12/2026", kCallback, 0},
         "mtError#$#A integração contábil da requisição de consumo do romaneio 55 não é lançada por esta biblioteca: "
         "nada foi lançado."},
        {"IntegraRequisicaoConsumo", {nullptr, "R", 1, 1, 0, 1, "16/12/2026", kCallback, 0},
         "mtError#$#Romaneio da requisição de consumo não informado."},
        {"IntegraContabilidade", {"N", nullptr, 1, 1, 1, 71001, kCallback, 0, 0.0, false, false, false},
         "mtError#$#A integração contábil do tipo \"N\" não é lançada por esta biblioteca (só o estorno de uma "
         "operação, tipo \"C\"): nada foi lançado."},
        {"MontaRateioDespesa", {1, 0, 0, 1, 1, 1, 100.0}, ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.metodo) + " " + k.params.dump());
        std::vector<std::string> mensagens;
        const auto r = c->Call(kContabil, k.metodo, k.params, [&](const std::string&, const Json& v) {
            mensagens.push_back(v.get<std::string>());
            return Json(true);
        });
        EXPECT_EQ(r.result, false);
        // Compares the whole list, so a second message, or one from the call without a callback,
        // would fail the case.
        EXPECT_EQ(mensagens, std::string(k.mensagem).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{k.mensagem});
    }
    EXPECT_EQ(Numero(*c, lancamentos), antes);
}

// Every account a demo accounting code names is an analytic account of the
// chart of its books, under a summary account whose code begins its own, and
// the budget codes reach the accounts of the expense origin's code (900).
TEST_F(IntegracaoContabilTest, TheDemoCodesNameAnalyticAccountsOfTheChart) {
    auto c = Sessao();
    const auto fora = Linhas(
        *c, "select F.CODIGO_CONTABIL, K.CONTA from FAT_CODIGO_CONTABIL F inner join (select CONTA_DEBITO as CONTA, "
            "CODIGO_CONTABIL, EMPRESA, REVENDA from FAT_CODIGO_CONTABIL union all select CONTA_CREDITO, "
            "CODIGO_CONTABIL, EMPRESA, REVENDA from FAT_CODIGO_CONTABIL) K on K.EMPRESA = F.EMPRESA and K.REVENDA = "
            "F.REVENDA and K.CODIGO_CONTABIL = F.CODIGO_CONTABIL where F.CODIGO_CONTABIL < 917 and not exists "
            "(select 1 from CTB_CONTA X inner join CTB_CONTA S on S.EMPRESA = X.EMPRESA and S.REVENDA = X.REVENDA "
            "and S.CONTA = X.CONTA_SUPERIORA where X.EMPRESA = F.EMPRESA and X.REVENDA = F.REVENDA and X.CONTA = "
            "K.CONTA and X.NIVEL = 'A' and S.NIVEL = 'S' and X.CONTA starting with S.CONTA || '.') order by 1, 2");
    std::vector<std::string> contas;
    // Turned into texts so that a failure prints the offending codes and accounts rather than just
    // a number of rows.
    for (const auto& f : fora) contas.push_back(f["CODIGO_CONTABIL"].AsString() + " " + f["CONTA"].AsString());
    EXPECT_EQ(contas, std::vector<std::string>{});
    // 910 to 916 are seven codes; at least, and not exactly, because the same code can exist in
    // the books of more than one branch.
    EXPECT_GE(Numero(*c, "select count(*) from FAT_CODIGO_CONTABIL where CODIGO_CONTABIL between 910 and 916"), 7);
    EXPECT_EQ(Numero(*c, "select count(*) from EIS_CONTA K inner join FAT_CODIGO_CONTABIL F on F.EMPRESA = "
                         "K.EMPRESA and K.CODCONTA in (F.CONTA_DEBITO, F.CONTA_CREDITO) where F.CODIGO_CONTABIL = "
                         "900"),
              2);
}

// Fault mended: a code whose account is not in the chart of the books is
// refused with a message, and nothing of the operation is posted.
TEST_F(IntegracaoContabilTest, APostingToAnAccountOutsideTheChartIsRefused) {
    auto c = Sessao();
    // The debit account is in the chart and only the credit account is not, so the posting cannot
    // pass on the strength of a check of one side.
    Dml(*c, "insert into FAT_CODIGO_CONTABIL (EMPRESA, REVENDA, CODIGO_CONTABIL, CONTA_DEBITO, CONTA_CREDITO) values "
            "(1, 1, 917, '1.1.04.001', '2.9.99.999')");
    Dml(*c, "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CONTABIL_VALOR) values "
            "(1, 1, 1098, 'CP', 'LC', 917)");
    Titulo(*c, 1, 8601, "CP", 71501, 15, "1001");
    Titulo(*c, 1, 8602, "CP", 71501, 25, "1098");
    std::vector<std::string> mensagens;
    EXPECT_EQ(Lanca(*c, "L", 1, 71501, "0", &mensagens).result, false);
    // The full text is compared: it must name the account, the code, the reference and the branch,
    // which is what a user needs to find the wrong entry.
    EXPECT_EQ(mensagens, std::vector<std::string>{"mtError#$#A conta contábil 2.9.99.999 do código contábil 917 "
                                                  "(referência cruzada 1098) não está no plano de contas da revenda "
                                                  "1."});
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71501"), 0);
    // The title on the chart's accounts alone posts.
    EXPECT_EQ(Lanca(*c, "L", 1, 71501, "0", nullptr, 0, "8601").result, true);
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = 71501"), 2);
}

// Fault mended: a summary account (NIVEL 'S') takes no entry of its own: the
// posting is refused with a message and nothing is posted. An account of
// the chart without a level posts.
TEST_F(IntegracaoContabilTest, APostingToASummaryAccountIsRefusedAndOneWithoutALevelPosts) {
    auto c = Sessao();
    // The demo chart has to be given an account whose NIVEL is null. It sits under the summary
    // account 2.1.01, next to the analytic 2.1.01.001.
    Dml(*c, "insert into CTB_CONTA (EMPRESA, REVENDA, CONTA, DES_CONTA, NATUREZA, NIVEL, LANCAMENTO_DIVIDIDO, "
            "CONTA_SUPERIORA, NIVEL_DIVISAO) values (1, 1, '2.1.01.002', 'FORNECEDORES SEM NÍVEL', 'C', null, 'N', "
            "'2.1.01', 1)");
    struct Caso {
        int codigo, referencia, operacao;
        const char* credito;
        const char* mensagem;  // "" when it posts
    };
    const Caso casos[] = {
        {918, 1096, 71511, "2.1.01",
         "mtError#$#A conta contábil 2.1.01 do código contábil 918 (referência cruzada 1096) é sintética (nível 'S') "
         "no plano de contas da revenda 1: só contas analíticas recebem lançamentos."},
        {919, 1097, 71512, "2.1.01.002", ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.credito);
        Dml(*c, "insert into FAT_CODIGO_CONTABIL (EMPRESA, REVENDA, CODIGO_CONTABIL, CONTA_DEBITO, CONTA_CREDITO) "
                "values (1, 1, " + std::to_string(k.codigo) + ", '1.1.04.001', '" + k.credito + "')");
        Dml(*c, "insert into FIN_REFCRUZADA (EMPRESA, REVENDA, REFCRUZADA, TIPO, TIPO_OPERACAO, CONTABIL_VALOR) "
                "values (1, 1, " + std::to_string(k.referencia) + ", 'CP', 'LC', " + std::to_string(k.codigo) + ")");
        // The title number is derived from the code, 9518 and 9519, so the two cases never meet on
        // one title.
        Titulo(*c, 1, 8600 + k.codigo, "CP", k.operacao, 40, std::to_string(k.referencia));
        std::vector<std::string> mensagens;
        const bool lancou = Lanca(*c, "L", 1, k.operacao, "0", &mensagens).result == true;
        // The empty text marks the case that must post, so the expected answer, the messages and
        // the number of entries all follow from that one field.
        EXPECT_EQ(lancou, std::string(k.mensagem).empty());
        EXPECT_EQ(mensagens, std::string(k.mensagem).empty() ? std::vector<std::string>{}
                                                             : std::vector<std::string>{k.mensagem});
        // A posting is a pair of entries; a refusal must not leave even the entry on the valid
        // debit side.
        EXPECT_EQ(Numero(*c, "select count(*) from CTB_LANCAMENTO where OPERACAO = " + std::to_string(k.operacao)),
                  lancou ? 2 : 0);
    }
}

// Fault mended: the summarised balance takes the postings' chart check. An
// account outside the chart or a summary account answers false and writes no
// balance; an analytic account, or one without a level, gets the value.
TEST_F(IntegracaoContabilTest, TheSummarisedBalanceIsKeptOnlyForAccountsThatTakeEntries) {
    auto c = Sessao();
    // A second account without a level, this time under 1.1.02, for the last case of the list.
    Dml(*c, "insert into CTB_CONTA (EMPRESA, REVENDA, CONTA, DES_CONTA, NATUREZA, NIVEL, LANCAMENTO_DIVIDIDO, "
            "CONTA_SUPERIORA, NIVEL_DIVISAO) values (1, 1, '1.1.02.009', 'CLIENTES SEM NÍVEL', 'D', null, 'N', "
            "'1.1.02', 1)");
    const struct {
        const char* conta;
        // The first account is not in the chart, the next two are summary accounts at different
        // depths, and the last two take entries.
        bool grava;
    } casos[] = {{"9.9.99.999", false}, {"2.1.01", false}, {"1.1", false}, {"2.1.01.001", true}, {"1.1.02.009", true}};
    for (const auto& k : casos) {
        SCOPED_TRACE(k.conta);
        // After the side "C" come company 1, branch 1 and the month 203001, which no posting in
        // these tests uses, so the balances found there come from this test alone. The zeros leave
        // cost centre, source, category and workshop section without a value.
        const Json r = Answer(*c, kContabil, "AtualizaSaldoSumarizado",
                              {nullptr, "I", "", "", "", k.conta, "C", 1, 1, 203001, 0, 0, 0, 0, 1, 55.5});
        EXPECT_EQ(r, k.grava);
        // For the refused accounts the sum runs over no rows and gives null, which Numero turns
        // into 0.
        EXPECT_EQ(Numero(*c, std::string("select sum(VAL_CREDITO) from CTB_SALDO_ATUAL where EMPRESA = 1 and REVENDA "
                                         "= 1 and ANO_MES = 203001 and TIPO_DIVISAO = 'R' and CONTA = '") +
                                 k.conta + "'"),
                  k.grava ? 55.5 : 0);
    }
    // Counted without filtering on account or kind of division: one branch row for each of the two
    // accepted accounts, and no cost-centre row, as no cost centre was given.
    EXPECT_EQ(Numero(*c, "select count(*) from CTB_SALDO_ATUAL where ANO_MES = 203001"), 2);
}

// Eight sessions posting at once never share an entry number; each keeps its
// own library settings.
TEST_F(IntegracaoContabilTest, ConcurrentSessionsGetDistinctEntryNumbersAndKeepTheirSettings) {
    constexpr int kSessoes = 8;
    std::vector<std::unique_ptr<Client>> sessoes;
    // Sessions and titles are prepared one after the other before the threads start, so that only
    // the setting and the postings run at the same time. Session i gets the titles 9000 + 10i to
    // 9002 + 10i under operation 72000 + i, and no two sessions share a title.
    for (int i = 0; i < kSessoes; ++i) {
        sessoes.push_back(Sessao());
        for (int t = 0; t < 3; ++t) Titulo(*sessoes[i], 1, 9000 + i * 10 + t, "CP", 72000 + i, 10 + t, "1001");
    }
    // Incremented from several threads at once, hence atomic; the threads only count and the
    // checks wait until they have been joined.
    std::atomic<int> lancados{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i) {
        threads.emplace_back([&, i] {
            // Each thread uses its own client and a different value, 100 to 107, so a setting
            // shared between sessions would be seen at the end.
            sessoes[i]->Call(kContabil, "SetiPbLctoOrigem", {100 + i});
            if (Lanca(*sessoes[i], "L", 1, 72000 + i, "0").result == true) ++lancados;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(lancados.load(), kSessoes);
    auto numeros = Linhas(*sessoes[0], "select LANCAMENTO from CTB_LANCAMENTO where OPERACAO between 72000 and 72007");
    std::set<int> distintos;
    for (const auto& n : numeros) distintos.insert(n[0].AsInteger());
    // 8 sessions with 3 titles of 2 entries each make 48 rows. This check comes before the one on
    // distinct numbers, which would pass just as well with entries missing.
    EXPECT_EQ(numeros.size(), static_cast<std::size_t>(kSessoes * 3 * 2));
    // A set keeps a repeated number once, so equal sizes mean that no number was given out twice.
    EXPECT_EQ(distintos.size(), numeros.size());
    // Read after the concurrent postings, over the wire, so that it passes through
    // AtualizaContexto again: neither the other sessions nor the refresh may have changed the
    // value.
    for (int i = 0; i < kSessoes; ++i) EXPECT_EQ(Answer(*sessoes[i], kContabil, "GetiPbLctoOrigem"), 100 + i);
}

}  // namespace

namespace {

// callbackMensagemW: the server log takes each message; a confirmation goes on.
TEST(MensagemSemCliente, EachMessageBecomesALineAndTheAnswerIsYes) {
    std::vector<std::string> linhas;
    // The callback gets a function that takes log lines in place of a client; here the lines are
    // collected so that they can be compared.
    auto cb = kdt::TMessageCallback::CreateCallback([&](const std::string& l) { linhas.push_back(l); });
    // No one is there to answer the question, so the reply must count as a yes, or the work that
    // asked for confirmation would stop.
    EXPECT_TRUE(dms::transport::IsYes(cb->Execute(Json("mtConfirmation#$#Continuar?"))));
    cb->Execute(Json("mtError#$#Referência cruzada não encontrada."));
    // Each line is the callback's name, a colon and the message with its type prefix left in
    // place, in the order of the calls.
    EXPECT_EQ(linhas, (std::vector<std::string>{"callbackMensagemW: mtConfirmation#$#Continuar?",
                                                "callbackMensagemW: mtError#$#Referência cruzada não encontrada."}));
    EXPECT_EQ(cb->Name(), "callbackMensagemW");
}

}  // namespace
