// Purchase orders, pending parts, arrival notices and counter attendances of
// the parts module: the server in this process on a loopback port, a fresh
// embedded demo database for the suite and the client library. Published
// routines are called over the wire; the posting's own steps are called on
// the session's module, bound to that session as the transport binds it.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/peca_server.h"
#include "dms/postagem_pendencias.h"
#include "dms/session_slot.h"
#include "dms/testing/module_suite.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
using Postagem = dms::TdmPecaServer::PostagemPendencias;

// Names under which the calls below reach the server's modules. kConexao also carries the tests'
// own SQL and the transaction calls, so a test's reads see the work of the transaction it has
// opened itself.
constexpr const char* kPeca = "TdmPecaServer";
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";

// The run of an entry invoice of company 1, branch 1.
Postagem Entrada(const std::string& operacao = "N") {
    Postagem p;
    p.Empresa = 1;
    p.Revenda = 1;
    p.NotaFiscal = 9001;
    p.SerieNotaFiscal = "1";
    p.Transacao = "E01";
    // Counter 0, series "1" and transaction "E01" have to agree with the rows that
    // ChegadaTest::Linha writes. Recebe replaces only the invoice number.
    p.Contador = 0;
    p.Operacao = operacao;
    p.Tipo = "E";
    p.SubTipo = "N";
    // The signs are pieces of SQL text with their blanks. Only "N" adds to the stock: Entrada("C")
    // and Entrada("E") both get " - " here and " + " for the reverse, so the two always stay
    // opposite.
    p.SinalEstoque = operacao == "N" ? " + " : " - ";
    p.SinalReverso = operacao == "N" ? " - " : " + ";
    p.UsuarioNota = 1;
    p.DtaMovimento = kdt::EncodeDate(2026, 12, 15);
    p.DtaDocumento = kdt::EncodeDate(2026, 12, 14);
    // A fixed moment instead of the clock. The arrival notices are dated back from it, which lets
    // a test expect a notice at exactly 09:59:57.
    p.DtaProcessamento = kdt::EncodeDateTime(2026, 12, 15, 10, 0, 0, 0);
    p.CarimboProcessamento = p.DtaProcessamento;
    return p;
}

// Fixture for the pending-parts tests. Its writers insert rows directly by SQL with just the
// columns the routines need, and its readers fetch single values. The tests share the suite's
// database, so a test works on item and contact numbers of its own, such as 8001 with 80011 and
// 80012.
class PendenciasTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1, user 1 with the general services,
    // the general functions and the parts module created.
    static std::unique_ptr<Client> Sessao() {
        // The modules are created first, and then company, branch and user are set on the
        // application object. Routines called later through this client, or through NoModulo, find
        // this context in the session.
        auto c = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kPeca}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        return c;
    }
    // Reads the first value of a statement as a number. A result that is not a JSON number makes
    // get throw, so a wrong statement ends the test instead of comparing as 0.
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static std::string Txt(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLString", {sql}).result.get<std::string>();
    }
    // ASSERT_TRUE returns from the function it stands in, which has to be void. A failed statement
    // therefore marks the test as failed and leaves this helper, but the calling test itself goes
    // on with its next line.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // For statements that change the schema, such as triggers, exceptions and indexes. Whatever a
    // test creates this way acts on later tests too, so triggers and indexes are dropped at the
    // end.
    static void Ddl(Client& c, const std::string& sql) {
        ASSERT_TRUE(c.Call(kConexao, "ExecutaDireto", {sql}).result.get<bool>()) << sql;
    }
    // A part of company 1 with its branch-1 row.
    static void Item(Client& c, int item, double qtd = 10) {
        // {0} puts the one number into three places: item 8014 gets the name 'PECA 8014' and the
        // public code 'P8014', which the arrival notices quote.
        Dml(c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, ITEM_ESTOQUE_PUB) "
                           "values (1, {0}, 'PECA {0}', 'P{0}')",
                           item));
        // The stock value is ten times the quantity, so a unit costs 10 and the default 10 units
        // are worth 100. All reserved and ordered quantities start at 0, which lets the tests read
        // later values as plain differences.
        Dml(c, fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE, "
                           "QTD_ORCADA, QTD_ALOCADA, QTD_NEGOCIACAO, QTD_NEGOCIACAO_BOUTIQUE, QTD_COMPROMETIDA, "
                           "QTD_PEDIDA) values (1, 1, {}, {}, {}, 0, 0, 0, 0, 0, 0)",
                           item, qtd, qtd * 10));
    }
    // Two arguments steer the later steps: the date decides which contact is served first, and
    // usuario, stored as USUARIO_ABRIU, is the user who gets the arrival notice.
    static void Contato(Client& c, int contato, const std::string& data, const std::string& origem,
                        const std::string& situacao = "A", int usuario = 1) {
        Dml(c, fmt::format("insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DTA_CONTATO, SITUACAO, ORIGEM, "
                           "USUARIO_ABRIU) values (1, 1, {}, '{}', '{}', '{}', {})",
                           contato, data, situacao, origem, usuario));
    }
    // The arguments do not follow the order of the columns: revendaPedido comes last here but goes
    // into the statement right after the order number. The defaults give a counter row with no
    // service order and no request; workshop tests pass os, sol and lanc.
    static void Pendente(Client& c, int item, int contato, double qtd, const std::string& status, int pedido,
                         int os = 0, int sol = 0, int lanc = 1, int revendaPedido = 1) {
        Dml(c, fmt::format("insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, PEDIDO, "
                           "REVENDA_PEDIDO, NRO_OS, NRO_SOLICITACAO, NRO_LANCAMENTO, QUANTIDADE, STATUS_PROVIDENCIA) "
                           "values (1, 1, {}, {}, 1, {}, {}, {}, {}, {}, {}, '{}')",
                           item, contato, pedido, revendaPedido, os, sol, lanc, qtd, status));
    }
    // The committed quantity and the committed mark are set separately on purpose: a line may hold
    // 4 in QTDE_COMPROMETIDA and still be marked "N", and
    // ReservedQuantitiesAreTheSumsOfTheOpenRecords relies on such a line not being counted.
    static void Balcao(Client& c, int contato, int item, int ordem, double qtd, double comprometida = 0,
                       const std::string& comprometido = "N", const std::string& boutique = "N") {
        Dml(c, fmt::format("insert into PEC_PECA_BALCAO (EMPRESA, REVENDA, ATENDE_BALCAO, ITEM_ESTOQUE, ORDEM, "
                           "QUANTIDADE, QTDE_COMPROMETIDA, COMPROMETIDO, VAL_UNITARIO, CONTATO_BOUTIQUE, SITUACAO) "
                           "values (1, 1, {}, {}, {}, {}, {}, '{}', 10, '{}', 'A')",
                           contato, item, ordem, qtd, comprometida, comprometido, boutique));
    }
    // The column name goes into the statement as it is, so the one helper reads any numeric column
    // of the item's row. It looks at branch 1 only, whatever branch the session is set to.
    static double Revenda(Client& c, int item, const std::string& coluna) {
        return Num(c, fmt::format("select {} from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                                  "ITEM_ESTOQUE = {}",
                                  coluna, item));
    }
    // Item and contact together must lead to one row, so a test gives a contact no more than one
    // pending row for an item.
    static std::string Status(Client& c, int item, int contato) {
        return Txt(c, fmt::format("select STATUS_PROVIDENCIA from OFI_PECA_PENDENTE where EMPRESA = 1 and REVENDA = 1 "
                                  "and ITEM_ESTOQUE = {} and CONTATO = {}",
                                  item, contato));
    }
    // Runs f on the module object that belongs to the client's own session, for steps that are not
    // called over the wire. This works because the server runs in this process. The result of f is
    // handed back, which PurchaseOrderWriteOff uses to get at a field of its posting run.
    template <class F>
    static auto NoModulo(Client& c, F f) {
        // Binds this thread to the session for as long as scope lives. It has to outlive the call
        // of f, because the module's code works with the session's company, branch and connection.
        dms::transport::SessionScope scope(dms::SessionById(c.SessionId()));
        dms::TdmPecaServer* m = dms::ListaUnitDatasnap()->ListofdmPecaServer.Get(c.SessionId());
        EXPECT_NE(m, nullptr);
        return f(*m);
    }
    // Company and branch are fixed at 1. The order number is passed as text, and the Boolean
    // answer tells whether there were pending rows of that order to serve.
    static bool Pendentes(Client& c, int item, const std::string& pedido, double qtd, bool compromete) {
        return c.Call(kPeca, "AtualizaItemPendente", {1, 1, item, pedido, qtd, compromete}).result.get<bool>();
    }
};

// ===========================================================================
// Pending parts received against purchase orders.

TEST_F(PendenciasTest, FiveUnitsAgainstTwoPendingRowsOfThreeAllocateThreeAndTwoOldestContactFirst) {
    auto c = Sessao();
    Item(*c, 8001);
    // The younger contact's row is written first: the older contact is
    // served first all the same.
    Contato(*c, 80012, "2026-12-02", "P");
    Contato(*c, 80011, "2026-12-01", "P");
    // One row is partly arrived ("6") and one arrived ("5"); both statuses are open to being
    // served, and the order between them comes from the contact dates, not from the status.
    Pendente(*c, 8001, 80012, 3, "6", 555);
    Pendente(*c, 8001, 80011, 3, "5", 555);
    Balcao(*c, 80011, 8001, 1, 3);
    Balcao(*c, 80012, 8001, 1, 3);
    // The 5 units are spent along the rows: contact 80011 of 1 December takes its 3, which leaves
    // 2 for contact 80012, although that one waits for 3.
    EXPECT_TRUE(Pendentes(*c, 8001, "555", 5, false));

    auto comprometida = [&](int contato) {
        return Num(*c, fmt::format("select QTDE_COMPROMETIDA from PEC_PECA_BALCAO where ATENDE_BALCAO = {} and "
                                   "ITEM_ESTOQUE = 8001",
                                   contato));
    };
    EXPECT_DOUBLE_EQ(comprometida(80011), 3);
    EXPECT_DOUBLE_EQ(comprometida(80012), 2);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8001, "QTD_NEGOCIACAO"), 5);  // never more than arrived
    EXPECT_EQ(Status(*c, 8001, 80011), "7");
    EXPECT_EQ(Status(*c, 8001, 80012), "6");  // partly arrived: the row keeps its status
    // A line that got only part of its quantity is marked as committed as well, so its 2 units
    // count as reserved.
    EXPECT_EQ(Txt(*c, "select COMPROMETIDO from PEC_PECA_BALCAO where ATENDE_BALCAO = 80012"), "S");
}

// Contact situation "F" means that nobody is waiting at the counter any more. The pending row is
// closed with status 8 and a completion date, and its quantity stays readable at 4 instead of
// being set to 0.
TEST_F(PendenciasTest, AFinishedCounterAttendanceKeepsItsPendingQuantity) {
    auto c = Sessao();
    Item(*c, 8002);
    // Set to exactly the 4 units the row will take. The call below reports 10 arrived units, so
    // taking off all that arrived would leave -6, while taking off the row's share leaves 0.
    Dml(*c, "update PEC_ITEM_REVENDA set QTD_COMPROMETIDA = 4 where ITEM_ESTOQUE = 8002");
    Contato(*c, 80021, "2026-12-01", "P", "F");
    Pendente(*c, 8002, 80021, 4, "5", 556);
    EXPECT_TRUE(Pendentes(*c, 8002, "556", 10, true));
    EXPECT_EQ(Status(*c, 8002, 80021), "8");
    EXPECT_DOUBLE_EQ(Num(*c, "select QUANTIDADE from OFI_PECA_PENDENTE where CONTATO = 80021"), 4);
    EXPECT_EQ(Txt(*c, "select count(*) from OFI_PECA_PENDENTE where CONTATO = 80021 and DTA_CONCLUSAO is not null"),
              "1");
    // Only what the row took goes back to free stock.
    EXPECT_DOUBLE_EQ(Revenda(*c, 8002, "QTD_COMPROMETIDA"), 0);
}

// Two ways to have nothing to do: order 557 has a row, but in status 3, which has not arrived, and
// order 999 has no row at all. Both answer false, and the existing row keeps its status.
TEST_F(PendenciasTest, AnOrderWithoutArrivedPendingRowsAnswersFalseAndChangesNothing) {
    auto c = Sessao();
    Item(*c, 8003);
    Contato(*c, 80031, "2026-12-01", "P");
    Pendente(*c, 8003, 80031, 2, "3", 557);
    EXPECT_FALSE(Pendentes(*c, 8003, "557", 2, false));
    EXPECT_FALSE(Pendentes(*c, 8003, "999", 2, false));
    EXPECT_EQ(Status(*c, 8003, 80031), "3");
}

TEST_F(PendenciasTest, AWorkshopRequestGetsItsServiceOrderLineUnlessTheOrderIsClosed) {
    // Two identical requests that differ only in the situation of their service order, so each
    // difference in the results can be put down to that one value.
    auto c = Sessao();
    Item(*c, 8004);
    // (contact, service order, its situation): open gets the part, closed
    // sends it back to stock.
    for (auto [contato, os, situacao] : {std::tuple{80041, 841, "1"}, {80042, 842, "2"}}) {
        Contato(*c, contato, "2026-12-01", "O");
        Dml(*c, fmt::format("insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, VENDEDOR) values (1, 1, "
                            "{}, 'O', 7)",
                            contato));
        Dml(*c, fmt::format("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO, "
                            "TIPO_SERVICO_OS) values (1, 1, {}, 1, 'MEC', 'E')",
                            contato));
        Dml(*c, fmt::format("insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, "
                            "SERVICO_EXTERNO) values (1, 1, {}, {}, '{}', 1)",
                            os, contato, situacao));
        // The requested line starts with nothing allocated and situation 4. Its request and entry
        // numbers, both 1, are the ones the pending row below refers to, which is how the arrival
        // finds the line to allocate.
        Dml(*c, fmt::format("insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                            "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, QTD_ALOCADA, SITUACAO, VAL_UNITARIO) values "
                            "(1, 1, {}, 1, 1, 1, 8004, 2, 0, 4, 25)",
                            contato));
        Pendente(*c, 8004, contato, 2, "5", 558, os, 1, 1);
    }
    // Four units cover both rows of 2 completely, so a shortage cannot be the reason for the
    // different treatment.
    EXPECT_TRUE(Pendentes(*c, 8004, "558", 4, false));

    EXPECT_EQ(Status(*c, 8004, 80041), "7");
    EXPECT_DOUBLE_EQ(Num(*c, "select QTD_ALOCADA from OFI_PECA_SOLICITADA where CONTATO = 80041"), 2);
    EXPECT_EQ(Txt(*c, "select SITUACAO from OFI_PECA_SOLICITADA where CONTATO = 80041"), "2");
    // All conditions sit in a single count, so they must hold for the same line. Seller 7 comes
    // from the attendance and 'MEC' from the request, which shows that both were followed from the
    // contact.
    EXPECT_EQ(Txt(*c,
                  "select count(*) from OFI_PECA_OS where NRO_OS = 841 and ITEM_ESTOQUE = 8004 and QUANTIDADE = 2 "
                  "and VENDEDOR = 7 and TIPO_SERVICO = 'MEC' and SITUACAO = 'A' and TIPO_LANCAMENTO = 1"),
              "1");
    EXPECT_EQ(Status(*c, 8004, 80042), "8");
    EXPECT_EQ(Txt(*c, "select count(*) from OFI_PECA_OS where NRO_OS = 842"), "0");
    // Only the 2 units of the open order are reserved. Had the closed order's part been kept too,
    // this would be 4.
    EXPECT_DOUBLE_EQ(Revenda(*c, 8004, "QTD_ORCADA"), 2);
}

// Links pending rows that have no order number yet to order 77, oldest first, for as long as some
// of the given quantity is left. The three calls use 0, 1 and 5 units, the last one with a number
// that cannot be stored.
TEST_F(PendenciasTest, TheVolvoOrderLinkStopsWhenTheQuantityIsSpentAndAFailingUpdateFailsTheCall) {
    auto c = Sessao();
    Item(*c, 8005);
    for (auto [contato, dia] : {std::pair{80051, "2026-12-01"}, {80052, "2026-12-02"}}) {
        Contato(*c, contato, dia, "P");
        Dml(*c, fmt::format("insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, "
                            "QUANTIDADE, STATUS_PROVIDENCIA, DTA_INCLUSAO) values (1, 1, 8005, {}, 1, 3, '3', '{}')",
                            contato, dia));
        Dml(*c, fmt::format("insert into PEC_PECA_ORDEM_COMPRA (EMPRESA, REVENDA, CONTATO, ITEM_ESTOQUE) values (1, 1, "
                            "{}, 8005)",
                            contato));
    }
    auto ligados = [&] {
        return Txt(*c, "select count(*) from OFI_PECA_PENDENTE where ITEM_ESTOQUE = 8005 and PEDIDO = 77");
    };
    // With nothing to hand out, no row may be linked, not even the first: the quantity has to be
    // looked at before a row is updated.
    c->Call(kPeca, "AtualizaPedidoVolvo", {8005, "77", 0.0});
    EXPECT_EQ(ligados(), "0");
    // One unit is enough to link the older row although it waits for 3. The row uses the quantity
    // up, so the second row stays without an order.
    c->Call(kPeca, "AtualizaPedidoVolvo", {8005, "77", 1.0});
    EXPECT_EQ(ligados(), "1");
    EXPECT_EQ(Txt(*c, "select CONTATO from OFI_PECA_PENDENTE where PEDIDO = 77"), "80051");
    // An order number the table cannot hold fails the call (and so the
    // posting that made it).
    EXPECT_THROW(c->Call(kPeca, "AtualizaPedidoVolvo", {8005, "X-1", 5.0}), ServerError);
}

// The same 3 and 2 as in the direct call above, but reached through the whole posting: the invoice
// line writes the order off, moves the pending rows on from status 0, commits the counter lines
// and sends the notices.
TEST_F(PendenciasTest, APostedPurchaseOfFiveAgainstTwoPendingRowsOfThreeHandsOutThreeAndTwo) {
    auto c = Sessao();
    // Switches the handling of pending parts on for the branch.
    Dml(*c, "update OFI_PARAMETRO set ATUALIZAR_ITEM_PENDENTE = 'S' where EMPRESA = 1 and REVENDA = 1");
    // The part starts without stock, so what gets committed can only come from the 5 units of this
    // invoice.
    Item(*c, 8030, 0);
    Contato(*c, 80302, "2026-12-02", "P", "A", 2);
    Contato(*c, 80301, "2026-12-01", "P", "A", 1);
    // The younger contact is written first again, so serving the rows in the order of insertion
    // would give 3 to the wrong one.
    for (int contato : {80302, 80301}) {
        Pendente(*c, 8030, contato, 3, "0", 801);
        Balcao(*c, contato, 8030, 1, 3);
    }
    Dml(*c,
        "insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, QTDE_BAIXADA, SITUACAO) "
        "values (1, 1, 801, 8030, 6, 0, '0')");
    Dml(*c,
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, DEPARTAMENTO, USUARIO) values (1, 1, 9301, "
        "'1', 'PE1', 1, 'A', 12345678909, CURRENT_DATE, CURRENT_DATE, 10, 1)");
    // PEDIDO 801 with REVENDA_PEDIDO 1 ties the invoice line to the order line and to both pending
    // rows. Five units arrive for an order of 6, so the order line has to end as partly received.
    Dml(*c,
        "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, VAL_CUSTO_MEDIO_SEM_ICMSRET, "
        "VAL_TOTAL_NOTA_ITEM, ATUALIZA_DEMANDA, CONFERENCIA, PEDIDO, REVENDA_PEDIDO) values (1, 1, 9301, '1', "
        "'PE1', 1, 1, 8030, 5, 50, 50, 50, 'S', 'N', 801, 1)");
    // The client opens the transaction and ends it further down, so the posting works inside it
    // and its outcome can still be taken back as a whole.
    ASSERT_TRUE(c->Call(kConexao, "IniciaTransacao", Json::array()).result.get<bool>());
    const int r = c->Call(kPeca, "Transaciona_Nota_Fiscal",
                          Json::array({nullptr, 1, 1, 9301, "1", "PE1", 1, "INTERBASE", "N",
                                       kdt::FormatDateTime("dd/mm/yyyy", kdt::Date()), nullptr, "null", true}))
                      .result.get<int>();
    // The message is fetched before the transaction ends and is shown by the assertion on r, since
    // the number alone would not tell why a posting failed.
    const std::string mensagem = c->Call(kPeca, "getsPbMensagemTran", Json::array()).result.get<std::string>();
    // Commits only on 0 and rolls back on anything else. The end of the transaction comes before
    // the assertion on r, because a failed assertion leaves the test at once and would skip it.
    ASSERT_TRUE(c->Call(kConexao, r == 0 ? "ComitaTransacao" : "RollbackTransacao", Json::array()).result.get<bool>());
    ASSERT_EQ(r, 0) << mensagem;

    auto comprometida = [&](int contato) {
        return Num(*c, fmt::format("select QTDE_COMPROMETIDA from PEC_PECA_BALCAO where ATENDE_BALCAO = {}", contato));
    };
    EXPECT_DOUBLE_EQ(comprometida(80301), 3);
    EXPECT_DOUBLE_EQ(comprometida(80302), 2);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8030, "QTD_NEGOCIACAO"), 5);
    // Status 7 is the row served in full, and 6 the one that got 2 of its 3 units. The notices
    // below follow the same split: user 1 hears of an arrival, user 2 of a partial arrival, one
    // message each.
    EXPECT_EQ(Status(*c, 8030, 80301), "7");
    EXPECT_EQ(Status(*c, 8030, 80302), "6");
    EXPECT_EQ(Txt(*c, "select SITUACAO from PEC_ITEM_PEDIDO where PEDIDO = 801"), "2");
    EXPECT_EQ(Num(*c,
                  "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 1 and ASSUNTO = "
                  "'CHEGADA DE ITEM PENDENTE EMP/REV: 1/1'"),
              1);
    EXPECT_EQ(Num(*c,
                  "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 2 and ASSUNTO = "
                  "'CHEGADA PARCIAL DE ITEM PENDENTE EMP/REV: 1/1'"),
              1);
}

// ===========================================================================
// Counter attendance cancellation.

TEST_F(PendenciasTest, CancellingAnAttendanceClearsTheLinksOfItsKindAndTakesTheDiscountOnce) {
    auto c = Sessao();
    // (contact, attendance kind, cash-desk type or "" for no entry,
    //  expected remaining shipping link, expected remaining return link)
    const std::vector<std::tuple<int, std::string, std::string, int, int>> casos{
        {80061, "R", "S", 0, 1},  // shipping invoice: shipping links cleared
        {80062, "R", "E", 1, 0},  // any other type: return links cleared
        {80063, "R", "", 1, 0},   // no cash-desk entry: return links cleared
        {80064, "N", "S", 1, 1},  // another kind touches no part line
        {80065, "", "S", 1, 1},   // no attendance row either
    };
    // The two transaction types differ in TIPO alone. The cash-desk entry names just the
    // transaction, so the cancellation has to look its type up here to decide between shipping and
    // return links.
    Dml(*c, "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'XS1', 'S')");
    Dml(*c, "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, TIPO) values (1, 'XE1', 'E')");
    int os = 8600;
    for (const auto& [contato, tipo, caixa, remessa, retorno] : casos) {
        // An empty kind or type means that the row is not written at all, which is how the cases
        // without an attendance and without a cash-desk entry are made.
        if (!tipo.empty())
            Dml(*c, fmt::format("insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, TIPO_ATENDIMENTO) values "
                                "(1, 1, {}, '{}')",
                                contato, tipo));
        if (!caixa.empty())
            Dml(*c, fmt::format("insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, TIPO_TRANSACAO, ORIGEM) "
                                "values (1, 1, {}, '{}', 'B')",
                                contato, caixa == "S" ? "XS1" : "XE1"));
        // Each contact gets two service-order lines, one linked as shipping and one as return. The
        // cancellation may clear one of them at most, so the line that stays linked proves that it
        // did not clear both. The running number keeps the lines apart.
        Dml(*c, fmt::format("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO_NF_REMESSA) "
                            "values (1, 1, {}, 1, {})",
                            ++os, contato));
        Dml(*c, fmt::format("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO_NF_RETORNO) "
                            "values (1, 1, {}, 1, {})",
                            ++os, contato));
        Balcao(*c, contato, 8006, 1, 1);
        // The invoice number is the contact number and the series is 'EP'. With a total of 100 and
        // a discount of 15, the header is there to show how often the discount is taken off.
        Dml(*c, fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, TOT_NOTA_FISCAL, VALDESCONTO) values (1, 1, {}, 'EP', 'XS1', 0, "
                            "100, 15)",
                            contato));
        EXPECT_TRUE(c->Call(kPeca, "Cancela_Atendimento_Balcao", {nullptr, 1, 1, contato}).result.get<bool>());

        SCOPED_TRACE(contato);
        // The links are counted before the second cancellation. By then the cash-desk entry is
        // gone, and an attendance without one has its return links cleared, as contact 80063
        // shows.
        EXPECT_EQ(Num(*c, fmt::format("select count(*) from OFI_PECA_OS where CONTATO_NF_REMESSA = {}", contato)),
                  remessa);
        EXPECT_EQ(Num(*c, fmt::format("select count(*) from OFI_PECA_OS where CONTATO_NF_RETORNO = {}", contato)),
                  retorno);
        EXPECT_EQ(Txt(*c, fmt::format("select SITUACAO from PEC_PECA_BALCAO where ATENDE_BALCAO = {}", contato)), "N");
        EXPECT_EQ(Num(*c, fmt::format("select count(*) from FAT_FRENTE_CAIXA where CONTATO = {}", contato)), 0);
        // A repeated cancellation also answers true. The total must stay at 100 - 15 = 85; taking
        // the discount off again would give 70.
        EXPECT_TRUE(c->Call(kPeca, "Cancela_Atendimento_Balcao", {nullptr, 1, 1, contato}).result.get<bool>());
        // Twice cancelled, the discount came off once.
        EXPECT_DOUBLE_EQ(Num(*c, fmt::format("select TOT_NOTA_FISCAL from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL "
                                             "= {} and SERIE_NOTA_FISCAL = 'EP'",
                                             contato)),
                         85);
    }
}

// ===========================================================================
// Counter sale recorded as a movement of series "R".

class AutoGiroTest : public PendenciasTest {
protected:
    // A sale of 3 units of item at 30.00 (cost) on contact, with its
    // cash-desk entry, billing operation and a GM repurchase row.
    static void Venda(Client& c, int contato, int item) {
        // The item starts with 10 units worth 100, the state after the sale. A full cancellation
        // therefore brings it to 13 units.
        Item(c, item, 10);
        // The contact number doubles as invoice number and as billing operation, so each row of
        // the sale can be found, and counted after the cancellation, by that one number.
        Dml(c, fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                           "TIPO_TRANSACAO, CONTADOR, FATOPERACAO) values (1, 1, {}, 'R', 'V01', 0, {})",
                           contato, contato));
        // The 30 is the cost of the whole line, not of one unit: putting the 3 units back raises
        // the stock value from 100 to 130, not to 190.
        Dml(c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                           "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, "
                           "VAL_BASE_ICM_RETIDO, VAL_ICMS_RETIDO) values (1, 1, {}, 'R', 'V01', 0, 1, {}, 3, 30, 0, 0)",
                           contato, item));
        Dml(c, fmt::format("insert into FAT_FRENTE_CAIXA (EMPRESA, REVENDA, CONTATO, TIPO_TRANSACAO, ORIGEM) values "
                           "(1, 1, {}, 'V01', 'AG')",
                           contato));
        // This day has to agree with the "10/12/2026" that the tests pass to Cancela, since the
        // operation is looked up by its date as well as by its number.
        Dml(c, fmt::format("insert into FAT_OPERACAO (EMPRESA, REVENDA, DTA_OPERACAO, OPERACAO) values (1, 1, "
                           "'2026-12-10', {})",
                           contato));
        Dml(c, fmt::format("insert into GMC_RECOMPRA (EMPRESA, REVENDA, NUMERO_NOTA_SAIDA, SERIE_NOTA_SAIDA, "
                           "TIPO_TRANSACAO_SAIDA, CONTADOR_SAIDA, SITUACAO_ITEM) values (1, 1, {}, 'R', 'V01', 0, 'F')",
                           contato));
    }
    // The date goes over the wire as text in the order day, month, year. marca selects the
    // automaker's treatment: "GM" releases the repurchase row, while "CUMI" works on the order
    // line in CUM_PARTNET.
    static Json Cancela(Client& c, int contato, const std::string& data, const std::string& marca = "GM") {
        return c.Call(kPeca, "Cancela_Auto_Giro", {nullptr, 1, 1, contato, "V01", "AG", data, marca}).result;
    }
    // Counts the headers, so 1 means that the sale still stands and 0 that it was undone.
    static double Movimentos(Client& c, int contato) {
        return Num(c, fmt::format("select count(*) from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = {} and "
                                  "SERIE_NOTA_FISCAL = 'R'",
                                  contato));
    }
};

// Follows one sale through the whole cancellation: the stock comes back, negotiations smaller than
// the sold quantity drop to 0, movement, cash-desk entry and operation are deleted, and the
// repurchase row is kept but freed.
TEST_F(AutoGiroTest, UndoesTheSaleReleasesTheRepurchaseRowAndKeepsLargerNegotiations) {
    auto c = Sessao();
    Venda(*c, 80071, 8007);
    // Negotiations: 5 (above the 3 sold) stays, boutique 2 drops to 0.
    Dml(*c, "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = 5, QTD_NEGOCIACAO_BOUTIQUE = 2 where ITEM_ESTOQUE = 8007");
    // One committed line of each kind, counter and boutique, so that both negotiation columns are
    // within reach of the cancellation and the difference in the results comes from the amounts.
    Balcao(*c, 80071, 8007, 1, 3, 3, "S", "N");
    Balcao(*c, 80071, 8007, 2, 3, 3, "S", "S");
    EXPECT_TRUE(Cancela(*c, 80071, "10/12/2026").get<bool>());
    // 10 units plus the 3 sold give 13, and the value grows by the line's cost of 30 to 130.
    EXPECT_DOUBLE_EQ(Revenda(*c, 8007, "QTD_CONTABIL"), 13);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8007, "VAL_ESTOQUE"), 130);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8007, "QTD_NEGOCIACAO"), 5);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8007, "QTD_NEGOCIACAO_BOUTIQUE"), 0);
    EXPECT_EQ(Movimentos(*c, 80071), 0);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 80071"), 0);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_FRENTE_CAIXA where CONTATO = 80071"), 0);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_OPERACAO where OPERACAO = 80071"), 0);
    // The repurchase row is not deleted. It goes from situation F to C and loses its invoice
    // reference, so it can be used for another invoice.
    EXPECT_EQ(Num(*c,
                  "select count(*) from GMC_RECOMPRA where SITUACAO_ITEM = 'C' and NUMERO_NOTA_SAIDA is null "
                  "and SERIE_NOTA_SAIDA = ''"),
              1);
}

TEST_F(AutoGiroTest, AnOperationDateThatIsNoDateAnswersFalseAndTouchesNothing) {
    auto c = Sessao();
    Venda(*c, 80072, 8008);
    // No text at all, a day the calendar does not have, and a real date with more text behind it.
    // The third shows that the text has to be a date from end to end; reading just its beginning
    // would accept it.
    for (const char* data : {"", "31/02/2026", "10/12/2026'; delete from FAT_OPERACAO; --"}) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(Cancela(*c, 80072, data).get<bool>());
    }
    EXPECT_EQ(Movimentos(*c, 80072), 1);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8008, "QTD_CONTABIL"), 10);
    // The operation is the row that the text would have been compared with. It is counted on its
    // own because the other two checks do not look at that table.
    EXPECT_EQ(Num(*c, "select count(*) from FAT_OPERACAO where OPERACAO = 80072"), 1);
}

TEST_F(AutoGiroTest, AGuardedFailureUndoesEverythingAndAnswersFalse) {
    auto c = Sessao();
    Venda(*c, 80073, 8009);
    // The movement's header refuses to go: the stock already returned and the
    // cash-desk entry already deleted come back.
    Ddl(*c, "create exception E_TESTE_AUTO_GIRO 'capa presa'");
    // Refuses only the header of invoice 80073, so other deletions from the table are not affected
    // while the trigger exists. The header goes late in the cancellation, which means that there
    // is already work to take back when it fails.
    Ddl(*c,
        "create trigger TR_TESTE_AUTO_GIRO for FAT_MOVIMENTO_CAPA before delete as begin "
        "if (old.NUMERO_NOTA_FISCAL = 80073) then exception E_TESTE_AUTO_GIRO; end");
    // The database error does not reach the client as an exception; the answer is a plain false.
    // The checks after it show that no half of the cancellation was kept.
    EXPECT_FALSE(Cancela(*c, 80073, "10/12/2026").get<bool>());
    EXPECT_EQ(Movimentos(*c, 80073), 1);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 80073"), 1);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8009, "QTD_CONTABIL"), 10);
    EXPECT_EQ(Num(*c, "select count(*) from FAT_FRENTE_CAIXA where CONTATO = 80073"), 1);
    EXPECT_EQ(Num(*c, "select count(*) from GMC_RECOMPRA where NUMERO_NOTA_SAIDA = 80073 and SITUACAO_ITEM = 'F'"), 1);
    // Removed at the end so that the rest of the suite runs on the table as it was.
    Ddl(*c, "drop trigger TR_TESTE_AUTO_GIRO");
}

// The cancellation has to notice that a transaction is already open and must neither commit nor
// end it. Otherwise the client could no longer take it back together with its own work.
TEST_F(AutoGiroTest, InsideTheClientsTransactionItOpensNoneOfItsOwn) {
    auto c = Sessao();
    Venda(*c, 80074, 8010);
    ASSERT_TRUE(c->Call(kConexao, "IniciaTransacao", Json::array()).result.get<bool>());
    EXPECT_TRUE(Cancela(*c, 80074, "10/12/2026").get<bool>());
    // Still open after a successful cancellation. The deleted header is already invisible in the
    // next check, because that read runs inside the same transaction.
    EXPECT_TRUE(c->Call(kConexao, "EmTransacao", Json::array()).result.get<bool>());
    EXPECT_EQ(Movimentos(*c, 80074), 0);
    // The client's rollback takes the whole cancellation back.
    ASSERT_TRUE(c->Call(kConexao, "RollbackTransacao", Json::array()).result.get<bool>());
    EXPECT_EQ(Movimentos(*c, 80074), 1);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8010, "QTD_CONTABIL"), 10);
}

// For this automaker the cancellation leaves the branch's stock alone: it stays at 10 instead of
// growing to 14.4. What is released is the order line that the sale had served.
TEST_F(AutoGiroTest, ACumminsBranchLeavesTheStockAndFreesItsOrderLine) {
    auto c = Sessao();
    Venda(*c, 80075, 8016);
    // A fraction on purpose: 4.4 units sold against an order line with 4 units attended. The
    // attended quantity must end at 0 and not at 4 - 4.4 = -0.4.
    Dml(*c, "update FAT_MOVIMENTO_ITEM set QUANTIDADE = 4.4 where NUMERO_NOTA_FISCAL = 80075");
    Dml(*c,
        "insert into CUM_PARTNET (EMPRESA, REVENDA, PEDIDO, SEQUENCIA, ITEM_ESTOQUE_CUMMINS, QUANTIDADE_BO, "
        "QTD_ATENDIDA, QTD_SELECAO, SITUACAO_ITEM, NUMERO_NOTA_SAIDA, SERIE_NOTA_SAIDA, TIPO_TRANSACAO_SAIDA, "
        "CONTADOR_SAIDA) values (1, 1, 31, 1, 8016, 0, 4, 0, 'A', 80075, 'R', 'V01', 0)");
    EXPECT_TRUE(Cancela(*c, 80075, "10/12/2026", "CUMI").get<bool>());
    EXPECT_DOUBLE_EQ(Revenda(*c, 8016, "QTD_CONTABIL"), 10);
    EXPECT_DOUBLE_EQ(Num(*c, "select QTD_ATENDIDA from CUM_PARTNET where PEDIDO = 31"), 0);
    EXPECT_EQ(Txt(*c, "select SITUACAO_ITEM from CUM_PARTNET where PEDIDO = 31"), "S");
    // Released means situation S and no invoice number; the line itself stays in the table with
    // its order number 31.
    EXPECT_EQ(Num(*c, "select count(*) from CUM_PARTNET where PEDIDO = 31 and NUMERO_NOTA_SAIDA is null"), 1);
    EXPECT_EQ(Movimentos(*c, 80075), 0);
}

TEST_F(PendenciasTest, CumminsProcessInvoicesAreFoundByNumberWhateverTheirSeries) {
    auto c = Sessao();
    // Series 'Z9' and counter 3 are unusual values that the call below does not pass, so finding
    // this invoice shows that neither takes part in the search.
    Dml(*c,
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, PROCESSO_CUMMINS) values (1, 1, 80091, 'Z9', 'V01', 3, 'C')");
    Dml(*c,
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, PROCESSO_CUMMINS) values (1, 1, 80092, '1', 'V01', 0, 'N')");
    // One hit and three misses: the right number in another branch, an invoice whose process mark
    // is 'N', and a number that does not exist. Company, branch and number are passed as text.
    for (auto [rev, nota, esperado] :
         {std::tuple{"1", "80091", true}, {"2", "80091", false}, {"1", "80092", false}, {"1", "80093", false}})
        EXPECT_EQ(c->Call(kPeca, "VerificaSeNotaCumpas", {"1", rev, nota}).result.get<bool>(), esperado) << nota;
}

TEST_F(PendenciasTest, ASaleReleasesOnlyTheCommittedNegotiationsOfItsAttendance) {
    auto c = Sessao();
    // (item, negotiation before, committed line of the attendance, sold ->
    //  negotiation after)
    const std::vector<std::tuple<int, double, bool, double, double>> casos{
        {8021, 5, true, 3, 2}, {8022, 5, true, 5, 0}, {8023, 5, true, 7, 0}, {8024, 5, false, 3, 5}};
    for (const auto& [item, antes, comprometido, vendido, depois] : casos) {
        Item(*c, item);
        Dml(*c, fmt::format("update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = {} where ITEM_ESTOQUE = {}", antes, item));
        // The uncommitted case gets no counter line at all, so its negotiation belongs to somebody
        // else and the sale must not use it up.
        if (comprometido) Balcao(*c, 80101, item, 1, antes, antes, "S", "N");
        NoModulo(*c, [&](dms::TdmPecaServer& m) {
            // Turns the entry run into a sale: type "S", with the contact and its origin "P" from
            // the counter. The step finds the committed lines through this contact.
            Postagem p = Entrada();
            p.Tipo = "S";
            p.Contato = 80101;
            p.OrigemContato = "P";
            m.LiberaNegociacaoAtendimento(p, item, vendido);
            return 0;
        });
        EXPECT_DOUBLE_EQ(Revenda(*c, item, "QTD_NEGOCIACAO"), depois) << item;
    }
}

TEST_F(PendenciasTest, AnInvoicedCounterSaleFinishesTheAttendanceWithItsFollowUpAction) {
    auto c = Sessao();
    // (contact, PECA_MAIS_DE_UMA_TRIBUTACAO -> counter lines left)
    for (auto [contato, parametro, linhas] : {std::tuple{80111, "S", 1}, {80112, "N", 0}}) {
        // The branch has a single parameter row, so the second round overwrites the "S" of the
        // first with "N". A plain insert would add a second row or fail.
        Dml(*c, fmt::format("update or insert into PEC_PARAMETRO (EMPRESA, REVENDA, PECA_MAIS_DE_UMA_TRIBUTACAO) "
                            "values (1, 1, '{}') matching (EMPRESA, REVENDA)",
                            parametro));
        Contato(*c, contato, "2026-12-01", "P", "A", 4);
        // The contact form 2 and user 4 from the line above are there to be found again in the
        // follow-up action, which takes both from the contact.
        Dml(*c, fmt::format("update CAC_CONTATO set FORMA_CONTATO = 2 where CONTATO = {}", contato));
        Dml(*c,
            fmt::format("insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, ORIGEM, SITUACAO) values (1, 1, {}, "
                        "'P', 1)",
                        contato));
        Balcao(*c, contato, 8025, 1, 1);
        NoModulo(*c, [&](dms::TdmPecaServer& m) {
            Postagem p = Entrada();
            p.Contato = contato;
            // Reads the branch's parameters into the run first. The closing step depends on them:
            // with "S" the counter line stays, with "N" it is deleted.
            m.LeParametrosPendencias(p);
            m.FechaAtendimentoBalcao(p);
            return 0;
        });
        SCOPED_TRACE(contato);
        EXPECT_EQ(Num(*c, fmt::format("select count(*) from PEC_PECA_BALCAO where ATENDE_BALCAO = {}", contato)),
                  linhas);
        // Joins two columns into one text: F is the situation and R the result, so both are
        // checked with a single read.
        EXPECT_EQ(Txt(*c, fmt::format("select SITUACAO || RESULTADO from CAC_CONTATO where CONTATO = {}", contato)),
                  "FR");
        EXPECT_EQ(Txt(*c, fmt::format("select SITUACAO from OFI_ATENDIMENTO where CONTATO = {}", contato)), "9");
        // The contact had no action before, so the new one gets number 1. User 4 appears as the
        // one who acts and as the one it is passed to.
        EXPECT_EQ(Num(*c, fmt::format("select count(*) from CAC_PROVIDENCIA where CONTATO = {} and PROVIDENCIA = 1 and "
                                      "USUARIO = 4 and USUARIO_ENCAMINHADO = 4 and FORMA_CONTATO = 2 and "
                                      "DES_PROVIDENCIA = 'VENDA EXECUTADA' and TIPO_PROVIDENCIA = 'F'",
                                      contato)),
                  1);
    }
}

TEST_F(PendenciasTest, APurchaseSetsTheAutomaticPriceAndTheLastPurchase) {
    auto c = Sessao();
    // The group supplies the rule: automatic price on, 30 percent profit. The item's own
    // percentage is set to 0 below, so the group's 30 is the one that applies.
    Dml(*c,
        "insert into PEC_GRUPO (MARCA, GRUPO, EMPRESA, PRECO_AUTOMATICO, CALCULO_PRECO_AUTOMATICO, PCT_LUCRO, "
        "PRECO_REVENDA) values ('TSTJ', 77, 1, 'S', 'L', 30, 'S')");
    Item(*c, 8040);
    Dml(*c,
        "update PEC_ITEM_ESTOQUE set GRUPO = 77, MARCA = 'TSTJ', PCT_LUCRO_ITEM = 0, PRECO_PUBLICO_ATUAL = 9 where "
        "ITEM_ESTOQUE = 8040");
    // Posts one purchase line in three steps. The line is selected from RDB$DATABASE, Firebird's
    // one-row system table, so no invoice has to be stored, and the casts give the parameters the
    // types that the real columns would have.
    auto compra = [&](double q, double total, double desconto) {
        NoModulo(*c, [&](dms::TdmPecaServer& m) {
            Postagem p = Entrada();
            const dms::db::Row linha =
                *m.Db()
                     .Query(
                         "select cast(:Q as numeric(15,4)) as QUANTIDADE, cast(:T as numeric(15,2)) as "
                         "VAL_TOTAL_NOTA_ITEM, cast(:D as numeric(15,2)) as VAL_DESCONTO, 0 as VAL_CUSTO_MEDIO "
                         "from RDB$DATABASE",
                         {{"Q", q}, {"T", total}, {"D", desconto}})
                     .FirstRow();
            // The order counts: the parameters come first, then the line's values are worked out
            // into the run, and the price step uses both.
            m.LeParametrosPendencias(p);
            m.ValoresCompraLinha(p, linha);
            m.PrecoAutomaticoUltimaCompra(p, linha, 8040);
            return 0;
        });
    };
    // Branch 1 prices company-wide even when the group keeps branch prices.
    compra(10, 105, 5);
    // The discount lowers the cost: (105 - 5) / 10 = 10 per unit. With 30 percent on top the price
    // becomes 13, and the 9 it replaces moves to the previous price.
    EXPECT_DOUBLE_EQ(Revenda(*c, 8040, "QTD_ULT_COMPRA"), 10);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8040, "CUS_ULT_COMPRA"), 10);
    EXPECT_DOUBLE_EQ(Num(*c, "select PRECO_PUBLICO_ATUAL from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = 8040"), 13);
    EXPECT_DOUBLE_EQ(Num(*c, "select PRECO_PUBLICO_ANTER from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = 8040"), 9);
    // 10 / 3 does not come out even, so the last cost is kept with two decimals, as 3.33.
    compra(3, 10, 0);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8040, "CUS_ULT_COMPRA"), 3.33);
    const double geral = Num(*c, "select PRECO_PUBLICO_ATUAL from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = 8040");
    // 3.33 * 1.3 is 4.329. The tolerance of 0.006 accepts both this value and 4.33, the same price
    // rounded to cents.
    EXPECT_NEAR(geral, 3.33 * 1.3, 0.006);

    // Branch 2 without price tables creates two with consecutive numbers.
    c->Call("TAplicacaoServer", "SetRevenda", {2});
    // Empties both table numbers of branch 2, so the purchase has to create the tables itself. The
    // run built by Entrada still says branch 1; it is the branch set in the session that leads the
    // price step here.
    Dml(*c,
        "update or insert into PEC_PARAMETRO (EMPRESA, REVENDA, PRECO_PUBLICO_ATUAL, PRECO_A_VISTA) values (1, 2, "
        "null, null) matching (EMPRESA, REVENDA)");
    compra(10, 105, 5);
    const double publico = Num(*c, "select PRECO_PUBLICO_ATUAL from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
    const double aVista = Num(*c, "select PRECO_A_VISTA from PEC_PARAMETRO where EMPRESA = 1 and REVENDA = 2");
    // The two tables are numbered one after the other, the public price first. Their names end in
    // company and branch, 1.2.
    EXPECT_EQ(aVista, publico + 1);
    EXPECT_EQ(Txt(*c, fmt::format("select DESCRICAO from PEC_TABELA_PRECO where EMPRESA = 1 and TABELA = {}", publico)),
              "PRECO_PUBLICO_1.2");
    EXPECT_EQ(Txt(*c, fmt::format("select DESCRICAO from PEC_TABELA_PRECO where EMPRESA = 1 and TABELA = {}", aVista)),
              "PRECO_A_VISTA_1.2");
    // One row in each of the two tables, both with the 13 from a cost of 10 and 30 percent profit.
    EXPECT_EQ(Num(*c, "select count(*) from PEC_TABELA_PRECO_ITEM where ITEM_ESTOQUE = 8040 and PRECO = 13"), 2);
    // The company-wide price stays as the branch-1 purchase left it.
    EXPECT_DOUBLE_EQ(Num(*c, "select PRECO_PUBLICO_ATUAL from PEC_ITEM_ESTOQUE where ITEM_ESTOQUE = 8040"), geral);
    compra(5, 100, 0);  // the next purchase reuses the tables
    // 100 / 5 gives a cost of 20, and 30 percent more is 26. Both tables have to show the new
    // price.
    EXPECT_EQ(Num(*c, "select count(*) from PEC_TABELA_PRECO_ITEM where ITEM_ESTOQUE = 8040 and PRECO = 26"), 2);
    c->Call("TAplicacaoServer", "SetRevenda", {1});
}

TEST_F(PendenciasTest, TheCounterHistoryHoldsOneCopyOfTheLines) {
    auto c = Sessao();
    Balcao(*c, 80081, 8011, 1, 2);
    Balcao(*c, 80081, 8011, 2, 1);
    // The copy is made twice from the same two lines. A history that only added rows would end
    // with 4; the expected 2 mean that the earlier copy of the contact is replaced.
    for (int vez = 0; vez < 2; ++vez) c->Call(kPeca, "GuardaItensBalcao", {1, 1, 80081});
    EXPECT_EQ(Num(*c, "select count(*) from PEC_PECA_BALCAO_HISTORICO where CONTATO = 80081"), 2);
}

// ===========================================================================
// Steps of the invoice posting.

TEST_F(PendenciasTest, PurchaseOrderWriteOff) {
    auto c = Sessao();
    Item(*c, 8012);
    // (operation, received, ordered, written off before -> status, written
    //  off after, QTD_PEDIDA after from 4)
    const std::vector<std::tuple<std::string, double, double, double, std::string, double, double>> casos{
        {"N", 5, 5, 2, "3", 5, 4},  // 5 against 3 still open: received in full
        {"N", 2, 5, 2, "2", 4, 4},  // 2 against 3: partly received
        {"N", 3, 5, 2, "3", 5, 4},  // exactly what is open
        {"C", 2, 5, 5, "0", 0, 6},  // a cancelled entry reopens the line
    };
    int pedido = 600;
    for (const auto& [operacao, q, pedida, baixada, situacao, depois, qtdPedida] : casos) {
        ++pedido;
        SCOPED_TRACE(pedido);
        // Each case starts from 4 again, because the item is shared and the cancelled entry
        // changes this quantity.
        Dml(*c, "update PEC_ITEM_REVENDA set QTD_PEDIDA = 4 where ITEM_ESTOQUE = 8012");
        Dml(*c, fmt::format("insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA, "
                            "QTDE_BAIXADA, SITUACAO) values (1, 1, {}, 8012, {}, {}, '2')",
                            pedido, pedida, baixada));
        const double w = NoModulo(*c, [&](dms::TdmPecaServer& m) {
            Postagem p = Entrada(operacao);
            // The line names no branch for the order (REVENDA_PEDIDO is null), only its own branch
            // 1. The order line, which belongs to branch 1, has to be found all the same.
            const dms::db::Row linha =
                *m.Db()
                     .Query(
                         "select cast(:Pedido as integer) as PEDIDO, 1 as REVENDA, cast(null as integer) as "
                         "REVENDA_PEDIDO from RDB$DATABASE",
                         {{"Pedido", pedido}})
                     .FirstRow();
            m.BaixaPedidoCompra(p, linha, 8012, q, 0);
            return p.QtdBaixada;
        });
        // The run remembers what had been written off before this posting, 2 or 5 in the cases
        // above, and not the new amount.
        EXPECT_DOUBLE_EQ(w, baixada);
        const std::string onde = fmt::format(" from PEC_ITEM_PEDIDO where PEDIDO = {}", pedido);
        EXPECT_EQ(Txt(*c, "select SITUACAO" + onde), situacao);
        EXPECT_DOUBLE_EQ(Num(*c, "select QTDE_BAIXADA" + onde), depois);
        // An entry sets the write-off date and a cancelled one clears it, so a line without a date
        // is found only in the last case.
        EXPECT_EQ(Num(*c, "select count(*)" + onde + " and DTA_BAIXA is null"), operacao == "N" ? 0 : 1);
        EXPECT_DOUBLE_EQ(Revenda(*c, 8012, "QTD_PEDIDA"), qtdPedida);
    }
}

TEST_F(PendenciasTest, DeletingAnEntryReleasesWhatItHadCommittedToItsPendingParts) {
    auto c = Sessao();
    Dml(*c, "update OFI_PARAMETRO set ATUALIZAR_ITEM_PENDENTE = 'S' where EMPRESA = 1 and REVENDA = 1");
    Item(*c, 8050);
    // These 3 units are the ones that the counter line below has committed. The deletion has to
    // give back exactly them.
    Dml(*c, "update PEC_ITEM_REVENDA set QTD_NEGOCIACAO = 3 where ITEM_ESTOQUE = 8050");
    // A counter attendance waiting for 4 (partly arrived), its line commits 3 of 5.
    Contato(*c, 80501, "2026-12-01", "P");
    Pendente(*c, 8050, 80501, 4, "6", 901);
    Balcao(*c, 80501, 8050, 1, 5, 3, "S", "N");
    // A workshop request whose service order is closed: only status 8 goes back to 3.
    Item(*c, 8051);
    Contato(*c, 80502, "2026-12-01", "O");
    Dml(*c,
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, 951, 80502, "
        "'2')");
    // Status 8 belongs to a part that went back to stock because its order was closed. There is no
    // counter line and no commitment to release here, only the status to take back.
    Pendente(*c, 8051, 80502, 2, "8", 902, 951, 1, 1);
    NoModulo(*c, [&](dms::TdmPecaServer& m) {
        Postagem p = Entrada("E");
        m.LeParametrosPendencias(p);
        // Two invoice lines built without storing an invoice, one for each item and order. In a
        // union the first select names the columns, so the second one can do without names.
        const std::vector<dms::db::Row> linhas =
            m.Db()
                .Query(
                    "select 8050 as ITEM_ESTOQUE, 901 as PEDIDO, 1 as REVENDA_PEDIDO, 'N' as CONFERENCIA, "
                    "cast(10 as numeric(15,4)) as QUANTIDADE from RDB$DATABASE union all select 8051, 902, 1, "
                    "'N', 2 from RDB$DATABASE")
                .Rows();
        m.PreExclusaoPendencias(p, linhas);
        return 0;
    });
    EXPECT_DOUBLE_EQ(Num(*c, "select QTDE_COMPROMETIDA from PEC_PECA_BALCAO where ATENDE_BALCAO = 80501"), 0);
    EXPECT_EQ(Txt(*c, "select COMPROMETIDO from PEC_PECA_BALCAO where ATENDE_BALCAO = 80501"), "N");
    // The entry had 10 units, but only the 3 committed ones are released: 3 - 3 = 0. Taking off
    // the invoiced quantity would give -7.
    EXPECT_DOUBLE_EQ(Revenda(*c, 8050, "QTD_NEGOCIACAO"), 0);
    EXPECT_EQ(Status(*c, 8050, 80501), "3");
    // The row is open again: status 3 and no completion date, so a later entry for the order can
    // serve it once more.
    EXPECT_EQ(Num(*c, "select count(*) from OFI_PECA_PENDENTE where CONTATO = 80501 and DTA_CONCLUSAO is null"), 1);
    EXPECT_EQ(Status(*c, 8051, 80502), "3");
}

TEST_F(PendenciasTest, ReservedQuantitiesAreTheSumsOfTheOpenRecords) {
    auto c = Sessao();
    Item(*c, 8013);
    // Values that none of the sums below can produce. A routine that corrected the old numbers
    // instead of counting afresh would be noticed at once.
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_ORCADA = 99, QTD_ALOCADA = 99, QTD_NEGOCIACAO = 99, "
        "QTD_NEGOCIACAO_BOUTIQUE = 99 where ITEM_ESTOQUE = 8013");
    // Requests: 2 (allocated, open), 3 (waiting), 7 (another situation) and 5
    // of a recall warranty request that does not count.
    for (auto [contato, sol, situacao, aloc, recall] : {std::tuple{80131, 1, 2, 2.0, "N"},
                                                        {80132, 1, 4, 3.0, "N"},
                                                        {80133, 1, 3, 7.0, "N"},
                                                        {80134, 1, 2, 5.0, "S"}}) {
        // Each contact has a request of its own, because the recall mark sits on the request and
        // not on the part line. The 5 units of the marked one are left out for that reason alone.
        Dml(*c, fmt::format("insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS, "
                            "GAR_RECALL_FCA) values (1, 1, {}, {}, 'E', '{}')",
                            contato, sol, recall));
        Dml(*c,
            fmt::format("insert into OFI_PECA_SOLICITADA (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                        "NRO_LANCAMENTO, ITEM_ESTOQUE, QUANTIDADE, QTD_ALOCADA, SITUACAO) values (1, 1, {}, {}, {}, "
                        "1, 8013, {}, {}, {})",
                        contato, sol, sol, aloc, aloc, situacao));
    }
    // Reserved service-order lines: 4 of another contact counts; 6 of the
    // invoice's own contact and order of the same service kind does not; 1
    // of its own order but another kind counts.
    Dml(*c,
        "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS) values (1, 1, 80135, 2, "
        "'I')");
    for (auto [os, lanc, contato, sol, qtd] :
         {std::tuple{861, 1, 80131, 1, 4.0}, {862, 1, 80135, 1, 6.0}, {862, 2, 80135, 2, 1.0}}) {
        // The service kind of a line is found through its request. Request 1 of contact 80135 does
        // not exist yet, while the other two were inserted before, so it is added just ahead of
        // the line that needs it.
        if (contato == 80135 && sol == 1)
            Dml(*c,
                "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, TIPO_SERVICO_OS) values "
                "(1, 1, 80135, 1, 'E')");
        Dml(*c, fmt::format("insert into OFI_PECA_OS (EMPRESA, REVENDA, NRO_OS, NRO_LANCAMENTO, CONTATO, "
                            "NRO_SOLICITACAO, ITEM_ESTOQUE, QUANTIDADE, SITUACAO, TIPO_LANCAMENTO) values (1, 1, {}, "
                            "{}, {}, {}, 8013, {}, 'R', 1)",
                            os, lanc, contato, sol, qtd));
    }
    // Counter lines: committed 2 (counter) and 1 (boutique) of others, 3 of
    // the invoice's contact (released), 4 not committed.
    Balcao(*c, 80136, 8013, 1, 2, 2, "S", "N");
    Balcao(*c, 80137, 8013, 1, 1, 1, "S", "S");
    Balcao(*c, 80135, 8013, 1, 3, 3, "S", "N");
    // Holds a committed quantity of 4 but carries the mark "N", so it must not be counted.
    Balcao(*c, 80138, 8013, 1, 4, 4, "N", "N");
    NoModulo(*c, [&](dms::TdmPecaServer& m) {
        Postagem p = Entrada();
        // Contact, service order and kind describe what the invoice itself settles. The 6 units of
        // order 862 match all three and stop being reserved, while its 1 unit of kind "I" goes on
        // counting.
        p.Contato = 80135;
        p.NroOS = 862;
        p.TipoOS = "E";
        m.RecalculaQuantidadesReservadas(p, 8013);
        return 0;
    });
    EXPECT_DOUBLE_EQ(Revenda(*c, 8013, "QTD_ORCADA"), 5);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8013, "QTD_ALOCADA"), 5);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8013, "QTD_NEGOCIACAO"), 2);
    EXPECT_DOUBLE_EQ(Revenda(*c, 8013, "QTD_NEGOCIACAO_BOUTIQUE"), 1);
    // The invoice's own counter line is not merely skipped in the sum: its 3 committed units are
    // set to 0 in the line too.
    EXPECT_DOUBLE_EQ(Num(*c, "select QTDE_COMPROMETIDA from PEC_PECA_BALCAO where ATENDE_BALCAO = 80135"), 0);
}

// ===========================================================================
// Pending parts received and arrival notices.

class ChegadaTest : public PendenciasTest {
protected:
    // Writes one invoice line under the key that Entrada describes: series '1', transaction 'E01',
    // counter 0. Recebe searches by the same values, so the two have to be changed together.
    static void Linha(Client& c, int nota, int ordem, int item, double qtd, int pedido) {
        Dml(c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                           "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, PEDIDO, REVENDA_PEDIDO, "
                           "CONFERENCIA) values (1, 1, {}, '1', 'E01', 0, {}, {}, {}, {}, 1, 'N')",
                           nota, ordem, item, qtd, pedido));
    }
    // Hands the stored lines of the invoice to PendenciasRecebidas one after the other, with the
    // same run p, so that anything the run collects carries over from line to line. The run's
    // invoice number is overwritten with nota.
    static void Recebe(Client& c, int nota, int item, Postagem& p) {
        NoModulo(c, [&](dms::TdmPecaServer& m) {
            p.NotaFiscal = nota;
            for (const dms::db::Row& linha :
                 m.Db()
                     .Query("select * from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 and "
                            "NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = '1' and TIPO_TRANSACAO = 'E01' and "
                            "CONTADOR = 0 order by ITEM_ESTOQUE, PEDIDO",
                            {{"Nota", nota}})
                     .Rows())
                m.PendenciasRecebidas(p, linha, item);
            return 0;
        });
    }
};

TEST_F(ChegadaTest, TenUnitsServeTheTwoOldestContactsAndPartlyTheThird) {
    auto c = Sessao();
    Item(*c, 8014);
    Dml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (801401, 'CLIENTE AVISO')");
    // Written in the order third, first, second, so neither the order of insertion nor the contact
    // number can pass for the order of the dates without being the right one at the first row.
    for (auto [contato, dia, usuario] :
         {std::tuple{80143, "2026-12-03", 3}, {80141, "2026-12-01", 1}, {80142, "2026-12-02", 2}}) {
        Contato(*c, contato, dia, "P", "A", usuario);
        Dml(*c, fmt::format("update CAC_CONTATO set CLIENTE = 801401 where CONTATO = {}", contato));
        Pendente(*c, 8014, contato, 4, "0", 701);
    }
    // Ten units for three rows of 4: the contacts of 1 and 2 December get 4 each, and the last one
    // gets the remaining 2. That gives status 5 twice and status 6 once.
    Linha(*c, 9101, 1, 8014, 10, 701);
    Postagem p = Entrada();
    Recebe(*c, 9101, 8014, p);
    EXPECT_EQ(Status(*c, 8014, 80141), "5");
    EXPECT_EQ(Status(*c, 8014, 80142), "5");
    EXPECT_EQ(Status(*c, 8014, 80143), "6");
    // Counts unread notices, situation 'N', from user 1, who is the invoice's user in Entrada, to
    // the user who opened the contact.
    auto mensagens = [&](int usuario, const std::string& assunto) {
        return Num(*c, fmt::format("select count(*) from GER_MENSAGEM where USUARIO_ORIGEM = 1 and USUARIO_DESTINO = "
                                   "{} and ASSUNTO = '{}' and SITUACAO = 'N'",
                                   usuario, assunto));
    };
    EXPECT_EQ(mensagens(1, "CHEGADA DE ITEM PENDENTE EMP/REV: 1/1"), 1);
    EXPECT_EQ(mensagens(2, "CHEGADA DE ITEM PENDENTE EMP/REV: 1/1"), 1);
    EXPECT_EQ(mensagens(3, "CHEGADA PARCIAL DE ITEM PENDENTE EMP/REV: 1/1"), 1);
    // The text joins data from several tables: public code and name of the part, order, contact,
    // company and branch, and the customer's name, which is why the contacts were given a customer
    // above.
    EXPECT_EQ(Txt(*c,
                  "select MENSAGEM from GER_MENSAGEM where USUARIO_DESTINO = 3 and ASSUNTO starting with "
                  "'CHEGADA PARCIAL'"),
              "ITEM [P8014 - PECA 8014] DO PEDIDO [701] PENDENTE CONFORME CONTATO [80143] EMP/REV [1/1] CLIENTE "
              "[CLIENTE AVISO] DEU ENTRADA PARCIAL NO ESTOQUE.");
    // Every notice lies before the processing moment.
    EXPECT_EQ(Num(*c,
                  "select count(*) from GER_MENSAGEM where USUARIO_ORIGEM = 1 and ASSUNTO like 'CHEGADA%' and "
                  "DTA_MENSAGEM >= '2026-12-15 10:00:00'"),
              0);
}

TEST_F(ChegadaTest, TwoNoticesForTheSamePairAtTheSameMomentNeverFailThePosting) {
    auto c = Sessao();
    Item(*c, 8015);
    // The users' notices are unique by moment, and another writer takes the
    // moment between the look for a free second and the insert.
    Ddl(*c, "create unique index UQ_TESTE_MENSAGEM on GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO)");
    // Lets the trigger strike just once. Firebird does not take a sequence back when a statement
    // fails, so the second try sees 2 and passes.
    Ddl(*c, "create sequence SQ_TESTE_MENSAGEM");
    // Just before the first arrival notice goes in, this puts another row with the same moment and
    // users in its place, so the notice breaks the unique index. The row's subject does not start
    // with 'CHEGADA', so it does not set the trigger off again.
    Ddl(*c,
        "create trigger TR_TESTE_MENSAGEM for GER_MENSAGEM before insert as begin "
        "if (new.ASSUNTO starting with 'CHEGADA' and gen_id(SQ_TESTE_MENSAGEM, 1) = 1) then "
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, SITUACAO) values "
        "(new.DTA_MENSAGEM, new.USUARIO_ORIGEM, new.USUARIO_DESTINO, 'OUTRA SESSAO', 'N'); end");
    Contato(*c, 80151, "2026-12-01", "P", "A", 5);
    Pendente(*c, 8015, 80151, 2, "0", 702);
    // A notice already there at the first free second.
    Dml(*c,
        "insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, SITUACAO) values "
        "('2026-12-15 09:59:59', 1, 5, 'ANTERIOR', 'N')");
    Linha(*c, 9102, 1, 8015, 2, 702);
    Postagem p = Entrada();
    // The search goes backwards from 10:00:00: 09:59:59 is taken by the row above, the insert at
    // 09:59:58 fails because of the trigger, and the notice ends at 09:59:57. None of this may
    // reach the posting as an exception.
    EXPECT_NO_THROW(Recebe(*c, 9102, 8015, p));
    EXPECT_EQ(Status(*c, 8015, 80151), "5");
    EXPECT_EQ(Num(*c,
                  "select count(*) from GER_MENSAGEM where USUARIO_DESTINO = 5 and ASSUNTO = "
                  "'CHEGADA DE ITEM PENDENTE EMP/REV: 1/1' and DTA_MENSAGEM = '2026-12-15 09:59:57'"),
              1);
    // Trigger and index would change the outcome of other notices, which may well share a moment,
    // so both go before the next test.
    Ddl(*c, "drop trigger TR_TESTE_MENSAGEM");
    Ddl(*c, "drop index UQ_TESTE_MENSAGEM");
}

TEST_F(ChegadaTest, AnArrivalNoticeOpensTheCustomersSMSContactWhenTheBranchSendsSMS) {
    auto c = Sessao();
    Item(*c, 8016);
    Dml(*c,
        "update or insert into FAT_CLIENTE (CLIENTE, NOME, ACEITA_SMS, PAIS_CELULAR, DDD_CELULAR, CELULAR) values "
        "(801601, 'CLIENTE SMS', 'S', 55, 11, 987650000) matching (CLIENTE)");
    // The text of the SMS. Its number, 8016, is entered in the branch's parameters below, and that
    // is how the notice finds it.
    Dml(*c, "insert into CAC_TEXTO_CARTA (EMPRESA, TEXTO_CARTA, TEXTO) values (1, 8016, 'Sua peca chegou')");
    // Two switches have to be on, the one for SMS in general and the one for requested parts, and
    // the customer has to accept SMS too, which the row above says.
    Dml(*c,
        "update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'S', SMS_PECA_REQ = 'S', SMS_PECA_REQ_CARTA = 8016 "
        "where EMPRESA = 1 and REVENDA = 1");
    Contato(*c, 80161, "2026-12-01", "P", "A", 1);
    Dml(*c, "update CAC_CONTATO set CLIENTE = 801601 where CONTATO = 80161");
    Pendente(*c, 8016, 80161, 2, "0", 703);
    Linha(*c, 9103, 1, 8016, 2, 703);
    Postagem p = Entrada();
    Recebe(*c, 9103, 8016, p);
    // Switched off before the checks, so the tests after this one run without SMS whatever these
    // checks find.
    Dml(*c, "update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'N', SMS_PECA_REQ = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(Status(*c, 8016, 80161), "5");
    // The SMS is a second contact of the same customer, so the original one is excluded. The
    // columns are joined into one text: the letter's wording, the SMS type P and the three parts
    // of the mobile number as the customer's row holds them.
    EXPECT_EQ(Txt(*c,
                  "select DES_CONTATO || '|' || TIPO_SMS || '|' || PAIS_CELULAR_SMS || '|' || DDD_CELULAR_SMS || "
                  "'|' || CELULAR_SMS from CAC_CONTATO where CLIENTE = 801601 and CONTATO <> 80161"),
              "Sua peca chegou|P|55|11|987650000");
}

}  // namespace
