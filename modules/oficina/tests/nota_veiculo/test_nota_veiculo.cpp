// The vehicle entry and exit invoice of the workshop: issued at once with
// the branch's numbering, left open at the cash desk, created once per order
// and direction, and rolled back whole, contact included, when a write fails.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "kdt/dates.h"
#include "../../src/oficina_ct/oficina_ct_server.h"
#include "pacote_teste.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Used to open the module, to find its instance in the session and to address the call in Gera.
constexpr const char* kCT = "TdmOficinaCTServer";

// Receptions 6501 to 6505 of the demo car, each with its order.
std::vector<std::string> Recepcao(int contato) {
    // One number serves as both contact and order, so a test can look up its invoice through
    // NRO_OS_NFESV with the same number it passed to Gera.
    const std::string c = std::to_string(contato);
    return {
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values (1, 1, " + c +
            ", 'A', 12345678909)",
        "insert into OFI_ATENDIMENTO (EMPRESA, REVENDA, CONTATO, SITUACAO, DEPARTAMENTO, CHASSI, PLACA, MODELO) "
        "values (1, 1, " + c + ", 1, 30, '9BWZZZ377VT004251', 'DEM1A23', 'POLO-TSI')",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, SITUACAO_OS) values (1, 1, " + c + ", " +
            c + ", '1')",
    };
}

// Each test works on its own reception, because an order gets just one invoice per direction: 6501
// for the entry, 6502 for open mode, 6504 for entry then exit, 6505 for the customer from another
// state. Two tests share 6503, which works because both expect no invoice to remain.
class NotaVeiculoTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            // The matching clause makes this work whether or not the branch already has a
            // parameter row. Codes ending in E are for entry and S for exit, and the _FE columns
            // serve customers outside the state. Just the _FE transaction types are filled here;
            // the out-of-state test adds the rest. The shared customer's delivery state is
            // cleared, and its invoice is then expected to show SP, the state CT gives the branch.
            std::vector<std::string> sql{
                "update or insert into OFI_PARAMETRO (EMPRESA, REVENDA, TIPO_TRANSACAO_NFEV, TIPO_TRANSACAO_NFSV, "
                "TIPO_TRANSACAO_NFEV_FE, TIPO_TRANSACAO_NFSV_FE, CODIGO_CFOP_NFEV, CODIGO_CFOP_NFSV, "
                "CODIGO_TRIBUTACAO_NFEV, CODIGO_TRIBUTACAO_NFSV, COND_PAGTO_NFEV, COND_PAGTO_NFSV, "
                "GERA_NUMERACAO_NFOS, TIPO_CONTATO, SUB_TIPO_CONTATO, FORMA_CONTATO) values (1, 1, 'E51', 'S51', "
                "'E52', 'S52', '1915', '5916', '090', '041', 3, 4, 'S', 2, 5, 6) matching (EMPRESA, REVENDA)",
                "update FAT_CLIENTE set UF_ENTREGA = null where CLIENTE = 12345678909",
                // The payment of 666.66 is refused by the database.
                "create exception EX_TESTE_CONDICAO 'condição de pagamento recusada'",
                "create trigger TR_TESTE_CONDICAO for FAT_OPERACAO_CONDICAO before insert as begin if "
                "(new.VAL_OPERACAO_CONDICAO = 666.66) then exception EX_TESTE_CONDICAO; end",
            };
            // Runs after the parameters and the trigger are queued, and adds three rows per
            // reception: contact, attendance and order.
            for (int c : {6501, 6502, 6503, 6504, 6505})
                for (auto& s : Recepcao(c)) sql.push_back(s);
            // 6505's customer takes delivery in another state.
            sql.push_back("insert into FAT_CLIENTE (CLIENTE, UF_ENTREGA) values (6505, 'RJ')");
            // Recepcao gave this contact the shared customer, so the update must come after the
            // loop's inserts; run earlier it would match no row and 6505 would count as an
            // in-state customer.
            sql.push_back("update CAC_CONTATO set CLIENTE = 6505 where CONTATO = 6505");
            RunStatements(database, sql);
        });
    }

protected:
    // Opens the session and then sets its context directly on the module's Aplicacao object, in
    // process, not through calls over the wire. The expected rows repeat these values: user 7,
    // state SP and 16/12/2026. The fixed processing date keeps the invoice's date and the exit
    // text independent of the day the tests run.
    static std::unique_ptr<Client> CT() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kCT}});
        // Needs the session's id, and the module must already exist in it, so this can only follow
        // the Session call.
        InSession(c->SessionId(), [&] {
            auto* m = dms::oficina::teste::ModuloDaSessao<dms::TdmOficinaCTServer>(c->SessionId(), kCT);
            m->Aplicacao->SetEmpresa(1);
            m->Aplicacao->SetRevenda(1);
            m->Aplicacao->SetUsuario(7);
            m->Aplicacao->SetUFRevenda("SP");
            m->Aplicacao->SetDataProcessamento(kdt::EncodeDate(2026, 12, 16));
        });
        return c;
    }
    // The call's callback messages.
    static std::vector<std::string> Gera(Client& c, const std::string& es, const std::string& modo, int contato,
                                         double valor) {
        std::vector<std::string> mensagens;
        // The last argument marks the place of a callback, and the lambda receives what the server
        // sends through it, answering true each time. An empty result therefore means that the
        // call had nothing to report, which is how the tests recognise success.
        c.Call(kCT, "GeraNotaEntradaVeiculo", {es, modo, contato, valor, Json{{"$callback", "cb"}}},
               [&](const std::string&, const Json& v) {
                   mensagens.push_back(v.is_string() ? v.get<std::string>() : v.dump());
                   return Json(true);
               });
        return mensagens;
    }
    // Numbers and nulls are dumped as text, so every check can compare strings.
    static std::string Txt(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Joins the row counts of six tables into one text such as "3/3/3/3/9/3"; RDB$DATABASE is
    // Firebird's one-row system table. Comparing it before and after a call reveals added or
    // removed rows, but not changed ones, and OFI_FICHA_MOVIMENTO is not among the six.
    static std::string Contagens(Client& c) {
        return Txt(c, "select (select count(*) from FAT_MOVIMENTO_CAPA) || '/' || (select count(*) from "
                      "FAT_MOVIMENTO_DESC_LIVRE) || '/' || (select count(*) from FAT_OPERACAO) || '/' || (select "
                      "count(*) from GER_OPERACAO) || '/' || (select count(*) from CAC_CONTATO) || '/' || (select "
                      "count(*) from OFI_FORMA_PAGAMENTO) from RDB$DATABASE");
    }
};

TEST_F(NotaVeiculoTest, IssuedEntryInvoiceTakesTheBranchNumberAndIsCreatedOnce) {
    auto c = CT();
    EXPECT_TRUE(Gera(*c, "E", "R", 6501, 85000.55).empty());
    // The branch's number is the invoice's and the attendance's.
    const std::string numero = Txt(*c, "select NUMERACAO_NFOS from OFI_ATENDIMENTO where CONTATO = 6501");
    // GERA_NUMERACAO_NFOS is 'S' in the seed, so the number must come from the branch's numbering
    // and not from the order.
    EXPECT_NE(numero, "6501");
    // The header takes the whole value as VAL_OUTROS_ICMS, is already in status F, and carries the
    // state, user and date that CT set.
    EXPECT_EQ(Txt(*c,
                  "select C.NUMERO_NOTA_FISCAL || '|' || C.SERIE_NOTA_FISCAL || '|' || C.STATUS || '|' || "
                  "C.TOT_NOTA_FISCAL || '|' || C.VAL_OUTROS_ICMS || '|' || C.MODALIDADE || '|' || C.CANCELAR || "
                  "'|' || C.UF_CLIENTE || '|' || C.CLIENTE || '|' || C.DEPARTAMENTO || '|' || C.USUARIO || '|' || "
                  "cast(C.DTA_DOCUMENTO as varchar(10)) from FAT_MOVIMENTO_CAPA C where C.TIPO_TRANSACAO = 'E51'"),
              numero + "|2|F|85000.55|85000.55|V|C|SP|12345678909|30|7|2026-12-16");
    // The seeded tax code '090' reads back as 90. The description is put together from the
    // reception's model, chassis and plate and ends with the order number.
    EXPECT_EQ(Txt(*c,
                  "select DESCRICAO || '|' || CODFISCAL_OPERACAO || '|' || CODIGO_TRIBUTACAO || '|' || "
                  "VAL_TOTAL_NOTA_ITEM || '|' || VAL_OUTROS || '|' || NRO_OS_NFESV || '|' || CHASSI_OS_NFESV from "
                  "FAT_MOVIMENTO_DESC_LIVRE where TIPO_TRANSACAO = 'E51'"),
              "Modelo: POLO-TSI - Polo TSI Chassi: 9BWZZZ377VT004251 Placa: DEM1A23 Ref. O.S. Nro.: 6501|1915|90|"
              "85000.55|85000.55|6501|9BWZZZ377VT004251");
    // The workshop's own record links the same invoice number to the order, with EV marking an
    // entry; the exit test expects SV.
    EXPECT_EQ(Txt(*c,
                  "select NUMERO_NOTA_FISCAL || '|' || NRO_OS || '|' || TIPO_NF_OS || '|' || OBSERVACAO from "
                  "OFI_FICHA_MOVIMENTO where TIPO_TRANSACAO = 'E51'"),
              numero + "|6501|EV|Entrada do veículo na oficina.");
    // The contact that carries it, with the payment.
    EXPECT_EQ(Txt(*c,
                  "select K.SITUACAO || '|' || K.DES_CONTATO || '|' || K.TIPO_CONTATO || K.SUB_TIPO_CONTATO || "
                  "K.FORMA_CONTATO || '|' || K.USUARIO_ABRIU || '|' || K.ORIGEM || '|' || P.CONDICAO || '|' || "
                  "P.VALOR || '|' || P.PERCENTUAL from FAT_MOVIMENTO_CAPA C join CAC_CONTATO K on K.EMPRESA = "
                  "C.EMPRESA and K.REVENDA = C.REVENDA and K.CONTATO = C.CONTATO join OFI_FORMA_PAGAMENTO P on "
                  "P.EMPRESA = C.EMPRESA and P.REVENDA = C.REVENDA and P.CONTATO = C.CONTATO where "
                  "C.TIPO_TRANSACAO = 'E51'"),
              "F|ENTADA/SAÍDA VEÍCULOS OFICINA|256|7|E|3|85000.55|100.0000");
    // Again for the same order: nothing more.
    const std::string antes = Contagens(*c);
    // A repeated request is answered silently: no message, and no new row in the counted tables.
    EXPECT_TRUE(Gera(*c, "E", "R", 6501, 85000.55).empty());
    EXPECT_EQ(Contagens(*c), antes);
}

TEST_F(NotaVeiculoTest, IssuedExitInvoiceNamesTheEntryInvoice) {
    auto c = CT();
    // The entry has to come first, because the exit invoice's description quotes its number,
    // series and date.
    EXPECT_TRUE(Gera(*c, "E", "R", 6504, 500).empty());
    // Read between the two calls, so it holds the number the entry left on the attendance. The
    // exit invoice itself is expected under 6504, the order number.
    const std::string entrada = Txt(*c, "select NUMERACAO_NFOS from OFI_ATENDIMENTO where CONTATO = 6504");
    EXPECT_TRUE(Gera(*c, "S", "R", 6504, 500).empty());
    // Numbered by the order, with the exit codes and the entry invoice named.
    EXPECT_EQ(Txt(*c,
                  "select D.NUMERO_NOTA_FISCAL || '|' || D.DESCRICAO || '|' || D.CODFISCAL_OPERACAO || '|' || "
                  "D.CODIGO_TRIBUTACAO || '|' || F.TIPO_NF_OS || '|' || F.OBSERVACAO from FAT_MOVIMENTO_DESC_LIVRE D "
                  "join OFI_FICHA_MOVIMENTO F on F.NUMERO_NOTA_FISCAL = D.NUMERO_NOTA_FISCAL and F.TIPO_TRANSACAO = "
                  "D.TIPO_TRANSACAO where D.TIPO_TRANSACAO = 'S51' and D.NRO_OS_NFESV = 6504"),
              "6504|Modelo: POLO-TSI - Polo TSI Chassi: 9BWZZZ377VT004251 Placa: DEM1A23 Cor:  -  N.F.DE ENTRADA No. " +
                  entrada + " Série: 2 De: 16/12/2026 Da O.S.: 6504|5916|41|SV|Saída do veículo da oficina.");
    const std::string antes = Contagens(*c);
    // The first exit went through although the order already had an entry, and this second one
    // adds nothing, so the limit applies to order and direction together.
    EXPECT_TRUE(Gera(*c, "S", "R", 6504, 500).empty());
    EXPECT_EQ(Contagens(*c), antes);
}

TEST_F(NotaVeiculoTest, CustomerOutsideTheBranchStateUsesTheOutOfStateParameters) {
    auto c = CT();
    // Fills the out-of-state columns with values that differ from the in-state 1915, 090 and 3, so
    // an invoice that picked the wrong set would show it.
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set CODIGO_CFOP_NFEV_FE = '2915', CODIGO_TRIBUTACAO_NFEV_FE = '51', "
                           "COND_PAGTO_NFEV_FE = 9 where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_TRUE(Gera(*c, "E", "R", 6505, 700).empty());
    // The test doesn't know the number of the contact created for the invoice, so it starts from
    // order 6505, reaches the header through the invoice's key and finds the payment through the
    // header's contact.
    EXPECT_EQ(Txt(*c,
                  "select C.TIPO_TRANSACAO || '|' || C.UF_CLIENTE || '|' || D.CODFISCAL_OPERACAO || '|' || "
                  "D.CODIGO_TRIBUTACAO || '|' || P.CONDICAO from FAT_MOVIMENTO_DESC_LIVRE D join FAT_MOVIMENTO_CAPA "
                  "C on C.EMPRESA = D.EMPRESA and C.REVENDA = D.REVENDA and C.NUMERO_NOTA_FISCAL = "
                  "D.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = "
                  "D.TIPO_TRANSACAO join OFI_FORMA_PAGAMENTO P on P.EMPRESA = C.EMPRESA and P.REVENDA = C.REVENDA "
                  "and P.CONTATO = C.CONTATO where D.NRO_OS_NFESV = 6505"),
              "E52|RJ|2915|51|9");
}

TEST_F(NotaVeiculoTest, OpenModeQueuesTheInvoiceAtTheCashDesk) {
    auto c = CT();
    // Unlike an issued invoice, this one leaves VAL_OUTROS_ICMS at 0.00 although 1000.5 was
    // passed. Its attendance number is drawn during the run, so the expected text reads it back
    // with a second query that finds the attendance through the invoice's contact.
    EXPECT_TRUE(Gera(*c, "E", "A", 6502, 1000.5).empty());
    // Numbered by its contact, series "DL", open, with a cash-desk row of
    // kind "X" and a closed attendance of its own.
    EXPECT_EQ(Txt(*c,
                  "select iif(C.NUMERO_NOTA_FISCAL = C.CONTATO, 'C', 'x') || '|' || C.SERIE_NOTA_FISCAL || '|' || "
                  "C.STATUS || '|' || C.VAL_OUTROS_ICMS || '|' || F.ORIGEM || F.SITUACAO || F.TIPO_OS || '|' || "
                  "A.SITUACAO || '|' || A.ORIGEM || '|' || A.NUMERACAO_NFOS from FAT_MOVIMENTO_DESC_LIVRE D join "
                  "FAT_MOVIMENTO_CAPA C on C.EMPRESA = D.EMPRESA and C.REVENDA = D.REVENDA and C.NUMERO_NOTA_FISCAL "
                  "= D.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL and C.TIPO_TRANSACAO = "
                  "D.TIPO_TRANSACAO join FAT_FRENTE_CAIXA F on F.EMPRESA = C.EMPRESA and F.REVENDA = C.REVENDA and "
                  "F.CONTATO = C.CONTATO join OFI_ATENDIMENTO A on A.EMPRESA = C.EMPRESA and A.REVENDA = C.REVENDA "
                  "and A.CONTATO = C.CONTATO where D.NRO_OS_NFESV = 6502"),
              std::string("C|DL|A|0.00|LPX|9|L|") +
                  Txt(*c, "select NUMERACAO_NFOS from OFI_ATENDIMENTO A where A.ORIGEM = 'L' and exists (select 1 "
                          "from FAT_MOVIMENTO_DESC_LIVRE D join FAT_MOVIMENTO_CAPA C on C.NUMERO_NOTA_FISCAL = "
                          "D.NUMERO_NOTA_FISCAL and C.SERIE_NOTA_FISCAL = D.SERIE_NOTA_FISCAL where "
                          "D.NRO_OS_NFESV = 6502 and C.CONTATO = A.CONTATO)"));
}

// The amount 666.66 trips the seeded trigger when the payment condition is inserted, so the
// failure comes from the database in the middle of the work and whatever was written before it has
// to be undone.
TEST_F(NotaVeiculoTest, AFailedWriteIsReportedAndLeavesNeitherInvoiceNorContact) {
    auto c = CT();
    const std::string antes = Contagens(*c);
    const auto mensagens = Gera(*c, "E", "R", 6503, 666.66);
    ASSERT_EQ(mensagens.size(), 1u);
    // The message starts with its kind and the separator "#$#", and the database's own text
    // follows, which is why the next check only searches for it.
    EXPECT_EQ(mensagens[0].rfind("mtError#$#", 0), 0u) << mensagens[0];
    EXPECT_NE(mensagens[0].find("condição de pagamento recusada"), std::string::npos) << mensagens[0];
    EXPECT_EQ(Contagens(*c), antes);
    // The log row is still there while the counts are back where they were, so logging must not be
    // undone together with the invoice.
    EXPECT_EQ(Txt(*c, "select count(*) from GER_LOG_ERRO where FORMULARIO = 'GeraNotaEntradaVeiculo' and EMESSAGE like '%recusada%'"), "1");
}

TEST_F(NotaVeiculoTest, EqualEntryAndExitTypesAreRefused) {
    auto c = CT();
    // Gives the exit the same transaction type as the entry, E51, which the module has to refuse
    // before it writes anything.
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set TIPO_TRANSACAO_NFSV = 'E51' where EMPRESA = 1 and REVENDA = 1"));
    const std::string antes = Contagens(*c);
    // Order 6503 has no invoice and the value 10 doesn't trip the trigger, so neither can be the
    // reason for the refusal.
    const auto mensagens = Gera(*c, "S", "R", 6503, 10);
    // Restored before the results are checked, because a failed ASSERT leaves the test at once and
    // the changed parameter would stay for the tests that follow.
    ASSERT_TRUE(RunDml(*c, "update OFI_PARAMETRO set TIPO_TRANSACAO_NFSV = 'S51' where EMPRESA = 1 and REVENDA = 1"));
    ASSERT_EQ(mensagens.size(), 1u);
    // The whole text is compared, line breaks included, so any change to the wording has to be
    // made here too.
    EXPECT_EQ(mensagens[0],
              "mtError#$#Atenção! Os parâmetros Tipo de Transação, informados na manutenção dos parâmetros da "
              "Oficina\r\nna aba O.S. > Gerar NF Veículos, devem ser diferentes para Entrada e Saída.\r\nNão será "
              "possível gerar a nota fiscal de entada/saída do veículo da oficina!");
    EXPECT_EQ(Contagens(*c), antes);
}

}  // namespace
