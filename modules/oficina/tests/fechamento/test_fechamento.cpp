// Closing an order without an invoice and the approval requests of the
// closing and of internal debits, over loopback TCP against a fresh embedded
// demo database.
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/oficina_server.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"
#include "pacote_teste.h"

namespace {

using dms::TdmOficinaServer;
using dms::client::Client;
using Json = nlohmann::json;

// Drives the closing and approval calls of the workshop server through real client sessions, then
// checks the effect by reading tables back with SQL over the same connection. One database, filled
// from the fixture, serves all tests of the suite. The two closings that succeed run inside a
// transaction and roll it back, so the fixture rows stay as loaded. The approval tests leave their
// rows behind and therefore keep to numbers of their own: orders 6160 and 6161, budget 88, and
// orders from 6170 up. A new test that files approvals needs numbers outside these.
constexpr const char* kOficina = "TdmOficinaServer";
constexpr const char* kConexao = "TdmConexaoServer";

// Order 6150 (contact 6150): internal and revision work open, external work
// at the front cash desk (8), the Scania contract type 1 and the deductible
// open; requests 7 and 8 (cancelled), a budget, one providence already;
// pending parts untouched ("0") and taken up ("1"); the reception paid by a
// title without contract and, later, by one of revision contract 77 (the
// customer's and the car's), contract 78 of another customer.
// Order 6151 (contact 6151): Scania contract work waiting at the front cash
// desk. Order 6152 has no contact.
const std::vector<std::string> kFixture{
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, USUARIO_ABRIU, FORMA_CONTATO, CLIENTE, CHASSI) "
    "values (1, 1, 6150, 'A', 7, 2, 615000, 'CH6150')",
    "insert into CAC_PROVIDENCIA (EMPRESA, REVENDA, CONTATO, PROVIDENCIA, DES_PROVIDENCIA) values (1, 1, 6150, 1, "
    "'ABERTURA')",
    "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, CLIENTE_FATURAMENTO, SITUACAO, CHASSI) values (1, 1, "
    "6150, 615000, 1, 'CH6150')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS, SITUACAO) "
    "values (1, 1, 6150, 1, 1, 'I', 7)",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS, SITUACAO) "
    "values (1, 1, 6150, 2, 2, 'E', 8)",
    "insert into OFI_ORCAMENTO (EMPRESA, REVENDA, CONTATO, NRO_ORCAMENTO, SITUACAO) values (1, 1, 6150, 1, 1)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, SERVICO_INTERNO, "
    "SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA, SITUACAO_FRANQUIA) values (1, 1, 6150, 6150, '1', 8, 1, "
    "0, 1, 1, 1)",
    "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_OS, STATUS_PROVIDENCIA) "
    "values (1, 1, 1, 6150, 1, 6150, '0')",
    "insert into OFI_PECA_PENDENTE (EMPRESA, REVENDA, ITEM_ESTOQUE, CONTATO, CONTADOR, NRO_OS, STATUS_PROVIDENCIA) "
    "values (1, 1, 2, 6150, 1, 6150, '1')",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 61501, '1', 615000, "
    "'DP')",
    "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, CONTRATO_REVISAO) values (1, 1, "
    "61502, '1', 615000, 'DP', 77)",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, TITULO, DUPLICATA) values (1, 1, 6150, 1, "
    "61501, '1')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, TITULO, DUPLICATA) values (1, 1, 6150, 2, "
    "61502, '1')",
    "insert into OFI_CONTRATO_REVISAO (EMPRESA, REVENDA, CONTRATO, CHASSI, CLIENTE, STATUS) values (1, 1, 77, "
    "'CH6150', 615000, 'AB')",
    "insert into OFI_CONTRATO_REVISAO (EMPRESA, REVENDA, CONTRATO, CHASSI, CLIENTE, STATUS) values (1, 1, 78, "
    "'CH6150', 999, 'AB')",
    // Scania
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, SCA_CONTRATO_MANUTENCAO) values (1, 1, 77, "
    "'C', 'S')",
    "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO) values (1, 1, 6151, 'A')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS, SITUACAO, "
    "PEND_FRENTE_CAIXA, TIPO_SERVICO) values (1, 1, 6151, 1, 1, 'C', 7, 'S', '77')",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO, SERVICO_INTERNO, "
    "SERVICO_GARANTIA, SERVICO_REVISAO, SERVICO_PMS_SCANIA, SITUACAO_FRANQUIA) values (1, 1, 6151, 6151, '1', 1, 0, "
    "0, 0, 1, 0)",
    "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS, SERVICO_EXTERNO) values (1, 1, "
    "6152, 0, '1', 1)",
    // Approvals: external and internal closings and internal debits need
    // one, revision closings do not; department 40 of branch 1 is approved
    // by users 501 and 502.
    "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, AUTORIZAR_ENCERRAR_OS_EXT, AUTORIZAR_ENCERRAR_OS_INT, "
    "AUTORIZAR_ENCERRAR_OS_REV, UTILIZA_APROV_DEBITO_INTERNO) values (1, 1, 'S', 'S', 'N', 'S') matching (EMPRESA, "
    "REVENDA)",
    "insert into OFI_DEPARTAMENTO_USUARIO_APROV (EMPRESA, REVENDA, DEPARTAMENTO, USUARIO) values (1, 1, 40, 501)",
    "insert into OFI_DEPARTAMENTO_USUARIO_APROV (EMPRESA, REVENDA, DEPARTAMENTO, USUARIO) values (1, 1, 40, 502)",
};

class FechamentoTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest calls this once, before the first test of the class, so changes that a test
    // leaves in place are seen by the tests after it. It hides the base function of the same name
    // and passes it the loader for the fixture rows.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // A session of company 1, branch 1 processing 15/12/2026 (with a time of
    // day, which the dates leave out).
    std::unique_ptr<Client> Oficina(const std::string& marca = "VW") {
        // The modules a session may call are named when it opens; the approval and closing helpers
        // below all go to kOficina. TAplicacaoServer and TdmConexaoServer are called without being
        // listed here.
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        // The client has no part in setting the date and the brand: the server runs in this same
        // process, so the module object behind the session is fetched and changed directly.
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c->SessionId(), kOficina);
        EXPECT_NE(m, nullptr);
        // ASSERT_NE would not compile here, because GoogleTest's fatal assertions return without a
        // value and this function returns the client. The failure is recorded above, and this
        // check keeps a null pointer from being used.
        if (m)
            InSession(c->SessionId(), [&] {
                // A fraction of 0.6 of a day is 14:24. The closing test expects DTA_FECHAMENTO at
                // 00:00:00, which a date without a time part could not tell apart from one whose
                // time was dropped.
                m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 15) + 0.6);
                m->Aplicacao->SetMarca(marca);
            });
        return c;
    }
    // The conversion throws when the value is not a string, and a null result is not one. Queries
    // passed here therefore wrap nullable columns in coalesce, since in SQL one null operand makes
    // a whole || chain null.
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }
    static int Int(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLInteger", {sql}).result.get<int>();
    }
    static bool Fecha(Client& c, int nroOS) {
        return c.Call(kOficina, "FechamentoOS", {nullptr, 1, 1, nroOS}).result.get<bool>();
    }
    struct Resposta {
        bool ok;
        std::string mensagem;
    };
    // Asks for approval on behalf of department 40, the one the fixture gives approvers to. The
    // requester is the argument usuario, not the user of the session, so one session can play both
    // a plain requester (900) and an approver (501).
    static Resposta AprovaFechamento(Client& c, int nroOS, int usuario, const std::string& tipo, double valor) {
        const auto r = c.Call(kOficina, "DefiniAprovacaoFechamentoOS",
                              {1, 1, nroOS, 40, usuario, tipo, valor, nullptr, 1, "inalterada"});
        // Position 9, counted from zero, is the message argument as it comes back from the call.
        // It goes in as "inalterada", so finding that word again shows the server wrote no
        // message.
        return {r.result.get<bool>(), r.params[9].get<std::string>()};
    }
    static Resposta DebitoInterno(Client& c, int orcamento, int nroOS, int usuario, const std::string& tipo,
                                  const std::string& tipoAprovacao, double valor) {
        const auto r = c.Call(kOficina, "DefineAprovacaoDebitoInterno",
                              {1, 1, orcamento, nroOS, 40, usuario, tipo, tipoAprovacao, "Conserto do carro da loja",
                               valor, nullptr, 1, "inalterada"});
        // This call takes three more arguments than the closing one (the budget, the approval type
        // and the description), which moves the message from position 9 to 12. Adding or removing
        // an argument above means changing this index too.
        return {r.result.get<bool>(), r.params[12].get<std::string>()};
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test runs on with
    // the row unchanged, so look at this failure first when several are reported.
    static void Executa(Client& c, const std::string& sql) {
        ASSERT_EQ(c.Call(kConexao, "ExecutaDML", {sql, false}).result, true) << sql;
    }
};

// Ends in an open comparison, so the caller appends the order number. The text reads: order state,
// internal flag and end date, external flag and end date, revision flag and end date, warranty
// flag, Scania flag and end date, deductible, closing date, date of the closing time. A missing
// end date shows as "-". The last two have no coalesce, so the query suits only orders where both
// are filled; otherwise the whole text is null and Txt throws.
constexpr const char* kOrdem =
    "select SITUACAO_OS || '|' || SERVICO_INTERNO || '|' || coalesce(cast(DTA_FIM_INTERNO as varchar(10)), '-') || "
    "'|' || SERVICO_EXTERNO || '|' || coalesce(cast(DTA_FIM_EXTERNO as varchar(10)), '-') || '|' || SERVICO_REVISAO || "
    "'|' || coalesce(cast(DTA_FIM_REVISAO as varchar(10)), '-') || '|' || SERVICO_GARANTIA || '|' || "
    "SERVICO_PMS_SCANIA || '|' || coalesce(cast(DTA_FIM_PMS_SCANIA as varchar(10)), '-') || '|' || "
    "SITUACAO_FRANQUIA || '|' || cast(cast(DTA_ENCERRAMENTO as date) as varchar(10)) || '|' || "
    "cast(cast(DTA_HORA_ENCERRAMENTO as "
    "date) as varchar(10)) from OFI_ORDEM_SERVICO where EMPRESA = 1 and REVENDA = 1 and NRO_OS = ";

TEST_F(FechamentoTest, ClosingWithoutInvoiceClosesTheOpenTypesAndTheContact) {
    auto c = Oficina();
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    ASSERT_TRUE(Fecha(*c, 6150));
    // Open types close with the date; the front-cash-desk external type stays
    // 8; the Scania type is not touched outside that brand; the deductible
    // goes back to 0.
    EXPECT_EQ(Txt(*c, std::string(kOrdem) + "6150"), "9|9|2026-12-15|8|-|9|2026-12-15|0|1|-|0|2026-12-15|2026-12-15");
    // Request 1 goes from 7 to 9, while the cancelled request 2 keeps its 8. The inner select
    // fixes the order of the rows before list joins them.
    EXPECT_EQ(Txt(*c,
                  "select list(SITUACAO, ',') from (select SITUACAO from OFI_SOLICITACAO where CONTATO = 6150 "
                  "order by NRO_SOLICITACAO)"),
              "9,8");
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ORCAMENTO where CONTATO = 6150"), 9);
    EXPECT_EQ(Int(*c, "select SITUACAO from OFI_ATENDIMENTO where CONTATO = 6150"), 9);
    EXPECT_EQ(Txt(*c,
                  "select SITUACAO || '|' || NRO_OS || '|' || cast(DTA_FECHAMENTO as varchar(24)) from "
                  "CAC_CONTATO where CONTATO = 6150"),
              "F|6150|2026-12-15 00:00:00.0000");
    // The filter skips providence 1 from the fixture, so the text also proves that exactly one was
    // added, numbered 2. User 7 and contact form 2 are the values the fixture gave the contact
    // itself.
    EXPECT_EQ(Txt(*c,
                  "select PROVIDENCIA || '|' || USUARIO || '|' || FORMA_CONTATO || '|' || TIPO_PROVIDENCIA || '|' "
                  "|| SUB_TIPO_PROVIDENCIA || '|' || cast(cast(DTA_PROVIDENCIA as date) as varchar(10)) || '|' || "
                  "DES_PROVIDENCIA || '|' || ATIVO_PASSIVO || '|' || USUARIO_ENCAMINHADO from CAC_PROVIDENCIA "
                  "where CONTATO = 6150 and PROVIDENCIA > 1"),
              "2|7|2|F|R|2026-12-15|VENDA OFICINA|P|7");
    // Only the part still at "0" moves to "9"; the one already taken up keeps its "1".
    EXPECT_EQ(Txt(*c,
                  "select list(STATUS_PROVIDENCIA, ',') from (select STATUS_PROVIDENCIA from OFI_PECA_PENDENTE "
                  "where NRO_OS = 6150 order by ITEM_ESTOQUE)"),
              "9,1");
    // Contract 77 is finished: title 61502 of the reception names it, and its customer and chassis
    // match. Contract 78 has the same chassis but customer 999, and no title here names it, so it
    // stays open.
    EXPECT_EQ(Txt(*c,
                  "select list(STATUS, ',') from (select STATUS from OFI_CONTRATO_REVISAO where CONTRATO in (77, "
                  "78) order by CONTRATO)"),
              "FI,AB");
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
}

TEST_F(FechamentoTest, ClosingWithoutInvoiceNeedsTheOrderAndItsContact) {
    auto c = Oficina();
    EXPECT_FALSE(Fecha(*c, 9999));
    EXPECT_FALSE(Fecha(*c, 6152));
    // Packs two columns into one number: state 1 times 10 plus external flag 1 gives 11. Any
    // change to either by the refused closing would give another value.
    EXPECT_EQ(Int(*c,
                  "select cast(SITUACAO_OS as integer) * 10 + SERVICO_EXTERNO from OFI_ORDEM_SERVICO where "
                  "NRO_OS = 6152"),
              11);
}

TEST_F(FechamentoTest, ScaniaContractWorkAtTheCashDeskKeepsTheOrderPending) {
    auto c = Oficina("SCA");
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    ASSERT_TRUE(Fecha(*c, 6151));
    // Under this brand the Scania type closes with a date, unlike order 6150 under VW, where it
    // stays 1. The order state is 8 and not 9 because the contract request still waits at the cash
    // desk, yet both closing dates are filled.
    EXPECT_EQ(Txt(*c, std::string(kOrdem) + "6151"), "8|0|-|9|2026-12-15|0|-|0|9|2026-12-15|0|2026-12-15|2026-12-15");
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
}

TEST_F(FechamentoTest, ClosingApprovalFollowsTheLatestRequest) {
    auto c = Oficina();
    // Types without a demanded authorisation answer True and file nothing.
    for (const char* tipo : {"R", "X", ""}) {
        SCOPED_TRACE(tipo);
        const Resposta r = AprovaFechamento(*c, 6160, 900, tipo, 120);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.mensagem, "inalterada");
    }
    EXPECT_EQ(Int(*c, "select count(*) from OFI_APROVACAO where NRO_OS = 6160"), 0);
    // "C" names a parameter only for Scania.
    EXPECT_THROW(c->Call(kOficina, "DefiniAprovacaoFechamentoOS", {1, 1, 6160, 40, 900, "C", 1, nullptr, 1, ""}),
                 dms::client::ServerError);

    // Messages are counted as a difference, since the table may already hold some from the demo
    // data or from other tests.
    const int mensagensAntes = Int(*c, "select count(*) from GER_MENSAGEM");
    Resposta r = AprovaFechamento(*c, 6160, 900, "E", 120);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação de Aprovação enviada para aprovação.");
    EXPECT_EQ(Txt(*c,
                  "select NRO_OS || '|' || TIPO_SERVICO_OS || '|' || DEPARTAMENTO || '|' || VAL_SOLICITADO || '|' "
                  "|| USUARIO_SOLIC || '|' || REVENDA_DEBITO || '|' || coalesce(APROVADO, '-') || '|' || "
                  "coalesce(OBS_IDA, '-') || '|' || coalesce(NRO_ORCAMENTO, -1) from OFI_APROVACAO where NRO_OS = "
                  "6160"),
              "6160|E|40|120.00|900|1|-|-|-1");
    // Both approvers are told.
    EXPECT_EQ(Int(*c, "select count(*) from GER_MENSAGEM"), mensagensAntes + 2);
    // Relies on no earlier test having filed a closing request as user 900. The concurrent test
    // does so under the same subject and is declared after this one, which is GoogleTest's default
    // running order.
    EXPECT_EQ(Txt(*c,
                  "select list(USUARIO_DESTINO, ',') from (select USUARIO_DESTINO from GER_MENSAGEM where "
                  "USUARIO_ORIGEM = 900 and ASSUNTO = 'Solicitação de Aprovação de Ordem de Serviço' order by "
                  "USUARIO_DESTINO)"),
              "501,502");
    EXPECT_EQ(Txt(*c, "select first 1 MENSAGEM from GER_MENSAGEM where USUARIO_ORIGEM = 900"),
              "Empresa: 1\r\nRevenda: 1\r\nOrdem de Serviço : 6160\r\nDepartamento: 40\r\nValor solicitado : R$ "
              "120.00");

    // Pending, then approved for 100.00 while 120.00 is asked: a new request.
    r = AprovaFechamento(*c, 6160, 900, "E", 120);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação de Aprovação em Avaliação!");
    Executa(*c,
            "update OFI_APROVACAO set APROVADO = 'S', VAL_APROVADO = 100, OBS_VOLTA = 'até 100' where NRO_OS = "
            "6160");
    // The approved 100 does not cover the 120 asked, so a second request is filed and the first
    // stays as it was. The next update picks out the new one by its null APROVADO.
    r = AprovaFechamento(*c, 6160, 900, "E", 120);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação de Aprovação enviada para aprovação.");
    EXPECT_EQ(Int(*c, "select count(*) from OFI_APROVACAO where NRO_OS = 6160"), 2);
    // The latest approved for the value asked lets the closing go on.
    Executa(*c,
            "update OFI_APROVACAO set APROVADO = 'S', VAL_APROVADO = 120, OBS_VOLTA = 'ok' where NRO_OS = 6160 "
            "and APROVADO is null");
    r = AprovaFechamento(*c, 6160, 900, "E", 120);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação Aprovada!\r\nOBSERVAÇÃO: ok");
    // Refused: asked again.
    Executa(*c, "update OFI_APROVACAO set APROVADO = 'N' where NRO_OS = 6160");
    // The update before this marks both existing requests as refused, so the latest is refused too
    // and this call files the third.
    EXPECT_FALSE(AprovaFechamento(*c, 6160, 900, "E", 120).ok);
    EXPECT_EQ(Int(*c, "select count(*) from OFI_APROVACAO where NRO_OS = 6160"), 3);

    // A requester who approves the department files it approved at once.
    const int mensagens = Int(*c, "select count(*) from GER_MENSAGEM");
    r = AprovaFechamento(*c, 6161, 501, "I", 120);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação Aprovada. (Usuário Aprovador = Usuário Solicitante)");
    EXPECT_EQ(Txt(*c,
                  "select APROVADO || '|' || USUARIO_APROV || '|' || VAL_APROVADO || '|' || OBS_IDA || '|' || "
                  "iif(DATA_APROVACAO = DATA_SOLICITACAO, 'mesma', 'outra') from OFI_APROVACAO where NRO_OS = "
                  "6161"),
              "S|501|120.00|Solicitação Aprovada. (Usuário Aprovador = Usuário Solicitante)|mesma");
    EXPECT_EQ(Int(*c, "select count(*) from GER_MENSAGEM"), mensagens);
    // User 900 approves nothing, but passes because the latest request of order 6161 is already
    // approved for the same 120.
    EXPECT_TRUE(AprovaFechamento(*c, 6161, 900, "I", 120).ok);
}

TEST_F(FechamentoTest, InternalDebitAskAndCheck) {
    auto c = Oficina();
    // Not internal: nothing to approve.
    EXPECT_TRUE(DebitoInterno(*c, 88, 0, 900, "E", "A", 50).ok);

    // With approval type "C" the call only looks at the latest request. None exists yet for budget
    // 88, so it answers False and files nothing; the count of 1 in the first case below confirms
    // that.
    Resposta r = DebitoInterno(*c, 88, 0, 900, "I", "C", 50);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação de débito interno não enviada para aprovação.");

    r = DebitoInterno(*c, 88, 0, 900, "I", "A", 50.5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.mensagem, "Solicitação de Aprovação enviada para aprovação.");
    EXPECT_EQ(Txt(*c,
                  "select NRO_ORCAMENTO || '|' || NRO_OS || '|' || VAL_SOLICITADO || '|' || OBS_IDA || '|' || "
                  "coalesce(APROVADO, '-') from OFI_APROVACAO where NRO_ORCAMENTO = 88"),
              "88|0|50.50|Conserto do carro da loja|-");
    // A budget without order: the notice has no order line.
    EXPECT_EQ(Txt(*c,
                  "select first 1 MENSAGEM from GER_MENSAGEM where ASSUNTO = 'Solicitação de Aprovação Débito "
                  "Interno'"),
              "Empresa: 1\r\nRevenda: 1\r\nNro. Orçamento : 88\r\nRevenda Débito Interno: 1\r\nDepartamento Débito "
              "Interno: 40\r\nValor solicitado : R$ 50.50");

    struct Caso {
        const char* aprovado;  // set on the latest request ("" leaves it pending)
        const char* tipoAprovacao;
        bool ok;
        const char* mensagem;
        int pedidos;  // requests of the budget afterwards
    };
    // The cases run in order on one budget, each starting from what the one before left, so they
    // cannot be reordered. The pending request from above makes the count 1. Refusing it and
    // checking with "C" keeps 1, asking again with "A" files a second, and the "S" rows then
    // approve that second one. The loop sets APROVADO without VAL_APROVADO, and the approved cases
    // still expect True.
    const std::vector<Caso> casos{
        {"", "C", false, "Solicitação de Aprovação de débito interno em avaliação.", 1},
        {"", "A", false, "Solicitação de Aprovação em Avaliação!", 1},
        {"N", "C", false, "Solicitação de Aprovação de débito interno não aprovada.", 1},
        {"N", "A", false, "Solicitação de Aprovação enviada para aprovação.", 2},
        {"S", "C", true, "inalterada", 2},
        {"S", "A", true, "Solicitação de Aprovação de débito interno Aprovada.", 2},
        {"S", "Z", true, "inalterada", 2},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.aprovado) + caso.tipoAprovacao);
        // An empty aprovado has the terminator as its first character, so the update is skipped
        // and the request stays pending. Otherwise only the highest APROVACAO of the budget
        // changes, leaving older requests alone.
        if (*caso.aprovado)
            Executa(*c, std::string("update OFI_APROVACAO set APROVADO = '") + caso.aprovado +
                            "' where NRO_ORCAMENTO = 88 and APROVACAO = (select max(APROVACAO) from OFI_APROVACAO "
                            "where NRO_ORCAMENTO = 88)");
        r = DebitoInterno(*c, 88, 0, 900, "I", caso.tipoAprovacao, 50.5);
        EXPECT_EQ(r.ok, caso.ok);
        EXPECT_EQ(r.mensagem, caso.mensagem);
        EXPECT_EQ(Int(*c, "select count(*) from OFI_APROVACAO where NRO_ORCAMENTO = 88"), caso.pedidos);
    }
}

TEST_F(FechamentoTest, ConcurrentSessionsGetDistinctApprovalNumbers) {
    constexpr int kSessoes = 8;
    std::vector<std::unique_ptr<Client>> clientes;
    // Each thread gets a client of its own, opened here before any thread starts, so the threads
    // share no connection and the calls overlap on the server.
    for (int i = 0; i < kSessoes; ++i) clientes.push_back(Oficina());
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessoes; ++i)
        threads.emplace_back([&, i] {
            // Order numbers never meet: session 0 uses 6170 to 6172 and session 7 uses 6240 to
            // 6242. A repeated number would find a pending request and file nothing, spoiling the
            // count. The index i is copied because the loop goes on changing it; the rest is
            // captured by reference and outlives the threads thanks to the join.
            for (int k = 0; k < 3; ++k) AprovaFechamento(*clientes[i], 6170 + 10 * i + k, 900, "E", 10);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Int(*clientes[0], "select count(*) from OFI_APROVACAO where NRO_OS between 6170 and 6250"), 3 * kSessoes);
    // Compares over the whole table, so numbers drawn here must also differ from those of earlier
    // tests. A null number would fail as well, because count(distinct) leaves nulls out and
    // count(*) does not.
    EXPECT_EQ(Int(*clientes[0], "select count(distinct APROVACAO) from OFI_APROVACAO"),
              Int(*clientes[0], "select count(*) from OFI_APROVACAO"));
}

}  // namespace
