// The billing services module as the desktop client and the NF-e emission
// call it, on a fresh embedded demo database (company 1, branch 1; the rows of
// schema/firebird/demo/modules/faturamento_servicos.sql): fiscal documents
// stored byte for byte, failures of the stores logged, telesales cost and
// profit per line, export queues and disposal records, and the provider
// catalogue's columns, keys and writes by key.
#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using dms::client::PacketField;
using Json = nlohmann::json;

// The module name is used twice over: Sessao() lists it among the session's modules, and the calls
// and provider requests to the billing module name it as their target.
constexpr const char* kF2 = "TdmFaturamento2Server";
// Passed as the last argument to the routines that take a callback: the telesales update,
// GravaNFSugar and the disposal records. The plain queue routines take a key from Chave() without
// it.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// Fixture shared by all tests of the module. The rows of SetUpTestSuite are inserted once, and the
// tests then keep apart by using their own invoice numbers (91xx, 92xx, 93xx and so on); a new
// test should take a range of its own. Branch brands and parameters are plain updates, so a test
// must set the ones it depends on before calling the routine.
class Faturamento2Test : public dms::testing::ModuleSuite {
public:
    // GoogleTest finds this function by name, and it hides the one of the base class. The base has
    // to be called explicitly, and first, because Session() below needs what it sets up.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        auto c = Session();
        // Transaction types: sale ("S"/"N"), internal sale ("S"/"I"), return
        // on entry ("E"/"D") and purchase ("E"/"N").
        for (const char* linha : {"'KSN', 'Venda', 'S', 'N'", "'KSI', 'Venda interna', 'S', 'I'",
                                  "'KED', 'Devolução', 'E', 'D'", "'KEN', 'Compra', 'E', 'N'"})
            Exec(*c, fmt::format("insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, "
                                 "SUBTIPO_TRANSACAO) values (1, {})",
                                 linha));
        // Brand '1' is the one the disposal test names in its parameter groups.
        Exec(*c, "insert into GER_MARCA (MARCA, NOME_MARCA) values ('1', 'Demo')");
        // The pair differs in NOVO_USADO alone: 501 is new and 502 is used. The queue tests rely
        // on that to tell an invoice that is queued from one that is left out.
        Exec(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 501, 'N')");
        Exec(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, NOVO_USADO) values (1, 502, 'U')");
    }

protected:
    // Opens a separate client with the general and billing modules, then places it in company 1,
    // branch 1. Routines such as AtualizaNFE get neither company nor branch as arguments, so the
    // rows the tests look up depend on these two calls.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kF2}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // The assertion is fatal for this function only: on a failed statement it marks the test as
    // failed and returns, and the calling test carries on with its next line. The SQL text is
    // printed so that the first failure can be told from those it causes.
    static void Exec(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // Gives the bare text of a string result, without JSON quotes. Any other JSON value comes back
    // as its dump, so a null would read "null" and not "".
    static std::string Valor(Client& c, const std::string& sql) {
        const Json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
    // Numbers come as the session's text, with a decimal comma.
    static double Numero(Client& c, const std::string& sql) {
        // For example "12,5" becomes "12.5" before std::stod reads it. The text must hold no
        // thousands separator, since a second point would end the number early.
        std::string v = Valor(c, sql);
        std::replace(v.begin(), v.end(), ',', '.');
        // An empty text, as from a column that was not filled, becomes -999. No test expects that
        // value, so the comparison fails with a readable number where std::stod would throw.
        return v.empty() ? -999 : std::stod(v);
    }
    // Meant for count queries, which give one row with a whole number. Text that does not start
    // with a number makes std::stoi throw.
    static int Contagem(Client& c, const std::string& sql) { return std::stoi(Valor(c, sql)); }

    // An invoice header of branch `revenda`.
    static void Nota(Client& c, int revenda, int numero, const std::string& transacao, const std::string& status,
                     double totServicos = 0) {
        // Series '1' and counter 0 are fixed here and in the line helpers, so number, transaction
        // type and branch identify the invoice. `status` is "F" for an invoiced document, "C" for
        // a cancelled one and "A" for one not yet invoiced; `totServicos` is the total the
        // telesales routine shares among the service lines.
        Exec(c,
             fmt::format("insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                         "TIPO_TRANSACAO, CONTADOR, STATUS, TOT_SERVICOS) values (1, {}, {}, '1', '{}', 0, '{}', {})",
                         revenda, numero, transacao, status, totServicos));
    }
    // Leaving `unit4` at 0 means the line has no unit value. The telesales routine then has to
    // work it out from total and quantity, as 140 / 2 = 70.
    static void Peca(Client& c, int revenda, int numero, const std::string& transacao, int ordem, int item, double qtd,
                     double total, double unit4 = 0) {
        Exec(c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_TOTAL_REAL_ITEM, "
                            "VAL_UNITARIO_ITEM_4CASAS) values (1, {}, {}, '1', '{}', 0, {}, {}, {}, {}, {})",
                            revenda, numero, transacao, ordem, item, qtd, total, unit4));
    }
    // A service line carries no price. Its share of the money comes from the header's
    // TOT_SERVICOS, so a test about service profit must pass that total to Nota().
    static void Servico(Client& c, int revenda, int numero, const std::string& transacao, int ordem, int servico,
                        double qtd) {
        Exec(c, fmt::format("insert into FAT_MOVIMENTO_SERVICO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                            "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM, SERVICO, QUANTIDADE) values (1, {}, "
                            "{}, '1', '{}', 0, {}, {}, {})",
                            revenda, numero, transacao, ordem, servico, qtd));
    }
    // ORDEM is fixed at 1, so an invoice can take one vehicle through this helper.
    static void Veiculo(Client& c, int revenda, int numero, const std::string& transacao, int veiculo) {
        Exec(c,
             fmt::format("insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, "
                         "SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO) values (1, {}, {}, '1', '{}', "
                         "0, 1, {})",
                         revenda, numero, transacao, veiculo));
    }
    // Key in the order the Chrysler, Fiat and Yamaha queue routines take it: company, branch,
    // number, series, transaction type, counter. The telesales, disposal and GravaNFSugar calls
    // write their arguments out, because they add a callback and some of them place the counter
    // elsewhere.
    static Json Chave(int revenda, int numero, const std::string& transacao) {
        return Json::array({1, revenda, numero, "1", transacao, 0});
    }
    // Joins the three one-letter columns of each queue row, with commas between rows, so that one
    // comparison checks both how many rows there are and what they hold. "VPE,PPE" is a vehicle
    // row followed by a parts row, both with invoice status "E". The inner order by sorts on the
    // table's first column, which keeps the list stable; an invoice with no row gives "".
    static std::string Linha(Client& c, const std::string& tabela, int revenda, int numero) {
        return Valor(c, fmt::format("select list(TIPO_NOTA || STATUS_ENVIO || STATUS_NOTA, ',') from (select * from {} "
                                    "where EMPRESA = 1 and REVENDA = {} and NUMERO_NOTA_FISCAL = {} order by 1)",
                                    tabela, revenda, numero));
    }
    // The pointer leads into the packet's own field list, so it is good only while the packet
    // lives and is unchanged. Names are compared exactly, including case; a missing column gives
    // nullptr.
    static const PacketField* Campo(const DataPacket& p, const std::string& nome) {
        for (const auto& f : p.fields)
            if (f.name == nome) return &f;
        return nullptr;
    }
    static bool Tem(const PacketField& f, const std::string& flag) {
        return std::find(f.flags.begin(), f.flags.end(), flag) != f.flags.end();
    }
    // Sends a change list to a provider as a client data set would. The field list is left empty,
    // so the provider has to know its columns and keys by itself. Refused rows are reported in the
    // reply's errorCount, which the caller must check.
    static Json Aplica(Client& c, const std::string& provider, const Json& changes) {
        return c.Provider(kF2, provider, "applyUpdates",
                          {{"delta", {{"fields", Json::array()}, {"changes", changes}}}, {"maxErrors", -1}});
    }
};

// --- fiscal documents -------------------------------------------------------------

TEST_F(Faturamento2Test, XmlDaNFeEImpressaoDoCFeSaoGravadosComoChegam) {
    auto c = Sessao();
    // The row must exist beforehand, because the stores update a document and do not create one;
    // the end of this test checks that with invoice 9102.
    Exec(*c,
         "insert into FAT_MOVIMENTO_NFE (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
         "TIPO_TRANSACAO, CONTADOR) values (1, 1, 9101, '1', 'KSN', 0)");
    // The text mixes accented letters, which take two bytes in UTF-8, with the dash and the euro
    // sign, which take three and do not exist in Latin-1. A store that converts through a narrower
    // character set would lose them.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc><NFe><infNFe><emit><xNome>Demonstração Veículos "
        "Ltda</xNome></emit><det><prod><xProd>Óleo de motor 5W30 – ação côncava ¼ €</xProd></prod></det>"
        "</infNFe></NFe><procEventoNFe><xJust>Cancelamento por erro de digitação</xJust></procEventoNFe></nfeProc>";
    // Number, series, transaction type and counter go as text. Company and branch are those of the
    // session.
    c->Call(kF2, "AtualizaNFE", {"9101", "1", "KSN", "0", xml});
    const std::string onde = " from FAT_MOVIMENTO_NFE where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = 9101";
    EXPECT_EQ(Valor(*c, "select XML_NFE" + onde), xml);
    // The length in bytes is checked as well as the text. A conversion on writing that is undone
    // on reading would pass the comparison above but change the stored size.
    EXPECT_EQ(Numero(*c, "select octet_length(XML_NFE)" + onde), static_cast<double>(xml.size()));

    // The receipt has CR LF line ends, and the last one closes the text, so a store that trims or
    // normalises line breaks would be noticed.
    const std::string danfe = "CUPOM FISCAL ELETRÔNICO - SAT\r\nPeças e serviços: R$ 1.234,56\r\n";
    c->Call(kF2, "AtualizaCFE", {"9101", "1", "KSN", "0", danfe});
    EXPECT_EQ(Valor(*c, "select NFCE_DANFE" + onde), danfe);
    // Storing the receipt must leave the XML in the same row as it was.
    EXPECT_EQ(Valor(*c, "select XML_NFE" + onde), xml);

    // An invoice without a fiscal-document row: nothing inserted, nothing told.
    c->Call(kF2, "AtualizaNFE", {"9102", "1", "KSN", "0", xml});
    EXPECT_EQ(Contagem(*c, "select count(*) from FAT_MOVIMENTO_NFE where NUMERO_NOTA_FISCAL = 9102"), 0);
}

TEST_F(Faturamento2Test, FalhasDosArmazensVaoParaOLogDoServidorEParaGerLogErro) {
    auto c = Sessao();
    // One call that must fail: the routine, which also appears in the expected log texts, and the
    // arguments that break it.
    struct Caso {
        const char* rotina;
        Json params;
    };
    // The first three cases have a number or counter that is not numeric. "9101x" matters because
    // a lenient conversion would stop at the "x" and write to invoice 9101; the whole text has to
    // be a number.
    const std::vector<Caso> casos{
        {"AtualizaNFE", {"abc", "1", "KSN", "0", "<NFe/>"}},
        {"AtualizaCFE", {"9101", "1", "KSN", "x", "cupom"}},
        {"AtualizaNFE", {"9101x", "1", "KSN", "0", "<NFe/>"}},
        // A title number that is not made of digits.
        {"AtualizaNossoNumero", {1, 1, 1, 1, "1", "12A4", "7", nullptr}},
        // A check digit longer than its column: the database refuses the write.
        {"AtualizaNossoNumero", {1, 1, 8802, 201, "2", "123", "DIGITO-LONGO-DEMAIS", nullptr}},
    };
    // The last case needs this title. Without a matching row the update could simply change
    // nothing, and the overlong check digit would never reach the column that refuses it.
    Exec(*c,
         "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 8802, 2, 201, "
         "'DP')");
    // The server writes a log file per port, so the path is asked for with the port of the server
    // under test.
    const std::string log = Home().LogFile(Server().Port());
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.params.dump());
        const std::string mensagem = fmt::format("Erro ao executar a rotina [{}]", caso.rotina);
        const std::string conta =
            "select count(*) from GER_LOG_ERRO where FORMULARIO = 'udmFaturamento2Server' and "
            "MENSAGEM = '" +
            mensagem + "' and EMPRESA = 1 and REVENDA = 1";
        // Two of the routines appear twice among the cases and share one message, so the rows are
        // counted before the call and the test looks for one more. A fixed expected count would
        // break on the second case of a routine.
        const int antes = Contagem(*c, conta);
        // The caller learns nothing of the failure.
        EXPECT_NO_THROW(c->Call(kF2, caso.rotina, caso.params));
        EXPECT_EQ(Contagem(*c, conta), antes + 1);
        // The file is opened again for each case, so the text read includes what the latest call
        // appended.
        std::ifstream in(log);
        std::stringstream texto;
        texto << in.rdbuf();
        EXPECT_NE(texto.str().find(std::string("TdmFaturamento2Server.") + caso.rotina), std::string::npos);
    }
}

TEST_F(Faturamento2Test, NossoNumeroEGravadoNoTituloPelaConexaoDaSessao) {
    auto c = Sessao();
    // Title 8801, instalment 2, client 201: the same values the call below passes to find the row,
    // with the instalment given as text.
    Exec(*c,
         "insert into FIN_TITULO (EMPRESA, REVENDA, TITULO, DUPLICATA, CLIENTE, TIPO) values (1, 1, 8801, 2, 201, "
         "'DP')");
    // The number arrives as text with leading zeros and is stored in a numeric column, so
    // "000123456789" is read back as 123456789. The check digit stays text, since it may be a
    // letter such as "X".
    c->Call(kF2, "AtualizaNossoNumero", {1, 1, 8801, 201, "2", "000123456789", "X", nullptr});
    EXPECT_EQ(Numero(*c, "select NOSSONUMERO from FIN_TITULO where TITULO = 8801"), 123456789);
    EXPECT_EQ(Valor(*c, "select DV_NOSSO_NUMERO from FIN_TITULO where TITULO = 8801"), "X");
}

// --- telesales cost and profit ---------------------------------------------------------

TEST_F(Faturamento2Test, CustoELucroDeTelevendasPorLinhaEServicosUmaVezPorNota) {
    auto c = Sessao();
    // Item 1: average cost 10 (stock 100 / 10); item 2: no stock value, last
    // purchase 30; item 3: no stock, no last purchase, repurchase 31 (demo).
    Exec(*c,
         "update PEC_ITEM_REVENDA set VAL_ESTOQUE = 100, QTD_CONTABIL = 10, CUS_ULT_COMPRA = 12 where EMPRESA = 1 "
         "and REVENDA = 1 and ITEM_ESTOQUE = 1");
    // With stock value and quantity both at zero there is no average to compute, and a division by
    // that quantity must not be tried.
    Exec(*c,
         "update PEC_ITEM_REVENDA set VAL_ESTOQUE = 0, QTD_CONTABIL = 0, CUS_ULT_COMPRA = 30 where EMPRESA = 1 "
         "and REVENDA = 1 and ITEM_ESTOQUE = 2");
    Exec(*c,
         "update PEC_ITEM_REVENDA set VAL_ESTOQUE = 0, QTD_CONTABIL = 0, CUS_ULT_COMPRA = 0 where EMPRESA = 1 and "
         "REVENDA = 1 and ITEM_ESTOQUE = 3");
    // Clears the repurchase price of all three items, so that the first "R" case has to fall back.
    // The later "R" case sets it again for item 2 alone.
    Exec(*c, "update PEC_ITEM_ESTOQUE set PRECO_CUSTO = 0 where EMPRESA = 1 and ITEM_ESTOQUE in (1, 2, 3)");
    // Labour costs 50 per unit of quantity in the service checks further down.
    Exec(*c, "update OFI_PARAMETRO set CUSTO_MAODEOBRA = 50 where EMPRESA = 1 and REVENDA = 1");

    // Expected result of one parts line. Inside this test the name hides the fixture's Linha()
    // function.
    struct Linha {
        int ordem;
        double custo, lucro;
    };
    // One cost option applied to a new invoice with the same four lines. `prep` is a statement run
    // before the case, and its effect stays for the cases after it, so the order of the list
    // matters: 9203 needs item 2 without a repurchase price and must come before 9205.
    struct Caso {
        const char* opcao;
        int nota;
        std::vector<Linha> linhas;
        const char* prep = nullptr;
    };
    // Lines: 1) item 1, 2 × 25 = 50; 2) item 1, 3 × 20 = 60; 3) item 2, 1 ×
    // 45 (unit 40); 4) item 3, 2 × 70 (no unit value: 140 / 2).
    const std::vector<Caso> casos{
        {"M", 9201, {{1, 20, 30}, {2, 30, 30}, {3, 40, 5}, {4, 140, 0}}},
        {"U", 9202, {{1, 24, 26}, {2, 36, 24}, {3, 30, 15}, {4, 140, 0}}},
        // Repurchase missing: last purchase, then average, then the value.
        {"R", 9203, {{1, 24, 26}, {2, 36, 24}, {3, 30, 15}, {4, 140, 0}}},
        {"R",
         9205,
         {{1, 24, 26}, {2, 36, 24}, {3, 33, 12}, {4, 140, 0}},
         "update PEC_ITEM_ESTOQUE set PRECO_CUSTO = 33 where EMPRESA = 1 and ITEM_ESTOQUE = 2"},
        {"X", 9204, {{1, 50, 0}, {2, 60, 0}, {3, 45, 0}, {4, 140, 0}}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nota);
        if (caso.prep) Exec(*c, caso.prep);
        // The option belongs to the branch and not to the invoice, so it has to be set before the
        // routine is called for this case.
        Exec(*c,
             fmt::format("update TEL_PARAMETRO set OPCAO_CUSTO = '{}' where EMPRESA = 1 and REVENDA = 1", caso.opcao));
        // The header has a services total of 300 but the invoice has no service line. The parts
        // must come out the same, with nothing of the 300 mixed into them.
        Nota(*c, 1, caso.nota, "KSN", "F", 300);
        Peca(*c, 1, caso.nota, "KSN", 1, 1, 2, 50, 25);
        Peca(*c, 1, caso.nota, "KSN", 2, 1, 3, 60, 20);
        // Unit value 40 and total 45 differ on purpose. The result shows which of them was used:
        // 40 under "M", where the average is missing, and 45 under "X".
        Peca(*c, 1, caso.nota, "KSN", 3, 2, 1, 45, 40);
        Peca(*c, 1, caso.nota, "KSN", 4, 3, 2, 140, 0);
        // Arguments in order: company, branch, number, series, counter, transaction type, an empty
        // text and the callback. The counter comes before the type here, unlike in Chave().
        c->Call(kF2, "AtualizaNFPelmoraTeleVendas", {1, 1, caso.nota, "1", 0, "KSN", "", kCallback});
        for (const Linha& l : caso.linhas) {
            SCOPED_TRACE(l.ordem);
            const std::string onde = fmt::format(
                " from FAT_MOVIMENTO_ITEM where EMPRESA = 1 and REVENDA = 1 and "
                "NUMERO_NOTA_FISCAL = {} and ORDEM = {}",
                caso.nota, l.ordem);
            // "U" takes the last purchase: 2 × 12 = 24 and 3 × 12 = 36, then 30 for item 2, while
            // item 3 has none and falls back to 140. "R" gives the same until item 2 gets a
            // repurchase price of 33, which leaves 45 - 33 = 12. An option that is not known, "X",
            // takes the line total as cost, so every profit is 0.
            EXPECT_DOUBLE_EQ(Numero(*c, "select VAL_CUSTO_TEL" + onde), l.custo);
            EXPECT_DOUBLE_EQ(Numero(*c, "select VAL_LUCRO_TEL" + onde), l.lucro);
        }
    }

    // Services: the header's 300 counted once. One service in two lines
    // (quantities 1 and 1): cost 50 × 2, profit 200, on both lines.
    Exec(*c, "update TEL_PARAMETRO set OPCAO_CUSTO = 'M' where EMPRESA = 1 and REVENDA = 1");
    // The option was put back to "M" above because the last case left "X" in the branch's
    // parameters.
    Nota(*c, 1, 9211, "KSN", "F", 300);
    Servico(*c, 1, 9211, "KSN", 1, 5, 1);
    Servico(*c, 1, 9211, "KSN", 2, 5, 1);
    // Two services (quantities 1 and 3) share 400 as 100 and 300.
    Nota(*c, 1, 9212, "KSN", "F", 400);
    // The split goes by quantity: 400 / (1 + 3) = 100 per unit, so service 5 gets 100 and service
    // 6 gets 300.
    Servico(*c, 1, 9212, "KSN", 1, 5, 1);
    Servico(*c, 1, 9212, "KSN", 2, 6, 3);
    for (int nota : {9211, 9212})
        c->Call(kF2, "AtualizaNFPelmoraTeleVendas", {1, 1, nota, "1", 0, "KSN", "", kCallback});
    // Reads one column of one service line of branch 1; an unfilled column comes back as -999 from
    // Numero().
    const auto servico = [&](int nota, int ordem, const char* coluna) {
        return Numero(*c, fmt::format("select {} from FAT_MOVIMENTO_SERVICO where EMPRESA = 1 and REVENDA = 1 and "
                                      "NUMERO_NOTA_FISCAL = {} and ORDEM = {}",
                                      coluna, nota, ordem));
    };
    // Both lines carry the figures of the whole service: cost 50 × (1 + 1) = 100 and profit 300 -
    // 100 = 200. Adding up the lines would therefore count the service twice.
    for (int ordem : {1, 2}) {
        EXPECT_DOUBLE_EQ(servico(9211, ordem, "VAL_CUSTO_TEL"), 100);
        EXPECT_DOUBLE_EQ(servico(9211, ordem, "VAL_LUCRO_TEL"), 200);
    }
    // Service 5 costs 50 × 1 and keeps 100 - 50 = 50; service 6 costs 50 × 3 = 150 and keeps 300 -
    // 150 = 150.
    EXPECT_DOUBLE_EQ(servico(9212, 1, "VAL_CUSTO_TEL"), 50);
    EXPECT_DOUBLE_EQ(servico(9212, 1, "VAL_LUCRO_TEL"), 50);
    EXPECT_DOUBLE_EQ(servico(9212, 2, "VAL_CUSTO_TEL"), 150);
    EXPECT_DOUBLE_EQ(servico(9212, 2, "VAL_LUCRO_TEL"), 150);

    // An invoice not yet invoiced, and an entry, get nothing.
    Nota(*c, 1, 9221, "KSN", "A", 300);
    Peca(*c, 1, 9221, "KSN", 1, 1, 2, 50);
    // Invoiced like the sales above, so the transaction type is the one thing that keeps this
    // invoice out.
    Nota(*c, 1, 9222, "KEN", "F", 300);
    Peca(*c, 1, 9222, "KEN", 1, 1, 2, 50);
    for (auto [nota, transacao] : {std::pair{9221, "KSN"}, std::pair{9222, "KEN"}}) {
        c->Call(kF2, "AtualizaNFPelmoraTeleVendas", {1, 1, nota, "1", 0, transacao, "", kCallback});
        // Looks for any filled cost, not for a zero one: a line that is left out must keep NULL,
        // which is different from a line whose cost is 0.
        EXPECT_EQ(Contagem(*c, fmt::format("select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = {} "
                                           "and VAL_CUSTO_TEL is not null",
                                           nota)),
                  0)
            << nota;
    }
}

TEST_F(Faturamento2Test, CamposObrigatoriosPorTipoDeCliente) {
    auto c = Sessao();
    // Demo flags: normal "S", gold "S", the others "N".
    const std::vector<std::pair<std::string, bool>> casos{{"E", false}, {"N", true},  {"P", false},
                                                          {"L", false}, {"1", true},  {"2", false},
                                                          {"3", false}, {"X", false}, {"", false}};
    // A code the parameters do not know ("X") and an empty one must answer False without an error.
    for (const auto& [tipo, esperado] : casos)
        EXPECT_EQ(c->Call(kF2, "VerificaTipoClienteObr", {tipo}).result, esperado) << tipo;
    // Without parameters for the branch the answer is False.
    c->Call("TAplicacaoServer", "SetRevenda", {2});
    // "N" was True in branch 1 a moment ago, so the answer comes from the parameters of the
    // session's current branch and is not kept from the earlier call.
    EXPECT_EQ(c->Call(kF2, "VerificaTipoClienteObr", {"N"}).result, false);
}

// --- export queues -----------------------------------------------------------------------

TEST_F(Faturamento2Test, FilasDaChryslerFiatEYamaha) {
    auto c = Sessao();
    // Changes the brand of branch 2 while the session stays in branch 1. The routines must go by
    // the branch in the key they are given, not by the session's.
    const auto marca = [&](const std::string& m) {
        Exec(*c, "update GER_REVENDA set MARCA = '" + m + "' where EMPRESA = 1 and REVENDA = 2");
    };
    // A used vehicle sold by a JEEP branch: nothing, not even for the parts.
    marca("JEEP");
    Nota(*c, 2, 9301, "KSN", "F");
    // Vehicle 502 is the used one. The parts line added next would be queued on its own, so an
    // empty queue shows that the used vehicle holds back the whole invoice.
    Veiculo(*c, 2, 9301, "KSN", 502);
    Peca(*c, 2, 9301, "KSN", 1, 1, 1, 10);
    c->Call(kF2, "GravaNFChrysler", Chave(2, 9301, "KSN"));
    EXPECT_EQ(Linha(*c, "CHR_XML", 2, 9301), "");
    // A new vehicle with parts of a CHRY branch: "V" and "P", invoiced as "E".
    marca("CHRY");
    Nota(*c, 2, 9302, "KSN", "F");
    Veiculo(*c, 2, 9302, "KSN", 501);
    Peca(*c, 2, 9302, "KSN", 1, 1, 1, 10);
    c->Call(kF2, "GravaNFChrysler", Chave(2, 9302, "KSN"));
    // One row for each kind of content, the vehicle before the parts. The last letter is the
    // invoice status as the queue writes it: "F" in the header becomes "E".
    EXPECT_EQ(Linha(*c, "CHR_XML", 2, 9302), "VPE,PPE");
    // A cancelled services invoice: "S" with status "C"; the Fiat queue of a
    // CHRY branch takes nothing.
    Nota(*c, 2, 9303, "KSN", "C");
    Servico(*c, 2, 9303, "KSN", 1, 5, 1);
    // The same invoice goes to both routines, and each decides by the branch's brand whether it is
    // concerned. The caller need not know the brand.
    c->Call(kF2, "GravaNFChrysler", Chave(2, 9303, "KSN"));
    c->Call(kF2, "GravaNFFiat", Chave(2, 9303, "KSN"));
    // Here the "C" of the header stays "C". This is the third row of CHR_XML after the two of
    // invoice 9302, which is what the check of the largest identifier at the end counts on.
    EXPECT_EQ(Linha(*c, "CHR_XML", 2, 9303), "SPC");
    EXPECT_EQ(Linha(*c, "FIA_XML", 2, 9303), "");
    // A purchase is not queued.
    Nota(*c, 2, 9304, "KEN", "F");
    Peca(*c, 2, 9304, "KEN", 1, 1, 1, 10);
    c->Call(kF2, "GravaNFChrysler", Chave(2, 9304, "KEN"));
    EXPECT_EQ(Linha(*c, "CHR_XML", 2, 9304), "");
    // Fiat, Citroën and Peugeot branches queue in FIA_XML; an internal sale
    // and a return on entry count as parts.
    for (const char* m : {"FIAT", "CITR", "PEUG"}) {
        marca(m);
        // Invoice 9303 is queued again for each brand. Without emptying the table the second round
        // would read two rows, "SPC,SPC".
        Exec(*c, "delete from FIA_XML");
        c->Call(kF2, "GravaNFFiat", Chave(2, 9303, "KSN"));
        EXPECT_EQ(Linha(*c, "FIA_XML", 2, 9303), "SPC") << m;
    }
    // The loop leaves the branch with its last brand, "PEUG", so these two invoices go to FIA_XML
    // as well.
    Nota(*c, 2, 9305, "KSI", "F");
    Peca(*c, 2, 9305, "KSI", 1, 1, 1, 10);
    // Both "KED" and the purchase "KEN" are entries; the subtype "D" is what marks this one as a
    // return, and it is queued where the purchase was not.
    Nota(*c, 2, 9306, "KED", "F");
    Peca(*c, 2, 9306, "KED", 1, 1, 1, 10);
    c->Call(kF2, "GravaNFFiat", Chave(2, 9305, "KSI"));
    c->Call(kF2, "GravaNFFiat", Chave(2, 9306, "KED"));
    EXPECT_EQ(Linha(*c, "FIA_XML", 2, 9305), "PPE");
    EXPECT_EQ(Linha(*c, "FIA_XML", 2, 9306), "PPE");

    // Yamaha: parts and services give one row "S"; other brands nothing.
    Nota(*c, 2, 9307, "KSN", "F");
    Peca(*c, 2, 9307, "KSN", 1, 1, 1, 10);
    Servico(*c, 2, 9307, "KSN", 1, 5, 1);
    c->Call(kF2, "GravaNFYamaha", Chave(2, 9307, "KSN"));
    // The branch still has the brand left by the loop above, so this routine must write nothing
    // yet.
    EXPECT_EQ(Linha(*c, "YAM_XML", 2, 9307), "");
    marca("YAMA");
    c->Call(kF2, "GravaNFYamaha", Chave(2, 9307, "KSN"));
    // The Chrysler queue gave one row per kind of content; this one gives a single row for the
    // invoice, even though it has parts and a service.
    EXPECT_EQ(Linha(*c, "YAM_XML", 2, 9307), "SPE");
    // Identifiers follow the largest one.
    EXPECT_EQ(Valor(*c, "select max(ID_CHR_XML) from CHR_XML"), "3");
}

TEST_F(Faturamento2Test, FilaDaDistribuidora) {
    auto c = Sessao();
    // Sets the three values the routine decides by: the brand and two integration flags kept in
    // different parameter tables. Each brand looks at its own flag, so the tests always set both.
    const auto revenda = [&](const std::string& m, const std::string& sugar, const std::string& ruzodid) {
        Exec(*c, "update GER_REVENDA set MARCA = '" + m + "' where EMPRESA = 1 and REVENDA = 1");
        Exec(*c, "update MIT_PARAMETRO set INTEGRA_SUGAR = '" + sugar + "' where EMPRESA = 1 and REVENDA = 1");
        Exec(*c, "update SUZ_PARAMETRO set INTEGRA_RUZODID = '" + ruzodid + "' where EMPRESA = 1 and REVENDA = 1");
    };
    // Puts the columns of the queue row into one text. "PN11KSN01" reads: status "P", type "N",
    // company 1, branch 1, transaction "KSN", counter 0, series "1".
    const auto fila = [&](int nota) {
        return Valor(*c, fmt::format("select list(STATUS || TIPO || COD_EMPRESA || COD_REVENDA || TIPO_TRANSACAO || "
                                     "CONTADOR || SERIE_NF, ',') from ITC_NF where NRO_NF = {}",
                                     nota));
    };
    Nota(*c, 1, 9401, "KSN", "F");
    Nota(*c, 1, 9402, "KSN", "C");
    Nota(*c, 1, 9403, "KEN", "F");
    Nota(*c, 1, 9404, "KSN", "F");
    Veiculo(*c, 1, 9404, "KSN", 502);
    // The flag that is on belongs to the other brand. If the routine accepted either flag, invoice
    // 9401 would be queued here.
    revenda("MITS", "N", "S");
    c->Call(kF2, "GravaNFSugar", {1, 1, 9401, "1", "KSN", 0, kCallback});
    EXPECT_EQ(fila(9401), "");
    // The same brand with the flags the other way round: now 9401, refused just before, must be
    // accepted.
    revenda("MITS", "S", "N");
    for (auto [nota, transacao] :
         {std::pair{9401, "KSN"}, std::pair{9402, "KSN"}, std::pair{9403, "KEN"}, std::pair{9404, "KSN"}})
        c->Call(kF2, "GravaNFSugar", {1, 1, nota, "1", transacao, 0, kCallback});
    EXPECT_EQ(fila(9401), "PN11KSN01");
    // A cancelled invoice is queued too; the type "C" in place of "N" sets it apart.
    EXPECT_EQ(fila(9402), "PC11KSN01");
    EXPECT_EQ(fila(9403), "");  // an entry
    EXPECT_EQ(fila(9404), "");  // a used vehicle
    // The two texts are compared in full, accents included, since they are fixed values written
    // with each row.
    EXPECT_EQ(Valor(*c, "select MODULO || ' ' || DESCRICAO from ITC_NF where NRO_NF = 9401"),
              "RZIRUZOdidQOR.dll Exportação de Notas Fiscais - RUZODID QOR");
    EXPECT_NE(Valor(*c, "select ID_NF from ITC_NF where NRO_NF = 9401"),
              Valor(*c, "select ID_NF from ITC_NF where NRO_NF = 9402"));
    // The opposite check: for this brand the other flag decides, and the first one being off must
    // not matter.
    revenda("SUZU", "N", "S");
    Nota(*c, 1, 9405, "KSN", "F");
    c->Call(kF2, "GravaNFSugar", {1, 1, 9405, "1", "KSN", 0, kCallback});
    EXPECT_EQ(fila(9405), "PN11KSN01");
    // Branch 1 is the one most other tests work in, so it is left with both integrations off.
    revenda("VW", "N", "N");
}

TEST_F(Faturamento2Test, RegistrosDeDescarteUmPorLinhaDoGrupo) {
    auto c = Sessao();
    // A second active parameter and an inactive one of the same group (item 2
    // is of brand "1", group 20; items 1 and 3 of group 10).
    Exec(*c, "insert into PEC_PAR_GEST_DESCARTE (ID, EMPRESA, REVENDA, ATIVO) values (2, 1, 1, 'S')");
    Exec(*c, "insert into PEC_PAR_GEST_DESCARTE (ID, EMPRESA, REVENDA, ATIVO) values (3, 1, 1, 'N')");
    Exec(*c, "insert into PEC_PAR_GEST_DESCARTE_GRUPO (PEC_PAR_GEST_DESCARTE, MARCA, GRUPO) values (2, '1', 20)");
    Exec(*c, "insert into PEC_PAR_GEST_DESCARTE_GRUPO (PEC_PAR_GEST_DESCARTE, MARCA, GRUPO) values (3, '1', 10)");
    Nota(*c, 1, 9501, "KSN", "F");
    Peca(*c, 1, 9501, "KSN", 1, 1, 1, 10);
    Peca(*c, 1, 9501, "KSN", 2, 2, 1, 10);
    // The same item again in another line and quantity: records are made per invoice line, not per
    // item.
    Peca(*c, 1, 9501, "KSN", 3, 2, 4, 40);
    // In this routine the counter comes right after the number, before series and transaction
    // type.
    c->Call(kF2, "GeraDadosParaGestaoDeDescarte", {1, 1, 9501, 0, "1", "KSN", kCallback});
    EXPECT_EQ(Valor(*c,
                    "select list(ORDEM || '-' || ITEM_ESTOQUE, ',') from (select * from PEC_MOV_GEST_DESCARTE "
                    "where NUMERO_NOTA_FISCAL = 9501 order by ORDEM)"),
              "2-2,3-2");
    // The list above shows that both lines are there; this shows that the two rows did not get the
    // same identifier.
    EXPECT_EQ(Contagem(*c, "select count(distinct ID) from PEC_MOV_GEST_DESCARTE where NUMERO_NOTA_FISCAL = 9501"), 2);
    // No part of a disposal group: nothing.
    Nota(*c, 1, 9502, "KSN", "F");
    // Item 1 has only the inactive parameter's group to match, so the invoice ends with no record.
    Peca(*c, 1, 9502, "KSN", 1, 1, 1, 10);
    c->Call(kF2, "GeraDadosParaGestaoDeDescarte", {1, 1, 9502, 0, "1", "KSN", kCallback});
    EXPECT_EQ(Contagem(*c, "select count(*) from PEC_MOV_GEST_DESCARTE where NUMERO_NOTA_FISCAL = 9502"), 0);
}

// Eight sessions queue invoices at the same time, each inside its own open
// transaction: every row gets its own identifier.
TEST_F(Faturamento2Test, SessoesConcorrentesRecebemIdentificadoresDistintos) {
    auto c = Sessao();
    // The routine called by the threads queues nothing for other brands, so without this both
    // counts at the end would be 0.
    Exec(*c, "update GER_REVENDA set MARCA = 'YAMA' where EMPRESA = 1 and REVENDA = 2");
    constexpr int kSessoes = 8, kNotas = 4;
    for (int s = 0; s < kSessoes; ++s)
        for (int n = 0; n < kNotas; ++n) {
            // Gives each session its own block of ten numbers: session 0 uses 9600 to 9603 and
            // session 7 uses 9670 to 9673. More than ten invoices per session would overlap the
            // next block, and more than ten sessions would leave the range counted below.
            const int nota = 9600 + s * 10 + n;
            Nota(*c, 2, nota, "KSN", "F");
            Peca(*c, 2, nota, "KSN", 1, 1, 1, 10);
        }
    std::vector<std::unique_ptr<Client>> sessoes;
    // All sessions are opened here, before the first thread starts, so that the threads compete
    // over the queue calls and not over logging in. Each thread then uses its own client.
    for (int s = 0; s < kSessoes; ++s) sessoes.push_back(Sessao());
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> erros(kSessoes);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessoes; ++s) {
        // `s` is captured by value because the loop goes on changing it. Everything else is
        // captured by reference and must live until the threads are joined.
        threads.emplace_back([&, s] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // and kept as text for the main thread to check.
            try {
                Client& cs = *sessoes[s];
                // The transaction keeps the new rows invisible to the other sessions until the
                // commit. An identifier taken simply as the largest visible one plus 1 would
                // repeat here.
                cs.Call("TdmConexaoServer", "IniciaTransacao");
                for (int n = 0; n < kNotas; ++n) cs.Call(kF2, "GravaNFYamaha", Chave(2, 9600 + s * 10 + n, "KSN"));
                // A commit can be refused without an exception, by answering false, so the answer
                // is checked too.
                if (!cs.Call("TdmConexaoServer", "ComitaTransacao").result.get<bool>()) erros[s] = "commit";
            } catch (const std::exception& e) {
                erros[s] = e.what();
            }
        });
    }
    // Joining comes before any reading of `erros` and before the counts, as only then have all
    // commits ended.
    for (auto& t : threads) t.join();
    for (int s = 0; s < kSessoes; ++s) EXPECT_EQ(erros[s], "") << s;
    EXPECT_EQ(Contagem(*c, "select count(*) from YAM_XML where NUMERO_NOTA_FISCAL between 9600 and 9699"),
              kSessoes * kNotas);
    // 8 × 4 = 32 in both counts: the first would show a lost row, this one a repeated identifier.
    EXPECT_EQ(Contagem(*c,
                       "select count(distinct ID_YAM_XML) from YAM_XML where NUMERO_NOTA_FISCAL between 9600 "
                       "and 9699"),
              kSessoes * kNotas);
}

// --- providers -------------------------------------------------------------------------------

struct CasoProvedor {
    // Describes what one provider must answer: its name, the parameters to open it with, and how
    // its columns must be flagged. A column in `semFlags` is checked as having no flags; otherwise
    // one in `chaves` is a key; the rest must match `outros` exactly.
    const char* provider;
    Json params;
    std::vector<std::string> chaves;               // marked {update, where, key}
    std::vector<std::string> semFlags = {};        // never written back
    std::vector<std::string> outros = {"update"};  // the flags of every other field
};

TEST_F(Faturamento2Test, ProvedoresComChavesMarcamAsChavesDoSeuComando) {
    // The same company and branch under the two spellings of the parameter names that the cases
    // use.
    const Json ER{{"EMPRESA", 1}, {"REVENDA", 1}};
    const Json er{{"Empresa", 1}, {"Revenda", 1}};
    const Json dado{{"Empresa", 1}, {"Revenda", 1}, {"Contato", 1}, {"Origem", "P"}};
    // Key shared by dspRefCSTPisCofins and dspInfReg; a change here alters what is expected of
    // both.
    const std::vector<std::string> cst{"EMPRESA",
                                       "REVENDA",
                                       "TIPO_TRANSACAO",
                                       "CODFISCAL_OPERACAO",
                                       "PESSOA_FISICA_JURIDICA",
                                       "COM_SEM_BASE_PIS_COFINS",
                                       "COM_SEM_VALOR_PIS_COFINS",
                                       "POSICAO_FISCAL1",
                                       "POSICAO_FISCAL2"};
    // Key of the additional-data providers. For dspObservacaoNota2 ORIGEM is a key column even
    // though it is not among the parameters.
    const std::vector<std::string> dadoChaves{"EMPRESA", "REVENDA", "CONTATO", "ORIGEM"};
    const std::vector<std::string> gnre{"EMPRESA", "REVENDA", "NUMERO_GNRE", "DTA_GNRE"};
    const std::vector<std::string> vendas{
        "EMPRESA", "REVENDA",    "CODFISCAL_OPERACAO", "GRUPO_DESCONTO", "TIPO_TRANSACAO", "CATEGORIA", "DEPARTAMENTO",
        "SECAO",   "MODALIDADE", "TIPO_ITEM",          "CATEGORIA_ITEM", "VEI_NOVO_USADO", "VENDEDOR"};
    // Only the columns are checked, never the rows, so the parameter values need not find
    // anything. An empty `chaves` expects no key at all, and a fifth element of {} expects the
    // other fields to have no flags, so that they are never written.
    const std::vector<CasoProvedor> casos{
        {"dspDadoAdicional", dado, dadoChaves},
        // Other fields keep the layer's default flags.
        {"dspDadoAdicionalMovida", dado, dadoChaves, {}, {"update", "where"}},
        {"dspDadoAdicionalEmbalagem", dado, {"EMPRESA", "REVENDA", "CONTATO", "ORIGEM", "ID_EMBALAGEM"}},
        {"dspObservacaoNota", dado, dadoChaves, {"NOME_TRANSPORTADOR", "OBSERVACAO"}},
        {"dspObservacaoNota2",
         {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 1}},
         dadoChaves,
         {"NOME_TRANSPORTADOR", "OBSERVACAO"}},
        {"dspConCodFiscalOper",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"CODIGO_FISCAL", 5102}},
         {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
        {"dspCodFiscalOperacao2", ER, {"EMPRESA", "REVENDA", "CODFISCAL_OPERACAO"}},
        {"dspFormaPagto", Json::object(), {"EMPRESA", "REVENDA", "CONTATO", "CONTADOR", "CONDICAO", "NRO_DIAS"}},
        {"dspFormaPagtoOS",
         Json::object(),
         {"EMPRESA", "REVENDA", "NRO_OS", "TIPO_SERVICO_OS", "CONDICAO", "NRO_DIAS", "ORIGEM"}},
        {"dspVendedores", er, {"EMPRESA", "REVENDA", "VENDEDOR"}},
        {"dspSintegraGNRE", ER, gnre},
        {"dspConSintegraGNRE",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"DATAINI", "2024-01-01"}, {"DATAFIM", "2024-12-31"}},
         gnre},
        {"dspImpressoraFiscal", ER, {"EMPRESA", "REVENDA", "IMPRESSORA"}},
        {"dspRefCruzadaAliq", ER, {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA"}},
        {"dspImpFiscalAliq", ER, {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "CODIGO_TRIBUTACAO"}},
        {"dspReducaoZ", ER, {"EMPRESA", "REVENDA", "IMPRESSORA", "DTA_REDUCAO"}},
        {"dspReducaoBase",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"IMPRESSORA", 1}, {"DTA_REDUCAO", "2024-01-31"}},
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "DTA_REDUCAO"}},
        {"dspReducaoST",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"IMPRESSORA", 1}, {"DTA_REDUCAO", "2024-01-31"}},
         {"EMPRESA", "REVENDA", "IMPRESSORA", "POSICAO_IMPRESSORA", "DTA_REDUCAO", "CODFISCAL_OPERACAO_ST"}},
        {"dspFormulaComissao", er, {"EMPRESA", "REVENDA", "FORMULA"}},
        {"dspOutraFormula", er, {"EMPRESA", "REVENDA", "FORMULA"}},
        {"dspLinhaFormula",
         {{"Empresa", 1}, {"Revenda", 1}, {"Formula", 1}},
         {"EMPRESA", "REVENDA", "FORMULA", "SEQUENCIA"}},
        {"dspRefCruzVendas", er, vendas},
        {"dspMntRefCruzVendas", Json::object(), vendas},
        {"dspRefCruzMecanico", er, {"EMPRESA", "REVENDA", "TIPO_OS", "CATEGORIA_OS", "CATEGORIA_SERVICO", "MECANICO"}},
        {"dspRefCruzChefia",
         er,
         {"EMPRESA", "REVENDA", "TIPO_FUNCIONARIO", "DEPARTAMENTO", "SECAO", "TIPO_ITEM", "CATEGORIA_ITEM",
          "VEI_NOVO_USADO"}},
        {"dspComissaoVariavel", er, {"EMPRESA", "REVENDA", "COD_COMISSAO"}},
        {"dspComissaoSequencia",
         {{"Empresa", 1}, {"Revenda", 1}, {"CodComissao", 1}},
         {"EMPRESA", "REVENDA", "COD_COMISSAO", "SEQUENCIA"}},
        {"dspRateioDespesa",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTATO", 1}, {"ORIGEM", "P"}},
         {"EMPRESA", "REVENDA", "CONTATO", "CENTRO_CUSTO", "SEQUENCIA"}},
        {"dspProcessoDespesa", Json::object(), {"EMPRESA", "REVENDA", "NRO_PROCESSO"}},
        {"dspConTipoTransacao", Json::object(), {"TIPO_TRANSACAO"}},
        {"dspMovtoNotaVeiculo",
         ER,
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "CONTADOR", "TIPO_TRANSACAO", "ORDEM"}},
        {"dspVeiculo", {{"Empresa", 1}, {"Veiculo", 501}}, {"EMPRESA", "VEICULO"}},
        // Only the keys are written.
        {"dspRefPoliticaCond", {{"EMPRESA", 1}, {"POLITICA", 1}}, {"POLITICA", "EMPRESA", "CONDICAO"}, {}, {}},
        {"dspVenRegTipoFrota",
         {{"EMPRESA", 1}, {"REVENDA", 1}, {"VENDEDOR", 1}, {"REGIAO", 1}},
         {"EMPRESA", "REVENDA", "VENDEDOR", "REGIAO", "TIPO_FROTA"},
         {},
         {}},
        {"dspTipoFrotaDisp", {{"EMPRESA", 1}, {"REVENDA", 1}, {"VENDEDOR", 1}, {"REGIAO", 1}}, {}},
        {"dspTipoFrota", Json::object(), {}},
        {"dspInutilizaNroNFe",
         {{"Empresa", 1}, {"revenda", 1}},
         {"EMPRESA", "REVENDA", "ANO", "MODELO", "SERIE", "NRO_INICIAL", "NRO_FINAL"}},
        {"dspInscrEstadST", ER, {"EMPRESA", "REVENDA", "UF"}},
        {"dspModeloNFUsoFiscal", Json::object(), {"COD_MODELO_NF_USOFISCAL"}},
        {"dspParametro", ER, {"EMPRESA", "REVENDA"}, {}, {"update", "where"}},
        {"dspRefCSTPisCofins", {{"Empresa", 1}, {"revenda", 1}}, cst},
        {"dspInfReg", er, cst},
        {"dspInfRegCSTCTB", er, {"EMPRESA", "REVENDA", "CONTA", "NATUREZA"}},
        {"dspImpostoNcmNbs", Json::object(), {"UF", "TABELA_NCM_NBS", "CODIGO_NCM_NBS"}},
        {"dspRefNCMCodTribCFOP",
         {{"Empresa", 1}, {"revenda", 1}},
         {"EMPRESA", "REVENDA", "NCM_INICIAL", "NCM_FINAL", "TIPO_TRANSACAO", "CATEGORIA", "UF", "CODFISCAL_OPERACAO",
          "COD_TRIBUTACAO_ORI"}},
        // REG_SPED is read: ORIGEM_VALOR belongs to the key.
        {"dspEFDTab511",
         Json::object(),
         {"UF", "CODIGO_TAB_511", "CODIGO_LIVROFISCAL", "DTA_VALIDADE_INI", "ORIGEM_VALOR"}},
        {"dspImpostos",
         {{"Empresa", 1},
          {"Revenda", 1},
          {"NumeroNota", 1},
          {"SerieNota", "1"},
          {"TipoTransacao", "KSN"},
          {"Contador", 0}},
         {"EMPRESA", "REVENDA", "NUMERO_NOTA_FISCAL", "SERIE_NOTA_FISCAL", "TIPO_TRANSACAO", "CONTADOR", "ORDEM_ITEM",
          "ORDEM_SERVICO", "ORDEM_DESC_LIVRE", "ORDEM_VEICULO"}},
    };
    auto c = Sessao();
    for (const CasoProvedor& caso : casos) {
        SCOPED_TRACE(caso.provider);
        DataPacket p;
        // A provider that cannot be opened is reported and skipped, so one failure does not hide
        // the results of the providers after it.
        try {
            p = c->GetRecords(kF2, caso.provider, caso.params);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // The loop below walks through the columns that came back and could not notice a missing
        // one, so the presence of the keys is checked first.
        for (const auto& nome : caso.chaves) EXPECT_NE(Campo(p, nome), nullptr) << "sem a coluna " << nome;
        for (const auto& f : p.fields) {
            // The comparison is exact, so the provider must return its column names in the upper
            // case used in the lists.
            const bool chave = std::count(caso.chaves.begin(), caso.chaves.end(), f.name) > 0;
            const bool limpo = std::count(caso.semFlags.begin(), caso.semFlags.end(), f.name) > 0;
            if (limpo) {
                EXPECT_TRUE(f.flags.empty()) << f.name;
            } else if (chave) {
                // "where" and "key" let an update find the row, and "update" lets the key itself
                // be changed. A key may carry further flags, unlike the other fields.
                EXPECT_TRUE(Tem(f, "key") && Tem(f, "where") && Tem(f, "update")) << f.name;
            } else {
                // Sorted copies are compared, because the order of the flags carries no meaning,
                // but the set must be the same: an extra "where" on a plain field would make
                // updates fail on stale values.
                std::vector<std::string> flags = f.flags;
                std::sort(flags.begin(), flags.end());
                std::vector<std::string> esperado = caso.outros;
                std::sort(esperado.begin(), esperado.end());
                EXPECT_EQ(flags, esperado) << f.name;
            }
        }
    }
}

TEST_F(Faturamento2Test, ProvedoresQueAbremVaziosGravamPelasChaves) {
    auto c = Sessao();
    // Without parameters these two open with no rows, yet they must still accept changes, as the
    // insert below shows.
    EXPECT_TRUE(c->GetRecords(kF2, "dspFormaPagto").rows.empty());
    EXPECT_TRUE(c->GetRecords(kF2, "dspFormaPagtoOS").rows.empty());
    const Json r = Aplica(*c, "dspFormaPagto",
                          Json::array({{{"state", "insert"},
                                        {"values",
                                         {{"EMPRESA", 1},
                                          {"REVENDA", 1},
                                          {"CONTATO", 77},
                                          {"CONTADOR", 1},
                                          {"CONDICAO", 2},
                                          {"NRO_DIAS", 30},
                                          {"VALOR", 150}}}}}));
    // Stops here on failure, because the change that follows needs the inserted row.
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // Found again by its six keys (stale other values are not compared).
    const Json r2 = Aplica(*c, "dspFormaPagto",
                           Json::array({{{"state", "modify"},
                                         {"original",
                                          {{"EMPRESA", 1},
                                           {"REVENDA", 1},
                                           {"CONTATO", 77},
                                           {"CONTADOR", 1},
                                           {"CONDICAO", 2},
                                           {"NRO_DIAS", 30},
                                           {"VALOR", 999}}},
                                         {"values", {{"VALOR", 175}}}}}));
    ASSERT_EQ(r2["errorCount"], 0) << r2.dump();
    // The stored value was 150 while the change claimed 999 as the original. Had VALOR taken part
    // in the search, no row would have matched and 175 would not be here.
    EXPECT_DOUBLE_EQ(Numero(*c, "select VALOR from OFI_FORMA_PAGAMENTO where CONTATO = 77 and NRO_DIAS = 30"), 175);
}

TEST_F(Faturamento2Test, CamposDeJuncaoNuncaSaoGravados) {
    auto c = Sessao();
    // Client 9901 is the carrier that the additional data below points to; its name reaches the
    // provider through a join.
    Exec(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (9901, 'Transportadora Ágil')");
    Exec(*c,
         "insert into FAT_DADO_ADICIONAL (EMPRESA, REVENDA, CONTATO, ORIGEM, TRANSPORTADOR) values (1, 1, 55, "
         "'P', 9901)");
    Exec(*c,
         "insert into FAT_CONDICAO_PAGAMENTO (EMPRESA, CONDICAO, DES_CONDICAO, PERDESCONTO) values (1, 991, "
         "'À vista', 2)");
    // Kept as text to be joined into the SQL; the change list further down converts it back to a
    // number.
    const std::string condicao = "991";
    Exec(*c, "insert into FAT_POLITICA_CONDICAO (POLITICA, EMPRESA, CONDICAO) values (7, 1, " + condicao + ")");

    // The carrier's name is read, never written.
    const DataPacket obs =
        c->GetRecords(kF2, "dspObservacaoNota", {{"Empresa", 1}, {"Revenda", 1}, {"Contato", 55}, {"Origem", "P"}});
    // Makes sure the join gives exactly one row for the contact before a change is sent for it.
    ASSERT_EQ(obs.rows.size(), 1u);
    const Json r =
        Aplica(*c, "dspObservacaoNota",
               Json::array({{{"state", "modify"},
                             {"original", {{"EMPRESA", 1}, {"REVENDA", 1}, {"CONTATO", 55}, {"ORIGEM", "P"}}},
                             {"values", {{"NOME_TRANSPORTADOR", "Outro nome"}, {"CONSUMIDOR_FINAL", "S"}}}}}));
    ASSERT_EQ(r["errorCount"], 0) << r.dump();
    // The column of the provider's own table changed, which proves the update ran and was not
    // dropped together with the joined field.
    EXPECT_EQ(Valor(*c, "select CONSUMIDOR_FINAL from FAT_DADO_ADICIONAL where CONTATO = 55"), "S");
    EXPECT_EQ(Valor(*c, "select NOME from FAT_CLIENTE where CLIENTE = 9901"), "Transportadora Ágil");

    // Changing a policy's condition never writes the condition's description.
    const Json r2 =
        Aplica(*c, "dspRefPoliticaCond",
               Json::array({{{"state", "modify"},
                             {"original", {{"POLITICA", 7}, {"EMPRESA", 1}, {"CONDICAO", std::stoi(condicao)}}},
                             {"values", {{"POLITICA", 8}, {"DES_CONDICAO", "Mudado"}, {"PERDESCONTO", 9}}}}}));
    ASSERT_EQ(r2["errorCount"], 0) << r2.dump();
    // POLITICA is part of the key and is itself changed, from 7 to 8: the row is found by its
    // original values and then given the new one.
    EXPECT_EQ(Contagem(*c, "select count(*) from FAT_POLITICA_CONDICAO where POLITICA = 8"), 1);
    EXPECT_EQ(Valor(*c, "select DES_CONDICAO from FAT_CONDICAO_PAGAMENTO where EMPRESA = 1 and CONDICAO = " + condicao),
              "À vista");
}

TEST_F(Faturamento2Test, ProvedoresDoClienteAceitamOComandoDoCliente) {
    auto c = Sessao();
    // The last argument is a command sent by the client, which these providers run in place of one
    // of their own. The same query goes to all five, and 3 is the number of models in the demo
    // data.
    for (const char* p : {"dspNotaFiscal", "dspConsulta", "dspAuxSped", "dspRemessaBancoVendor", "dspSintegraAux3P"}) {
        const DataPacket d = c->GetRecords(kF2, p, Json::object(),
                                           "select COD_MODELO_NF_USOFISCAL from FAT_MODELO_NF_USOFISCAL order by 1");
        ASSERT_EQ(d.rows.size(), 3u) << p;
    }
    // Without UF in the result, the company and branch are the keys.
    const DataPacket cli = c->GetRecords(kF2, "dspClientesNota", Json::object(),
                                         "select EMPRESA, REVENDA, IMPRESSORA from FAT_IMPRESSORA_FISCAL");
    // The flags are worked out from the columns of the result: IMPRESSORA must carry "update"
    // alone, while for EMPRESA and REVENDA it is enough that "key" is among their flags.
    for (const auto& f : cli.fields) {
        if (f.name == "IMPRESSORA")
            EXPECT_EQ(f.flags, std::vector<std::string>{"update"});
        else
            EXPECT_TRUE(Tem(f, "key")) << f.name;
    }
}

}  // namespace
