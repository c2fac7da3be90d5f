// Receivable, advance, card and pre-dated cheque titles as the finance
// integration writes them: billing operations of the demo dealership with
// their payment conditions are integrated over loopback TCP on a fresh
// embedded database, and the titles are read back column by column.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/testing/module_suite.h"
#include "financeiro_teste.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using Json = nlohmann::json;

constexpr const char* kFin = "TdmIntegracaoFinanceiraServer";
constexpr const char* kAplicacao = "TAplicacaoServer";
// Stands in the argument list of IntegraFinanceiro where the server expects a callback. The
// messages it sends back reach the lambda that Integra hands to Call.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

using Linha = financeiro_teste::LinhaTexto;

// A billing operation of branch 1.1 with one invoice (sale "PV1", department
// 10, user 1); extra columns and values are appended as given.
std::string Nota(int fatOperacao, const std::string& data, long long cliente, double total,
                 const std::string& colunas = "", const std::string& valores = "", int revenda = 1,
                 int departamento = 10) {
    // The text is cut at 1023 characters without an error, so the extra columns and values have to
    // stay short. Both extras go in as they are: each must begin with a comma, and they must name
    // and fill the same number of columns, in the same order.
    char texto[1024];
    // One number serves as invoice number, billing operation and contact, so rows of other tables
    // that are keyed by contact (proposals, work orders, e-commerce orders, QR payments) find the
    // invoice through it. OPERACAO is kept apart by adding 500000: operation 93001 gets 593001,
    // the value the titles and payments are later checked for.
    std::snprintf(texto, sizeof texto,
                  "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                  "TIPO_TRANSACAO, CONTADOR, FATOPERACAO, OPERACAO, CLIENTE, CONTATO, DEPARTAMENTO, USUARIO, "
                  "DTA_ENTRADA_SAIDA, TOT_NOTA_FISCAL, STATUS%s) values (1, %d, %d, '1', 'PV1', 1, %d, %d, %lld, %d, "
                  "%d, 1, '%s', %.2f, 'F'%s)",
                  colunas.c_str(), revenda, fatOperacao, fatOperacao, fatOperacao + 500000, cliente, fatOperacao,
                  departamento, data.c_str(), total, valores.c_str());
    return texto;
}

// A payment condition line of the operation.
std::string Condicao(int fatOperacao, int condicao, int contador, double valor, const std::string& colunas = "",
                     const std::string& valores = "", int revenda = 1) {
    // Same limit as in Nota: 1023 characters, and extras that begin with a comma.
    char texto[1024];
    // OPERACAO here holds the billing operation itself (93001), not the number raised by 500000
    // that Nota writes in the column of the same name. The branch must be the one given to Nota,
    // or the condition belongs to no invoice. The counter comes back on the titles as
    // CONTADOR_OPERACAO_CONDICAO.
    std::snprintf(texto, sizeof texto,
                  "insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
                  "VAL_OPERACAO_CONDICAO%s) values (1, %d, %d, %d, %d, %.2f%s)",
                  colunas.c_str(), revenda, fatOperacao, condicao, contador, valor, valores.c_str());
    return texto;
}

// An advance title of customer 105 of 1,000.00 with one payment of 400.00,
// and an operation whose advance condition of `valor` the workshop payment
// form of its contact pays with that advance.
std::vector<std::string> AdiantamentoPago(int fatOperacao, int titulo, double valor) {
    // The operation number is also the contact of the workshop payment form, because Nota writes
    // it as the invoice's CONTATO. The title number must be new for each call, since customer,
    // type and duplicate are fixed.
    const std::string t = std::to_string(titulo), op = std::to_string(fatOperacao);
    // The first payment takes number 1 and leaves a balance of 1000 - 400 = 600, which is why the
    // title starts as 'PP'. The payment the integration adds is expected as number 2. Condition
    // 9306 has to be the same in the payment form and in the operation's condition, and the form
    // names the advance by title, duplicate '00' and customer 105.
    return {
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO, "
        "PAGAR_RECEBER) values (1, 1, " +
            t + ", '00', 105, 'AD', 'PP', 1000, 'P')",
        "insert into FIN_TITULO_PAGAMENTO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, NRO_PAGAMENTO, "
        "VAL_PAGAMENTO) values (1, 1, " +
            t + ", '00', 105, 'AD', 1, 400)",
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, " + op + ", 105)",
        "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, TITULO, "
        "DUPLICATA, REVENDA_TITULO, CLIENTE_TITULO) values (1, 1, " +
            op + ", 1, 9306, 1, " + t + ", '00', 0, 105)",
        Nota(fatOperacao, "2027-03-10", 105, valor),
        Condicao(fatOperacao, 9306, 1, valor)};
}

// Prepares the scenarios of all the tests at once. Each billing operation is integrated by one
// test only, so a new scenario needs a number of its own. Conditions 9301 to 9307, banks 931 and
// 932 and the customers are used without being inserted, so they must already be in the database.
// Rows that may exist beforehand go through "update or insert ... matching"; a plain insert would
// stop on a duplicate key.
void PreparaBanco(const std::string& database) {
    std::vector<std::string> linhas = {
        // Branch switches: ISS withheld comes off the first instalment.
        "update FIN_PARAMETRO set DESCONTA_ISS_1A_PARCELA = 'S' where EMPRESA = 1 and REVENDA = 1",
        // A bank with an administrator fee on term payments, one with a
        // collection fee, charged by department 10 to customer 102.
        "insert into FIN_BANCO (EMPRESA, REVENDA, BANCO, DES_BANCO, TAXA_ADMINISTRADORA_TR) values "
        "(1, 1, 933, 'Financeira de prazo', 2.5)",
        "insert into FIN_BANCO (EMPRESA, REVENDA, BANCO, DES_BANCO, TAXA_COBRANCA) values "
        "(1, 1, 934, 'Banco de cobrança', 4.9)",
        "update GER_DEPARTAMENTO set COBRA_TAXA = 'S' where EMPRESA = 1 and REVENDA = 1 and DEPARTAMENTO = 10",
        "update FAT_CLIENTE set COBRA_TAXA = 'S' where CLIENTE = 102",
        "update or insert into FAT_PESSOA_JURIDICA (CLIENTE, INCIDE_PIS_ST, INCIDE_COFINS_ST, INCIDE_CSLL) "
        "values (102, 'S', 'N', 'N') matching (CLIENTE)",

        // 3 instalments 30/30/40 % of 1,000.00 with 50.00 of ISS withheld.
        Nota(93001, "2027-03-10", 101, 1050),
        Condicao(93001, 9301, 1, 1000, ", VAL_ISS_RETIDO", ", 50"),
        // Term fee of the bank taken off the instalments.
        Nota(93002, "2027-03-10", 101, 1000),
        Condicao(93002, 9302, 1, 1000, ", BANCO", ", 933"),
        // PIS of the invoice shared by two instalments; PCC base; collection fee.
        Nota(93003, "2027-03-10", 102, 1000, ", VAL_PIS_SUBST_TRIBUTARIA, VAL_BASE_PCC", ", 30, 800"),
        Condicao(93003, 9302, 1, 1000, ", BANCO", ", 934"),
        // An earlier receivable already holds the invoice number with "01".
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 93004, '01', 101, 'CR', 'EM', 10)",
        Nota(93004, "2027-03-10", 101, 500),
        Condicao(93004, 9302, 1, 500),
        // Numbered by the bill series instead of the invoice.
        Nota(93005, "2027-03-10", 101, 200),
        Condicao(93005, 9302, 1, 200),

        // Due dates moved past holidays and weekends (branch 1.1 calendar).
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-05-01', 'N') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-04-21', 'F') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-04-22', 'F') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-06-06', 'F') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        "update or insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, 1, '2027-03-01', 'F') matching (EMPRESA, REVENDA, DTA_CALENDARIO)",
        // A Sunday without a row of its own in the calendar.
        "delete from GER_CALENDARIO where EMPRESA = 1 and REVENDA = 1 and DTA_CALENDARIO = '2027-05-09'",
        Nota(93011, "2027-05-01", 101, 100),
        Condicao(93011, 9307, 1, 100),
        Nota(93012, "2027-04-21", 101, 100),
        Condicao(93012, 9307, 1, 100),
        Nota(93013, "2027-05-09", 101, 100),
        Condicao(93013, 9307, 1, 100),
        Nota(93014, "2027-06-06", 101, 100),
        Condicao(93014, 9307, 1, 100),

        // A customer with a special payment plan: day 10 of the month, and
        // Mondays on a second condition.
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, CONDICAO_ESPECIAL, "
        "INTERV_DIAS_ESPECIAL, DIA_ESPECIFICO_ESPEC) values (1, 9308, 'F', 'Plano dia 10', 'S', 30, 10)",
        "insert into FAT_PARCELAS_PAGTO_ESPECIAL (EMPRESA, CONDICAO, PARCELA, PER_AMORT_ESPECIAL) values "
        "(1, 9308, 1, 50)",
        "insert into FAT_PARCELAS_PAGTO_ESPECIAL (EMPRESA, CONDICAO, PARCELA, PER_AMORT_ESPECIAL) values "
        "(1, 9308, 2, 50)",
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, CONDICAO_ESPECIAL, "
        "INTERV_DIAS_ESPECIAL, DIA_SEMANA_ESPECIAL) values (1, 9309, 'F', 'Plano segunda-feira', 'S', 30, 2)",
        "insert into FAT_CLIENTE_PAGTO_ESPECIAL (EMPRESA, CLIENTE, CONDICAO) values (1, 105, 9308)",
        "insert into FAT_CLIENTE_PAGTO_ESPECIAL (EMPRESA, CLIENTE, CONDICAO) values (1, 105, 9309)",
        Nota(93015, "2027-05-15", 105, 400),
        Condicao(93015, 9308, 1, 400),
        Nota(93016, "2027-05-12", 105, 100),
        Condicao(93016, 9309, 1, 100),

        // Card in three instalments at 3 % and 30 days.
        Nota(93020, "2027-03-10", 103, 300),
        Condicao(93020, 9305, 1, 300, ", BANCO, NUMERO_PARCELAS_CARTAO, NUMERO_NSU", ", 931, 3, 'NSU77'"),
        // Card without a bank, for a customer whose last card title is 41.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 41, '01', 101, 'CT', 'EM', 10)",
        Nota(93021, "2027-03-10", 101, 200),
        Condicao(93021, 9305, 1, 200, ", NUMERO_PARCELAS_CARTAO", ", 2"),
        // Card with a fixed due day from 31 January.
        Nota(93022, "2027-01-31", 103, 100),
        Condicao(93022, 9305, 1, 100, ", BANCO, NUMERO_PARCELAS_CARTAO", ", 932, 1"),
        // Card paid by QR code at 2.5 %.
        "insert into FAT_PAGTO_QRVESK_ITEM (EMPRESA, REVENDA, CONTATO, ITEM, VALOR, BANCO, CONDICAO, "
        "TAXA_ADMINISTRADORA) values (1, 1, 93023, 1, 200, 931, 9301, 2.5)",
        Nota(93023, "2027-03-10", 104, 200),
        Condicao(93023, 9305, 1, 200, ", BANCO, NUMERO_PARCELAS_CARTAO", ", 931, 2"),

        // Pre-dated cheque whose number the customer already used.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 5555, '00', 101, 'CH', 'EM', 80)",
        Nota(93030, "2027-03-10", 101, 250),
        Condicao(93030, 9304, 1, 250,
                 ", NUMERO_CHEQUE, DTA_VENCIMENTO_CHEQUE, NRO_BANCO_CHEQUE, AGENCIA_CHEQUE, PROPRIETARIO_CHEQUE, "
                 "CONTA_CORRENTE_CHEQUE, UF_COMPENSACAO",
                 ", 5555, '2027-04-15', 341, '0123', 'Ana Consumidora', '', 'SP'"),

        // An operation that leaves customer 104 a credit of 150.00; the
        // customer already has advances 3 and 7 in the branch.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 3, '00', 104, 'AD', 'PT', 50)",
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 7, '00', 104, 'AD', 'EM', 70)",
        Nota(93040, "2027-03-10", 104, 0),
        Condicao(93040, 9306, 1, -150),
        // The vehicle payment of the credit falls due before the invoice
        // here, after it on a second operation.
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 9340, 93040, "
        "1)",
        "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
        "DTA_VENCIMENTO) values (1, 1, 9340, 1, 1, -150, '2027-03-01')",
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 9344, 93044, "
        "1)",
        "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
        "DTA_VENCIMENTO) values (1, 1, 9344, 1, 1, -80, '2027-03-20')",
        Nota(93044, "2027-03-10", 104, 0),
        Condicao(93044, 9306, 1, -80),

        // An operation numbered by the bill series whose invoice number has
        // a receivable "01" of the customer, after another such operation of
        // one instalment.
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 93006, '01', 101, 'CR', 'EM', 10)",
        Nota(93007, "2027-03-10", 101, 200),
        Condicao(93007, 9303, 1, 200, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-30'"),
        Nota(93006, "2027-03-10", 101, 200),
        Condicao(93006, 9302, 1, 200),

        // Branch 1.2 withholds on a cash basis; the workshop invoice's
        // reference gives the instalment's contributions and marks a title
        // summed into it; the department records gate payments.
        "update GER_REVENDA set PCC_REGIME_CAIXA = 'S' where EMPRESA = 1 and REVENDA = 2",
        "insert into OFI_ORDEM_SERVICO (EMPRESA, REVENDA, NRO_OS, CONTATO, RG_GARANTIA) values "
        "(1, 2, 9350, 93050, 'RG-77')",
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 2, 93049, '01', 102, 'CR', 'EM', 10)",
        "insert into FIN_REF_REGIME_CAIXA (EMPRESA, REVENDA, CONTATO, CLIENTE, NRO_OS, TIPO, COND_PAGTO, PARCELA, "
        "VAL_BASE_PISCOFINS_ST, VAL_PIS_ST, VAL_COFINS_ST, VAL_BASE_CSLL, VAL_CSLL, VAL_PECAS, VAL_SERVICOS, "
        "TITULOS_SOMADOS) values (1, 2, 93050, 102, 9350, 'C', 9303, 1, 900, 5.85, 27, 900, 9, 600, 300, "
        "'93050-1;93049-1')",
        Nota(93050, "2027-03-10", 102, 1000, ", TIPO_OS, VAL_PIS_SUBST_TRIBUTARIA, VAL_CSLL", ", 'C', 30, 10", 2, 20),
        Condicao(93050, 9303, 1, 1000, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-30'", 2),

        // A financed vehicle sale: the titles go to the financing company of
        // the proposal's final negotiation; FINAME reschedules the due date.
        "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, TIPO_PAGTO, DES_CONDICAO, FINAME, "
        "NRO_DIAS_CONDICAO_FINAME) values (1, 9310, 'N', 'Financiamento FINAME', 'S', 15)",
        "update or insert into VEI_PARAMETRO (EMPRESA, REVENDA, FATURAMENTO_CDC, CONDICAO_FINANCIAMENTO) values "
        "(1, 1, 'F', 9310) matching (EMPRESA, REVENDA)",
        "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, CLIENTE) values (1, 1, 93060, 101)",
        "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, NEGOCIACAO_FINAL) values (1, 1, 9360, 93060, "
        "1)",
        "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, ALIENACAO, FINANCEIRA) values "
        "(1, 1, 9360, 1, 'N', 104)",
        "insert into VEI_VEICULO (EMPRESA, VEICULO, CATEGORIA_VEICULO) values (1, 9360, 'SUV')",
        "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR, ORDEM, VEICULO) values (1, 1, 93060, '1', 'PV1', 1, 1, 9360)",
        Nota(93060, "2027-03-10", 101, 80000),
        Condicao(93060, 9310, 1, 80000, ", DTA_VENCIMENTO_CHEQUE", ", '2027-04-30'"),

        // A parts e-commerce order of the BEES channel paid by gift: the
        // branch's gift-payment customer owes it.
        "insert into PEC_PEDIDO_ECOMMERCE (EMPRESA, REVENDA, CONTATO, CANAL) values (1, 1, 93070, 'BEES')",
        "update PEC_PARAMETRO set CLIENTE_PGTO_VESKIO = 103 where EMPRESA = 1 and REVENDA = 1",
        "insert into PEC_PAGTO_VESKIO (EMPRESA, REVENDA, CONDICAO_VESKIO, CONDICAO) values "
        "(1, 1, 'GIFT_PAYMENT', 9303)",
        Nota(93070, "2027-03-10", 101, 90),
        Condicao(93070, 9303, 1, 90, ", DTA_VENCIMENTO_CHEQUE", ", '2027-03-25'"),
        // The same for a vehicle department's invoice whose debtor already
        // has the invoice's receivable "01": the title cannot be written.
        "insert into GER_DEPARTAMENTO (EMPRESA, REVENDA, DEPARTAMENTO, DES_DEPARTAMENTO, MODALIDADE, IDENTIFICACAO) "
        "values (1, 1, 93, 'Veículos novos', 'VN', 'V')",
        "insert into PEC_PEDIDO_ECOMMERCE (EMPRESA, REVENDA, CONTATO, CANAL) values (1, 1, 93071, 'BEES')",
        "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO, STATUS, VAL_TITULO) values "
        "(1, 1, 93071, '01', 103, 'CR', 'EM', 10)",
        Nota(93071, "2027-03-10", 101, 90, "", "", 1, 93),
        Condicao(93071, 9303, 1, 90, ", DTA_VENCIMENTO_CHEQUE", ", '2027-03-25'"),
    };
    // Advances of 1,000.00 with 400.00 used, each paid by the workshop
    // payment form of one operation: 600.00, 500.00 and 600.01.
    for (const auto& [operacao, titulo, valor] :
         {std::tuple{93041, 20, 600.0}, std::tuple{93042, 21, 500.0}, std::tuple{93043, 22, 600.01}})
        for (const std::string& sql : AdiantamentoPago(operacao, titulo, valor)) linhas.push_back(sql);
    // The three advance operations come last in the list and depend only on their own rows. Their
    // conditions lie at the balance of 600.00, below it and one cent above it, which gives a full
    // payment, a partial one and one that is refused.
    dms::testing::ModuleSuite::RunStatements(database, linhas);
}

// Fixture that gives each test its own client session on the database prepared for the suite. A
// test calls Integra for an operation and then reads the outcome with Titulos or Linhas through
// the same client. This also lets it see rows of a transaction it has opened and not yet ended.
class TitulosTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest finds this function by name and runs it once before the first test of the suite,
    // so the statements are not repeated for each test. Titles integrated by one test therefore
    // remain for the next ones unless the test rolls them back.
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    // The base class is set up first, since the session is opened with what it provides. The three
    // calls after that fix the company, branch and user of the session and have to come before any
    // integration.
    void SetUp() override {
        ModuleSuite::SetUp();
        // Each entry pairs a server module with the arguments for opening it. The finance module
        // takes two, the other one a single text.
        c = Session({{"TdmGeralServer", Json::array({""})}, {kFin, Json::array({"", false})}});
        // The session stays on branch 1 even for the scenario of branch 1.2: there the branch
        // travels only as an argument of Integra and in the statements that read the titles.
        c->Call(kAplicacao, "SetEmpresa", {1});
        c->Call(kAplicacao, "SetRevenda", {1});
        c->Call(kAplicacao, "SetUsuario", {1});
    }
    // Releases the client after each test, so that what was set on one session does not carry over
    // to the next test.
    void TearDown() override { c.reset(); }

    // Integrates the operation; its answer, with the callback messages kept.
    bool Integra(int fatOperacao, const std::string& notaFatura = "S", int revenda = 1) {
        // Emptied first, so that a failed assertion prints the messages of this operation only,
        // not those of an earlier call in the same test.
        mensagens.clear();
        // notaFatura chooses the title number: with "S" the receivables carry the invoice number,
        // with "N" a number drawn from the bill series. The branch must match the one the invoice
        // was inserted with. The remaining arguments are the same for all the tests.
        auto r = c->Call(
            kFin, "IntegraFinanceiro",
            {nullptr, 1, revenda, fatOperacao, "INTERBASE", notaFatura, "N", "16/12/2026", kCallback, 1, "", "N", 0},
            [this](const std::string&, const Json& v) {
                // The messages are kept as raw JSON text, only to be shown when an assertion
                // fails; no test compares them.
                mensagens.push_back(v.dump());
                // The server gets true as the answer to each message, whatever the message says.
                return Json(true);
            });
        // Only a JSON true counts as success. Null, text or the number 1 compare unequal to it and
        // make the method return false.
        return r.result == true;
    }

    // The rows of a statement, each column as text (numbers with two
    // decimals, "null" for nulls).
    std::vector<Linha> Linhas(const std::string& sql) { return financeiro_teste::LinhasPelaRede(*c, sql); }

    // The titles of the operation of a type, by duplicate.
    std::vector<Linha> Titulos(int fatOperacao, const std::string& tipo, const std::string& colunas, int revenda = 1) {
        // The filter on FATOPERACAO keeps out the titles the preparation inserted by hand, because
        // those leave the column empty. Operation 93004 thus shows two titles although the
        // customer holds a third with the same number. Duplicates are two-digit texts, so sorting
        // them as text gives the order of the instalments and the tests can index the rows. The
        // column list is pasted into the statement, so dates should go through D.
        return Linhas("select " + colunas + " from FIN_TITULO where EMPRESA = 1 and REVENDA = " +
                      std::to_string(revenda) + " and FATOPERACAO = " + std::to_string(fatOperacao) + " and TIPO = '" +
                      tipo + "' order by TITULO, DUPLICATA");
    }

    // Created in SetUp and released in TearDown; the server side of the session holds the company,
    // branch, user and any open transaction.
    std::unique_ptr<Client> c;
    // Messages of the latest Integra call only.
    std::vector<std::string> mensagens;
};

// A date column as "yyyy-mm-dd".
std::string D(const std::string& coluna) { return "cast(" + coluna + " as varchar(10)) as " + coluna; }

// Checks the two date helpers of the finance module directly, without integrating an operation, so
// no prepared row matters here.
TEST_F(TitulosTest, SomaMesNaDataEPrimeiraParcela) {
    struct Caso {
        const char* data;
        const char* esperado;
    };
    // The December date crosses into the next year and the March date keeps its day. Both January
    // dates are expected on 1 February, the 20th as well as the 31st, so the result there is not
    // simply the same day one month on.
    for (const Caso& caso : {Caso{"2023-12-15", "2024-01-15"}, Caso{"2024-01-20", "2024-02-01"},
                             Caso{"2024-03-10", "2024-04-10"}, Caso{"2024-01-31", "2024-02-01"}}) {
        // A date goes out as an object with "$date" and comes back with "$datetime"; the first ten
        // characters drop the time. If the key is missing, the empty default makes the comparison
        // fail and the message shows which date was sent.
        Json r = c->Call(kFin, "SomaMesNaData", {{{"$date", caso.data}}}).result;
        EXPECT_EQ(r.value("$datetime", "").substr(0, 10), caso.esperado) << caso.data;
    }
    // For the first instalment the date comes back unchanged and the 30 days are ignored.
    Json primeira = c->Call(kFin, "RetornaDataSePrimeiraParcela", {true, {{"$date", "2027-03-10"}}, 30}).result;
    EXPECT_EQ(primeira.value("$datetime", "").substr(0, 10), "2027-03-10");
    // For a later instalment the days are added: 10 March plus 30 is 9 April, as 21 days are left
    // in March.
    Json outra = c->Call(kFin, "RetornaDataSePrimeiraParcela", {false, {{"$date", "2027-03-10"}}, 30}).result;
    EXPECT_EQ(outra.value("$datetime", "").substr(0, 10), "2027-04-09");
}

// Covers the plain case of a term sale, and is the one test that compares nearly the full set of
// columns of a receivable. A column added to the titles by the integration is best checked here
// first.
TEST_F(TitulosTest, ParcelasDoPrazoComIssNaPrimeira) {
    ASSERT_TRUE(Integra(93001)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93001, "CR",
                     "TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " + D("DTA_EMISSAO") + ", " +
                         D("DTA_CONTABIL") +
                         ", TIPO_COBRANCA, AUTORIZACAO, STATUS, OPERACAO, DEPARTAMENTO, USUARIO, "
                         "IMPRESSAO, PAGAR_RECEBER, HISTORICO, BANCO, VAL_PIS, VAL_COFINS, VAL_CSLL, TAXA_COBRANCA, "
                         "ORIGEM, BASE_PCC, CONDICAO, TAXA_ADMINISTRADORA, CONTADOR_OPERACAO_CONDICAO, VAL_PECAS, "
                         "VAL_SERVICOS, CONTATO_SERVIU_BASE_PCC, TIPO_ITEM, CATEGORIA, DTA_VENCIMENTO_REAGENDADO, "
                         "REVENDA_COMPROMISSO, SOLICITACAO_SERVICO");
    // The size is asserted, not just expected, because the loop below indexes the rows and would
    // read past the end if one were missing.
    ASSERT_EQ(t.size(), 3u);
    // The percentages apply to the condition plus the ISS withheld, 1000 + 50 = 1050: 30 % is 315,
    // 30 % is 315 and 40 % is 420. The first instalment then gives up the whole 50.00 and becomes
    // 265, so the three add up to the 1,000.00 of the condition.
    const char* valores[] = {"265.00", "315.00", "420.00"};
    // Steps of 30 days from 10 March. 9 May is a Sunday and still stands, because the preparation
    // removed its calendar row.
    const char* vencimentos[] = {"2027-04-09", "2027-05-09", "2027-06-08"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t[i]["TITULO"], "93001");
        EXPECT_EQ(t[i]["DUPLICATA"], "0" + std::to_string(i + 1));
        EXPECT_EQ(t[i]["VAL_TITULO"], valores[i]);
        EXPECT_EQ(t[i]["DTA_VENCIMENTO"], vencimentos[i]);
    }
    // Compared with the first instalment only. "null" and "0.00" are different results here: the
    // contributions stay null for customer 101, while the fees and the PCC base are written as
    // zero.
    Linha esperado = {{"CLIENTE", "101"},
                      {"DTA_EMISSAO", "2027-03-10"},
                      {"DTA_CONTABIL", "2027-03-10"},
                      {"TIPO_COBRANCA", "S"},
                      {"AUTORIZACAO", "S"},
                      {"STATUS", "EM"},
                      {"OPERACAO", "593001"},
                      {"DEPARTAMENTO", "10"},
                      {"USUARIO", "1"},
                      {"IMPRESSAO", "N"},
                      {"PAGAR_RECEBER", "R"},
                      {"HISTORICO", "LANCAMENTO REF. PEDIDO: 93001"},
                      {"BANCO", "null"},
                      {"VAL_PIS", "null"},
                      {"VAL_COFINS", "null"},
                      {"VAL_CSLL", "null"},
                      {"TAXA_COBRANCA", "0.00"},
                      {"ORIGEM", "null"},
                      {"BASE_PCC", "0.00"},
                      {"CONDICAO", "9301"},
                      {"TAXA_ADMINISTRADORA", "0.00"},
                      {"CONTADOR_OPERACAO_CONDICAO", "1"},
                      {"VAL_PECAS", "0.00"},
                      {"VAL_SERVICOS", "0.00"},
                      {"CONTATO_SERVIU_BASE_PCC", "null"},
                      {"TIPO_ITEM", "null"},
                      {"CATEGORIA", "null"},
                      {"DTA_VENCIMENTO_REAGENDADO", "null"},
                      {"REVENDA_COMPROMISSO", "null"},
                      {"SOLICITACAO_SERVICO", "null"}};
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(t[0][coluna], valor) << coluna;
}

// The percentage comes from the term rate of bank 933, which the condition names; the condition
// itself carries no rate.
TEST_F(TitulosTest, TaxaDaAdministradoraSaiDasParcelas) {
    ASSERT_TRUE(Integra(93002)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93002, "CR", "DUPLICATA, VAL_TITULO, TAXA_ADMINISTRADORA, BANCO");
    ASSERT_EQ(t.size(), 2u);
    // 1,000.00 less 2.5 % is 975.00, half of it in each instalment.
    EXPECT_EQ(t[0]["VAL_TITULO"], "487.50");
    EXPECT_EQ(t[1]["VAL_TITULO"], "487.50");
    // Each title shows the full rate of 2.50, not a share of it, although the amount taken off was
    // divided between them.
    for (auto& l : t) {
        EXPECT_EQ(l["TAXA_ADMINISTRADORA"], "2.50");
        EXPECT_EQ(l["BANCO"], "933");
    }
}

// What belongs to the invoice is divided by the two instalments, while the collection fee is not.
// The fee needs three things together in the preparation: bank 934 with a fee, department 10
// charging it and customer 102 accepting it.
TEST_F(TitulosTest, PisDaNotaRepartidoBaseDoPccETaxaDeCobranca) {
    ASSERT_TRUE(Integra(93003)) << ::testing::PrintToString(mensagens);
    auto t =
        Titulos(93003, "CR", "DUPLICATA, CLIENTE, VAL_TITULO, VAL_PIS, VAL_COFINS, VAL_CSLL, BASE_PCC, TAXA_COBRANCA");
    ASSERT_EQ(t.size(), 2u);
    for (auto& l : t) {
        EXPECT_EQ(l["CLIENTE"], "102");
        // Half of the 1,000.00. Neither the PIS nor the collection fee changes the value of the
        // title; they are only recorded beside it.
        EXPECT_EQ(l["VAL_TITULO"], "500.00");
        // 30.00 of the invoice over two instalments. The customer is marked for PIS alone, and the
        // other two contributions come out as zero rather than null.
        EXPECT_EQ(l["VAL_PIS"], "15.00");
        EXPECT_EQ(l["VAL_COFINS"], "0.00");
        EXPECT_EQ(l["VAL_CSLL"], "0.00");
        // The invoice's base of 800.00 over two instalments.
        EXPECT_EQ(l["BASE_PCC"], "400.00");
        // The whole fee of 4.90 on each title.
        EXPECT_EQ(l["TAXA_COBRANCA"], "4.90");
    }
}

// The customer's earlier receivable holds number 93004 with "01", so the search for a free
// duplicate starts the new titles at "02" and the second instalment follows on from there.
TEST_F(TitulosTest, DuplicataOcupadaPassaParaAProxima) {
    ASSERT_TRUE(Integra(93004)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93004, "CR", "TITULO, DUPLICATA, VAL_TITULO");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]["DUPLICATA"], "02");
    EXPECT_EQ(t[1]["DUPLICATA"], "03");
    // The shift touches the numbering only: 500.00 is still divided in two equal parts.
    EXPECT_EQ(t[0]["VAL_TITULO"], "250.00");
    EXPECT_EQ(t[1]["VAL_TITULO"], "250.00");
}

// Same condition as the test before, but with notaFatura "N", so the number comes from the bill
// series.
TEST_F(TitulosTest, NumeroDeFaturaUnicoParaAsParcelas) {
    ASSERT_TRUE(Integra(93005, "N")) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93005, "CR", "TITULO, DUPLICATA");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0]["TITULO"], t[1]["TITULO"]);
    // The exact number is left open, since the series is also drawn from by other tests and
    // depends on the order they run in. What must hold is that both instalments share one number
    // and that it is not the invoice's.
    EXPECT_NE(t[0]["TITULO"], "93005");
    EXPECT_EQ(t[0]["DUPLICATA"], "01");
    EXPECT_EQ(t[1]["DUPLICATA"], "02");
}

// Condition 9307 gives a single title that falls due on the invoice date itself, so each invoice
// date was chosen as the day to be moved. What decides is the calendar row, not the weekday alone:
// two Sundays are tested, and only the one with a row moves.
TEST_F(TitulosTest, VencimentoForaDeFeriadosEFinsDeSemana) {
    struct Caso {
        int operacao;
        const char* vencimento;
        const char* porque;
    };
    // In the second case the move has to be repeated, since Wednesday and Thursday both have a row
    // and the first free day is Friday. In the first, Saturday 1 May goes on to Monday, passing
    // over the Sunday as well.
    for (const Caso& caso : {Caso{93011, "2027-05-03", "sábado com linha no calendário vai à segunda"},
                             Caso{93012, "2027-04-23", "feriado na quarta e na quinta vai à sexta"},
                             Caso{93013, "2027-05-09", "domingo sem linha no calendário fica"},
                             Caso{93014, "2027-06-07", "feriado no domingo vai à segunda"}}) {
        // A failed assertion leaves the whole test, so later cases do not run; the reason text
        // tells which case it was.
        ASSERT_TRUE(Integra(caso.operacao)) << caso.porque;
        auto t = Titulos(caso.operacao, "CR", D("DTA_VENCIMENTO"));
        ASSERT_EQ(t.size(), 1u) << caso.porque;
        EXPECT_EQ(t[0]["DTA_VENCIMENTO"], caso.vencimento) << caso.porque;
    }
}

// Special plans belong to a customer and a condition together: customer 105 is linked to both 9308
// and 9309 in the preparation. One plan fixes the day of the month, the other the day of the week.
TEST_F(TitulosTest, PlanoEspecialDoCliente) {
    ASSERT_TRUE(Integra(93015)) << ::testing::PrintToString(mensagens);
    auto dia = Titulos(93015, "CR", D("DTA_VENCIMENTO") + ", VAL_TITULO");
    ASSERT_EQ(dia.size(), 2u);
    // 15 May is past day 10: 10 June; the second instalment 30 days on
    // (14 June) also goes to the next month's 10th.
    EXPECT_EQ(dia[0]["DTA_VENCIMENTO"], "2027-06-10");
    // This 10 July is a Saturday and is expected to stand, so the fixed day of the plan is kept
    // here.
    EXPECT_EQ(dia[1]["DTA_VENCIMENTO"], "2027-07-10");
    // The plan's own percentages apply, 50 for each instalment, so 400.00 gives 200.00.
    EXPECT_EQ(dia[0]["VAL_TITULO"], "200.00");

    // The plan stores Monday as 2, so its weekdays count from Sunday as 1. Its interval of 30 days
    // does not delay the first title, which goes to the first Monday after the invoice.
    ASSERT_TRUE(Integra(93016)) << ::testing::PrintToString(mensagens);
    auto semana = Titulos(93016, "CR", D("DTA_VENCIMENTO"));
    ASSERT_EQ(semana.size(), 1u);
    // Wednesday 12 May moves to Monday 17 May.
    EXPECT_EQ(semana[0]["DTA_VENCIMENTO"], "2027-05-17");
}

// Bank 931 supplies the 3 % and the 30 days; the number of instalments comes from the condition of
// the operation, not from the payment condition.
TEST_F(TitulosTest, CartaoEmTresParcelas) {
    ASSERT_TRUE(Integra(93020)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93020, "CT",
                     "TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " + D("DTA_EMISSAO") +
                         ", TIPO_COBRANCA, AUTORIZACAO, STATUS, PAGAR_RECEBER, BANCO, NSU, TAXA_ADMINISTRADORA, "
                         "VAL_TAXA_ADMINISTRATIVA, CONDICAO, CONTADOR_OPERACAO_CONDICAO, HISTORICO, "
                         "CONDICAO_PAGAMENTO");
    ASSERT_EQ(t.size(), 3u);
    const char* vencimentos[] = {"2027-04-09", "2027-05-09", "2027-06-08"};
    for (int i = 0; i < 3; ++i) {
        // Card titles are numbered one above the customer's last card title, not by the invoice.
        // The expected 1 holds only while customer 103 has none, so this test has to run before
        // the one that integrates 93022 for the same customer.
        EXPECT_EQ(t[i]["TITULO"], "1");
        EXPECT_EQ(t[i]["DUPLICATA"], "0" + std::to_string(i + 1));
        EXPECT_EQ(t[i]["DTA_VENCIMENTO"], vencimentos[i]);
        // 300.00 over three instalments is 100.00 each; 3 % of that, 3.00, comes off the title and
        // is kept in VAL_TAXA_ADMINISTRATIVA, so the two columns add up to the gross instalment.
        EXPECT_EQ(t[i]["VAL_TITULO"], "97.00");
        EXPECT_EQ(t[i]["VAL_TAXA_ADMINISTRATIVA"], "3.00");
        EXPECT_EQ(t[i]["TAXA_ADMINISTRADORA"], "3.00");
    }
    // The invoice is still traceable through HISTORICO, which matters because the title number
    // says nothing about it. CONDICAO_PAGAMENTO stays null for a card that was not paid by QR
    // code.
    Linha esperado = {{"CLIENTE", "103"},
                      {"DTA_EMISSAO", "2027-03-10"},
                      {"TIPO_COBRANCA", "S"},
                      {"AUTORIZACAO", "S"},
                      {"STATUS", "EM"},
                      {"PAGAR_RECEBER", "R"},
                      {"BANCO", "931"},
                      {"NSU", "NSU77"},
                      {"CONDICAO", "9305"},
                      {"CONTADOR_OPERACAO_CONDICAO", "1"},
                      {"HISTORICO", "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 93020 OPERACAO: 93020"},
                      {"CONDICAO_PAGAMENTO", "null"}};
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(t[0][coluna], valor) << coluna;
    // The rate is also written back to the operation's condition. The preparation leaves that
    // column out, so the 3.00 found here comes from the integration.
    auto taxa = Linhas(
        "select TAXA_ADMINISTRADORA from FAT_OPERACAO_CONDICAO where EMPRESA = 1 and REVENDA = 1 and "
        "OPERACAO = 93020 and CONTADOR = 1");
    ASSERT_EQ(taxa.size(), 1u);
    EXPECT_EQ(taxa[0]["TAXA_ADMINISTRADORA"], "3.00");
}

// Two departures from the usual card: no bank to take a rate and term from, and bank 932, whose
// due day is fixed.
TEST_F(TitulosTest, CartaoSemBancoEComVencimentoFixo) {
    ASSERT_TRUE(Integra(93021)) << ::testing::PrintToString(mensagens);
    auto sem = Titulos(93021, "CT",
                       "TITULO, DUPLICATA, VAL_TITULO, " + D("DTA_VENCIMENTO") +
                           ", TAXA_ADMINISTRADORA, VAL_TAXA_ADMINISTRATIVA, BANCO");
    ASSERT_EQ(sem.size(), 2u);
    // One above the customer's last card title; 30 days per instalment, no fee.
    EXPECT_EQ(sem[0]["TITULO"], "42");
    EXPECT_EQ(sem[0]["DTA_VENCIMENTO"], "2027-04-09");
    EXPECT_EQ(sem[1]["DTA_VENCIMENTO"], "2027-05-09");
    // Without a bank the full 100.00 remains in each title. The rate is written as zero but the
    // fee amount stays null, so code that reads these titles must handle both.
    for (auto& l : sem) {
        EXPECT_EQ(l["VAL_TITULO"], "100.00");
        EXPECT_EQ(l["TAXA_ADMINISTRADORA"], "0.00");
        EXPECT_EQ(l["VAL_TAXA_ADMINISTRATIVA"], "null");
        EXPECT_EQ(l["BANCO"], "null");
    }

    ASSERT_TRUE(Integra(93022)) << ::testing::PrintToString(mensagens);
    auto fixo = Titulos(93022, "CT", D("DTA_VENCIMENTO"));
    ASSERT_EQ(fixo.size(), 1u);
    // One month from 31 January is 28 February (a Sunday, below day 31):
    // the day after, 1 March, is a holiday, so 2 March.
    EXPECT_EQ(fixo[0]["DTA_VENCIMENTO"], "2027-03-02");
}

// The QR payment is found by contact 93023, the same number as the operation. Its rate of 2.5 wins
// over the 3 % that bank 931 gives an ordinary card.
TEST_F(TitulosTest, CartaoPagoPorQrUsaATaxaDoPagamento) {
    ASSERT_TRUE(Integra(93023)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93023, "CT", "DUPLICATA, TAXA_ADMINISTRADORA, BANCO, CONDICAO_PAGAMENTO");
    ASSERT_EQ(t.size(), 2u);
    for (auto& l : t) {
        EXPECT_EQ(l["TAXA_ADMINISTRADORA"], "2.50");
        EXPECT_EQ(l["BANCO"], "931");
        // Taken from the condition of the QR payment item; the condition of the operation itself
        // is 9305.
        EXPECT_EQ(l["CONDICAO_PAGAMENTO"], "9301");
    }
    // The rate written back to the operation's condition is the QR payment's as well, so titles
    // and condition agree.
    auto taxa = Linhas(
        "select TAXA_ADMINISTRADORA from FAT_OPERACAO_CONDICAO where EMPRESA = 1 and REVENDA = 1 and "
        "OPERACAO = 93023 and CONTADOR = 1");
    ASSERT_EQ(taxa.size(), 1u);
    EXPECT_EQ(taxa[0]["TAXA_ADMINISTRADORA"], "2.50");
}

// A cheque title is numbered by the cheque, not by the invoice. Customer 101 already has 5555 with
// "00", so the new title keeps the number and takes the next duplicate, "01".
TEST_F(TitulosTest, ChequePreDatadoComNumeroJaUsado) {
    ASSERT_TRUE(Integra(93030)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93030, "CH",
                     "TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " + D("DTA_EMISSAO") +
                         ", TIPO_COBRANCA, AUTORIZACAO, STATUS, ENVIADO_CUSTODIA, PAGAR_RECEBER, HISTORICO, "
                         "PROPRIETARIO_CHEQUE, BANCO_FAVORECIDO, AGENCIA_FAVORECIDO, CONTA_FAVORECIDO, "
                         "CODIGO_CMC7_CHEQUE, UF_COMPENSACAO, PRACA_COMPENSACAO, CONDICAO, BASE_PCC");
    ASSERT_EQ(t.size(), 1u);
    // The due date is the one written on the cheque and not a term counted from the invoice.
    // Cheques carry collection type "C" where term and card titles carry "S". The empty current
    // account given in the condition ends up as null in the title.
    Linha esperado = {{"TITULO", "5555"},
                      {"DUPLICATA", "01"},
                      {"CLIENTE", "101"},
                      {"VAL_TITULO", "250.00"},
                      {"DTA_VENCIMENTO", "2027-04-15"},
                      {"DTA_EMISSAO", "2027-03-10"},
                      {"TIPO_COBRANCA", "C"},
                      {"AUTORIZACAO", "S"},
                      {"STATUS", "EM"},
                      {"ENVIADO_CUSTODIA", "0"},
                      {"PAGAR_RECEBER", "R"},
                      {"HISTORICO", "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 93030 OPERACAO: 93030"},
                      {"PROPRIETARIO_CHEQUE", "Ana Consumidora"},
                      {"BANCO_FAVORECIDO", "341"},
                      {"AGENCIA_FAVORECIDO", "0123"},
                      {"CONTA_FAVORECIDO", "null"},
                      {"CODIGO_CMC7_CHEQUE", "null"},
                      {"UF_COMPENSACAO", "SP"},
                      {"PRACA_COMPENSACAO", "null"},
                      {"CONDICAO", "9304"},
                      {"BASE_PCC", "0.00"}};
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(t[0][coluna], valor) << coluna;
}

// A negative condition means the customer is owed money, so it becomes an advance to pay ("P")
// with the sign turned: -150 gives 150.00.
TEST_F(TitulosTest, AdiantamentoDeCondicaoNegativa) {
    // The answer is not looked at; the rows read below decide, and an advance that was not written
    // shows up as a wrong row count.
    Integra(93040);
    auto t = Titulos(93040, "AD",
                     "TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") +
                         ", TIPO_COBRANCA, AUTORIZACAO, STATUS, PAGAR_RECEBER, PREVISAO, BANCO, CONDICAO_PAGAMENTO, "
                         "HISTORICO");
    ASSERT_EQ(t.size(), 1u);
    // Number 8 is one above the highest advance, 7; the gap between 3 and 7 is not filled. The
    // vehicle payment falls due on 1 March, before the invoice, so the invoice date of 10 March is
    // used: the later of the two dates counts.
    Linha esperado = {{"TITULO", "8"},
                      {"DUPLICATA", "00"},
                      {"CLIENTE", "104"},
                      {"VAL_TITULO", "150.00"},
                      {"DTA_VENCIMENTO", "2027-03-10"},
                      {"TIPO_COBRANCA", "P"},
                      {"AUTORIZACAO", "S"},
                      {"STATUS", "EM"},
                      {"PAGAR_RECEBER", "P"},
                      {"PREVISAO", "N"},
                      {"BANCO", "null"},
                      {"CONDICAO_PAGAMENTO", "9306"},
                      {"HISTORICO", "LANCAMENTO REF. NOTA(S) FISCAL(IS) : 93040 OPERACAO: 93040"}};
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(t[0][coluna], valor) << coluna;

    // The next advance of the customer falls due with its later vehicle payment.
    Integra(93044);
    // Number 9 follows from the 8 written by operation 93040, so the two integrations must stay in
    // this order. Here the vehicle payment of 20 March is later than the invoice and sets the due
    // date.
    auto depois = Titulos(93044, "AD", "TITULO, VAL_TITULO, " + D("DTA_VENCIMENTO"));
    ASSERT_EQ(depois.size(), 1u);
    EXPECT_EQ(depois[0]["TITULO"], "9");
    EXPECT_EQ(depois[0]["VAL_TITULO"], "80.00");
    EXPECT_EQ(depois[0]["DTA_VENCIMENTO"], "2027-03-20");
}

// Follows the three advances prepared by AdiantamentoPago, each with a balance of 600.00, through
// the payment that uses them up, leaves a rest or goes beyond.
TEST_F(TitulosTest, PagamentoDoAdiantamentoPelaCondicao) {
    // integra is the answer expected from Integra; pagamento and status are what must be readable
    // before the rollback.
    struct Caso {
        int operacao;
        int titulo;
        bool integra;
        const char* pagamento;
        const char* status;
    };
    // Each operation runs in a transaction of the client's, read before it
    // is undone: a payment beyond the advance's balance is still written,
    // while the advance keeps its status.
    for (const Caso& caso : {Caso{93041, 20, true, "600.00", "PT"}, Caso{93042, 21, true, "500.00", "PP"},
                             Caso{93043, 22, false, "600.01", "PP"}}) {
        const std::string id = std::to_string(caso.operacao);
        // Without this transaction the rows of the refused operation could not be relied on to be
        // there for reading. It must be started on the same client that integrates and reads.
        ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
        // Only expected, not asserted, so that a wrong answer does not leave the test before the
        // rollback.
        EXPECT_EQ(Integra(caso.operacao), caso.integra) << id;
        auto pagamentos =
            Linhas("select NRO_PAGAMENTO, VAL_PAGAMENTO, " + D("DTA_PAGAMENTO") + ", " + D("DTA_CONTABIL") +
                   ", TIPO_COBRANCA, DEPARTAMENTO, REVENDA_PAGAMENTO, OPERACAO, USUARIO, VAL_ACRESCIMO, "
                   "VAL_DESCONTO, VAL_BONUS from FIN_TITULO_PAGAMENTO where EMPRESA = 1 and REVENDA = 1 "
                   "and TIPO = 'AD' and CLIENTE = 105 and TITULO = " +
                   std::to_string(caso.titulo) + " order by NRO_PAGAMENTO");
        auto titulo = Linhas(
            "select STATUS, CONDICAO_PAGAMENTO from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and "
            "TIPO = 'AD' and CLIENTE = 105 and TITULO = " +
            std::to_string(caso.titulo));
        // Undone before the first assertion that can leave the test; otherwise a failure would end
        // it with the transaction still open. The rows were already copied into local variables.
        c->Call("TdmConexaoServer", "RollbackTransacao");
        // The prepared payment of 400.00 is number 1 and comes first by the order of the query, so
        // the new one is at index 1.
        ASSERT_EQ(pagamentos.size(), 2u) << id;
        Linha esperado = {{"NRO_PAGAMENTO", "2"},
                          {"VAL_PAGAMENTO", caso.pagamento},
                          {"DTA_PAGAMENTO", "2027-03-10"},
                          {"DTA_CONTABIL", "2027-03-10"},
                          {"TIPO_COBRANCA", "P"},
                          {"DEPARTAMENTO", "10"},
                          {"REVENDA_PAGAMENTO", "1"},
                          {"OPERACAO", std::to_string(caso.operacao + 500000)},
                          {"USUARIO", "1"},
                          {"VAL_ACRESCIMO", "0.00"},
                          {"VAL_DESCONTO", "0.00"},
                          {"VAL_BONUS", "0.00"}};
        for (const auto& [coluna, valor] : esperado) EXPECT_EQ(pagamentos[1][coluna], valor) << id << " " << coluna;
        ASSERT_EQ(titulo.size(), 1u);
        // 1000 - 400 - 600 leaves nothing, so the advance becomes "PT"; with 500.00 a rest of
        // 100.00 keeps it at "PP". With 600.01 it also reads "PP", but because the title was not
        // updated.
        EXPECT_EQ(titulo[0]["STATUS"], caso.status) << id;
        // The condition is recorded on the advance together with its status, so for the refused
        // payment it is still null.
        EXPECT_EQ(titulo[0]["CONDICAO_PAGAMENTO"], caso.integra ? "9306" : "null") << id;
    }
}

// The bill number is drawn after the duplicate search, when the counter
// stands at 1. An operation whose first instalment went on to duplicate "02"
// draws one of its own too: its instalments never carry the bill number of
// the session's previous operation.
TEST_F(TitulosTest, FaturaSorteadaSoComOContadorEmUm) {
    // Runs first, so that the session already holds a bill number when the second operation is
    // integrated. Both calls go through the same client; with separate sessions the test would
    // prove nothing.
    ASSERT_TRUE(Integra(93007, "N")) << ::testing::PrintToString(mensagens);
    ASSERT_TRUE(Integra(93006, "N")) << ::testing::PrintToString(mensagens);
    auto anterior = Titulos(93007, "CR", "TITULO, DUPLICATA");
    auto t = Titulos(93006, "CR", "TITULO, DUPLICATA");
    ASSERT_EQ(anterior.size(), 1u);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(anterior[0]["TITULO"], "93007");
    EXPECT_EQ(anterior[0]["DUPLICATA"], "01");
    // Three wrong sources are ruled out in turn: the number of the previous operation, no number
    // at all, and the invoice number.
    EXPECT_NE(t[0]["TITULO"], anterior[0]["TITULO"]);
    EXPECT_NE(t[0]["TITULO"], "0");
    EXPECT_NE(t[0]["TITULO"], "93006");
    EXPECT_EQ(t[1]["TITULO"], t[0]["TITULO"]);
    // The occupied "01" belongs to invoice number 93006, yet the titles start at "02" under the
    // drawn number too: the duplicate is settled before the number is replaced.
    EXPECT_EQ(t[0]["DUPLICATA"], "02");
    EXPECT_EQ(t[1]["DUPLICATA"], "03");
}

// The only scenario of branch 1.2, which withholds on a cash basis. The reference row is tied to
// the title by contact, customer, work order, condition and instalment, so changing one of these
// in the preparation breaks the link.
TEST_F(TitulosTest, ReferenciaDoRegimeDeCaixaEPortaria) {
    ASSERT_TRUE(Integra(93050, "S", 2)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93050, "CR",
                     "TITULO, DUPLICATA, CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") +
                         ", VAL_PIS, VAL_COFINS, VAL_CSLL, VAL_BASE_PISCOFINS_ST, VAL_PIS_ST, VAL_COFINS_ST, "
                         "VAL_BASE_CSLL, VAL_PECAS, VAL_SERVICOS, CONTATO_SERVIU_BASE_PCC, RG_GARANTIA",
                     2);
    ASSERT_EQ(t.size(), 1u);
    // Two sources are mixed here. VAL_PIS is the 30.00 of the invoice, while VAL_CSLL is the 9.00
    // of the reference and not the invoice's 10. The ST values, the parts and the services also
    // come from the reference, and the warranty number from the work order.
    Linha esperado = {{"TITULO", "93050"},
                      {"DUPLICATA", "01"},
                      {"CLIENTE", "102"},
                      {"VAL_TITULO", "1000.00"},
                      {"DTA_VENCIMENTO", "2027-04-30"},
                      {"VAL_PIS", "30.00"},
                      {"VAL_COFINS", "0.00"},
                      {"VAL_CSLL", "9.00"},
                      {"VAL_BASE_PISCOFINS_ST", "900.00"},
                      {"VAL_PIS_ST", "5.85"},
                      {"VAL_COFINS_ST", "27.00"},
                      {"VAL_BASE_CSLL", "900.00"},
                      {"VAL_PECAS", "600.00"},
                      {"VAL_SERVICOS", "300.00"},
                      {"CONTATO_SERVIU_BASE_PCC", "93050"},
                      {"RG_GARANTIA", "RG-77"}};
    for (const auto& [coluna, valor] : esperado) EXPECT_EQ(t[0][coluna], valor) << coluna;
    // Title 93049 was inserted beforehand and is listed in the reference as '93049-1', title and
    // instalment. It is not a title of this operation, but the integration marks it with the
    // contact so that its base is known to have been used.
    auto somado = Linhas(
        "select CONTATO_SERVIU_BASE_PCC from FIN_TITULO where EMPRESA = 1 and REVENDA = 2 and "
        "TIPO = 'CR' and TITULO = 93049 and DUPLICATA = '01' and CLIENTE = 102");
    ASSERT_EQ(somado.size(), 1u);
    EXPECT_EQ(somado[0]["CONTATO_SERVIU_BASE_PCC"], "93050");
    // The gate record is looked up by the billing operation, 93050, not by the number raised by
    // 500000. One row is expected, with the key and full value of the title.
    auto portaria = Linhas(
        "select TITULO, CLIENTE, TIPO, VAL_PAGAMENTO from GER_PORTARIA where EMPRESA = 1 and "
        "REVENDA = 2 and OPERACAO = 93050");
    ASSERT_EQ(portaria.size(), 1u);
    EXPECT_EQ(portaria[0]["TITULO"], "93050");
    EXPECT_EQ(portaria[0]["CLIENTE"], "102");
    EXPECT_EQ(portaria[0]["TIPO"], "CR");
    EXPECT_EQ(portaria[0]["VAL_PAGAMENTO"], "1000.00");
}

// The invoice is customer 101's, but the debt goes to 104: contact 93060 leads to the proposal,
// its final negotiation 1 and the financing company there. This needs condition 9310 to be the
// branch's financing condition.
TEST_F(TitulosTest, VendaFinanciadaDeVeiculo) {
    ASSERT_TRUE(Integra(93060)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93060, "CR",
                     "CLIENTE, VAL_TITULO, " + D("DTA_VENCIMENTO") + ", " + D("DTA_VENCIMENTO_REAGENDADO") +
                         ", TIPO_ITEM, CATEGORIA");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["CLIENTE"], "104");
    EXPECT_EQ(t[0]["VAL_TITULO"], "80000.00");
    // The due date given in the condition is kept; FINAME adds its 15 days in a column of its own,
    // 30 April to 15 May, without replacing the first date.
    EXPECT_EQ(t[0]["DTA_VENCIMENTO"], "2027-04-30");
    EXPECT_EQ(t[0]["DTA_VENCIMENTO_REAGENDADO"], "2027-05-15");
    // Item type and category reach the title through the vehicle line of the invoice, which names
    // vehicle 9360 and so its category.
    EXPECT_EQ(t[0]["TIPO_ITEM"], "V");
    EXPECT_EQ(t[0]["CATEGORIA"], "SUV");
}

// The invoice's customer is 101 and the title goes to 103. This takes an order of the channel for
// the contact, a gift condition equal to the operation's (9303) and a gift customer set for the
// branch.
TEST_F(TitulosTest, PresenteDoCanalBeesFicaComOClienteDoPagamento) {
    ASSERT_TRUE(Integra(93070)) << ::testing::PrintToString(mensagens);
    auto t = Titulos(93070, "CR", "CLIENTE, VAL_TITULO");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0]["CLIENTE"], "103");
    EXPECT_EQ(t[0]["VAL_TITULO"], "90.00");
}

// Unlike operation 93004, an occupied "01" is not passed over here. The receivable in the way
// belongs to 103, who becomes the debtor through the gift payment, while the invoice is in the
// name of 101.
TEST_F(TitulosTest, TituloQueNaoPodeSerGravadoFalhaAIntegracao) {
    // The transaction lets the counts below look at what the failed integration did before it is
    // undone.
    ASSERT_EQ(c->Call("TdmConexaoServer", "IniciaTransacao").result, true);
    EXPECT_FALSE(Integra(93071));
    auto titulos =
        Linhas("select count(*) as N from FIN_TITULO where EMPRESA = 1 and REVENDA = 1 and FATOPERACAO = 93071");
    auto portaria =
        Linhas("select count(*) as N from GER_PORTARIA where EMPRESA = 1 and REVENDA = 1 and OPERACAO = 93071");
    // Rolled back before the assertions, so that a failing one does not leave the transaction
    // open.
    c->Call("TdmConexaoServer", "RollbackTransacao");
    ASSERT_EQ(titulos.size(), 1u);
    // The receivable that blocks the new one is also number 93071 but has no FATOPERACAO, so it is
    // not counted and zero is the right answer.
    EXPECT_EQ(titulos[0]["N"], "0");
    // Without the title there is no gate record either.
    ASSERT_EQ(portaria.size(), 1u);
    EXPECT_EQ(portaria[0]["N"], "0");
}

}  // namespace
