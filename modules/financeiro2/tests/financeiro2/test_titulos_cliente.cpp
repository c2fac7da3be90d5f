// The payment batch of customer 44000300000103 over the wire: which titles the
// search lists and their balances (300.00 paid 100.00 and returned 20.00
// leaves 220.00; a reversed payment and one of another transaction do not
// count), the rules of the validation with their texts and line ends, and
// the links between titles.
#include <algorithm>
#include <string>
#include <vector>

#include "financeiro2_teste.h"

namespace {

using namespace dms::financeiro2::teste;

// Fixture whose helpers wrap the remote calls and hand back the in/out parameters together with
// the packet, so a test can compare text, total and rows of one answer.
class Financeiro2TitulosTest : public Financeiro2Suite {
protected:
    // Pairs the rows with the total that the search returns through its first parameter, not
    // through the packet.
    struct Lote {
        Json pacote;
        double total = 0;
    };
    // The 5.0 sent first is overwritten by the answer, not added to: the first case below expects
    // 490, not 495. A revenda of 0 takes in the titles of both 1 and 2, as 340 + 150 = 490 shows.
    static Lote Busca(dms::client::Client& c, const std::string& tipo, int revenda) {
        const auto r = c.Call(kFinanceiro2, "BuscaTitulosCliente", {5.0, tipo, "R", 44000300000103, 1, revenda});
        return {r.result.at("$packet"), r.params[0].get<double>()};
    }
    // Gives one "number/type" text per row, in row order, so comparing the vectors checks the
    // order too. The number is read as a double and dumped by Json, hence "44300.0/CR" and not
    // "44300/CR".
    static std::vector<std::string> Titulos(const Json& pacote) {
        std::vector<std::string> r;
        for (std::size_t i = 0; i < pacote["rows"].size(); ++i)
            r.push_back(Json(Valor(pacote, i, "TITULO").get<double>()).dump() + "/" +
                        Valor(pacote, i, "TIPO").get<std::string>());
        return r;
    }
    // ValidaTitulos of the packet; the text and the packet it answers.
    static std::pair<std::string, Json> Valida(dms::client::Client& c, const Json& pacote, const std::string& cobranca,
                                               int caixa, int banco, int origem, bool pagamentoTitulo = false,
                                               const std::string& tipo = "CR") {
        // The text and the packet both travel as in/out parameters: the service puts its warnings
        // after the customer's line, and params[1] holds the rows with GRAVAR as the validation
        // left it. The packet that was sent is not touched.
        const auto r = c.Call(kFinanceiro2, "ValidaTitulos",
                              {"Texto do cliente\r\n", Json{{"$packet", pacote}}, tipo, cobranca, caixa, banco, origem,
                               pagamentoTitulo});
        return {r.params[0].get<std::string>(), r.params[1].at("$packet")};
    }
};

TEST_F(Financeiro2TitulosTest, TheBatchListsOpenTitlesAndCustodyChequesWithTheirBalances) {
    auto c = Sessao();
    struct Caso {
        std::string tipo;
        int revenda;
        std::vector<std::string> titulos;
        double total;
    };
    const std::vector<Caso> casos{
        // 220.00 + 150.00 + the cheques 80.00 and 40.00
        {"CR", 0, {"44300.0/CR", "44301.0/CR", "44302.0/CH", "44303.0/CH"}, 490},
        {"CR", 2, {"44301.0/CR"}, 150},
        {"CR", 1, {"44300.0/CR", "44302.0/CH", "44303.0/CH"}, 340},
        // Each cheque once, though the open one is in both sets.
        {"CH", 0, {"44302.0/CH", "44303.0/CH"}, 120},
    };
    for (const Caso& caso : casos) {
        // Names the type and revenda in a failure, since the same expectations run for every case.
        SCOPED_TRACE(caso.tipo + " " + std::to_string(caso.revenda));
        const Lote lote = Busca(*c, caso.tipo, caso.revenda);
        EXPECT_EQ(Titulos(lote.pacote), caso.titulos);
        EXPECT_DOUBLE_EQ(lote.total, caso.total);
        // SEQUENCIA numbers the rows of each answer from 1, so row 0 must hold 1.
        for (std::size_t i = 0; i < lote.pacote["rows"].size(); ++i) EXPECT_EQ(Valor(lote.pacote, i, "SEQUENCIA"), i + 1);
    }

    // Narrowed to revenda 1, which leaves 44300 at index 0, 44302 at 1 and 44303 at 2; the
    // index-based checks below rely on that order.
    const Lote lote = Busca(*c, "CR", 1);
    const Json& p = lote.pacote;
    EXPECT_FALSE(p.contains("changes"));
    std::vector<std::string> nomes;
    for (const Json& f : p["fields"]) nomes.push_back(f["name"].get<std::string>());
    const std::vector<std::string> esperados{
        "SEQUENCIA", "EMPRESA", "CLIENTE", "NOME", "TITULO", "DUPLICATA", "TIPO", "TIPO_COBRANCA", "DTA_VENCIMENTO",
        "DTA_EMISSAO", "VAL_TITULO", "VAL_TITULO_STR", "DEVOLUCOES", "PAGAMENTOS", "VAL_PAGAMENTO",
        "VAL_PAGAMENTO_STR", "VAL_ACRESCIMO", "VAL_DESCONTO", "VAL_MULTA", "TOT_PAGAMENTO", "HISTORICO", "STATUS",
        "CAIXA", "BANCO", "DEPARTAMENTO", "OPERACAO", "GRAVAR", "ORIGEM", "REVENDA", "TIPO_COBRANCA_PAGTO",
        "CAIXA_PAGTO", "GRUPO_PAGTO", "BANCO_PAGTO", "TRANSACAO_PAGTO", "PAGAR_RECEBER", "VAL_HOLD_BACK",
        "VAL_FLOOR_PLAN", "VAL_BONUS", "VAL_CONTRIBUICAO", "VAL_CARTORIO", "VAL_ORIGINAL", "VAL_PAGTO_NG",
        "VAL_SEGURO_NG", "VAL_JUROS_NG", "VAL_MULTA_NG", "VAL_N_JUDICIAL_NG", "VAL_T_CARTORIO_NG", "VAL_SPC_NG",
        "VAL_SERASA_NG", "VAL_GRAVAME_NG", "VAL_TXBANCO_NG", "VAL_DESCONTO_NG"};
    // Compares the order as well as the names, because a row is an array whose cells are reached
    // by the position of the field.
    EXPECT_EQ(nomes, esperados);

    // 44300: 300.00 - (100.00 - 20.00); the reversed 50.00 and the "TR"
    // 30.00 left out.
    EXPECT_EQ(Valor(p, 0, "PAGAMENTOS"), 100.0);
    EXPECT_EQ(Valor(p, 0, "DEVOLUCOES"), 20.0);
    EXPECT_EQ(Valor(p, 0, "VAL_PAGAMENTO"), 220.0);
    EXPECT_EQ(Valor(p, 0, "TOT_PAGAMENTO"), 220.0);
    EXPECT_EQ(Valor(p, 0, "VAL_TITULO_STR"), "300,00");
    EXPECT_EQ(Valor(p, 0, "VAL_PAGAMENTO_STR"), "220,00");
    EXPECT_EQ(Valor(p, 0, "NOME"), "Cliente Financeiro Tres");
    EXPECT_EQ(Valor(p, 0, "GRAVAR"), "S");
    EXPECT_EQ(Valor(p, 0, "TIPO_COBRANCA_PAGTO"), " ");
    // The fields describing the payment come unset from the search: -1 for the numeric ones, a
    // single blank for the collection type above.
    for (const char* menosUm : {"CAIXA_PAGTO", "GRUPO_PAGTO", "BANCO_PAGTO", "TRANSACAO_PAGTO"})
        EXPECT_EQ(Valor(p, 0, menosUm), -1) << menosUm;
    EXPECT_EQ(Valor(p, 0, "VAL_HOLD_BACK"), 12.5);
    // Some value fields come as 0.0 and others as null. The two are not equal in Json, so a field
    // moved from one group to the other fails here.
    EXPECT_EQ(Valor(p, 0, "VAL_BONUS"), 0.0);
    EXPECT_EQ(Valor(p, 0, "VAL_DESCONTO_NG"), 0.0);
    EXPECT_TRUE(Valor(p, 0, "VAL_ACRESCIMO").is_null());
    EXPECT_TRUE(Valor(p, 0, "VAL_CARTORIO").is_null());
    // A title with neither payments nor returns keeps its value.
    EXPECT_TRUE(Valor(p, 1, "PAGAMENTOS").is_null());
    // Row 1 is the cheque 44302. Missing payments and returns stay null rather than 0, and must
    // still not turn the amount to pay into null.
    EXPECT_TRUE(Valor(p, 1, "DEVOLUCOES").is_null());
    EXPECT_EQ(Valor(p, 1, "TOT_PAGAMENTO"), 80.0);

    // Thousands and halves of a cent.
    Dml(*c, "update FIN_TITULO set VAL_TITULO = 1234567.5 where TITULO = 44303");
    // In a "CH" search 44302 comes first, so the changed title 44303 is at index 1.
    const Lote grande = Busca(*c, "CH", 1);
    EXPECT_EQ(Valor(grande.pacote, 1, "VAL_TITULO_STR"), "1.234.567,50");
    // Puts back the 40.00 that the totals 490, 340 and 120 count on.
    Dml(*c, "update FIN_TITULO set VAL_TITULO = 40 where TITULO = 44303");
}

TEST_F(Financeiro2TitulosTest, EveryRuleAddsItsWarningLineAndMarksTheRow) {
    auto c = Sessao();
    const Json lote = Busca(*c, "CR", 1).pacote;  // 44300, 44302 (no department), 44303
    const std::string prefixo = "Texto do cliente\r\n";
    // Builds one expected warning: linha("44303", "Banco não informado;") gives "* Advertência * :
    // (44303-01) : Banco não informado;" and a line end. The end is a parameter because the rule
    // for "M" closes with "\n" alone.
    auto linha = [](const std::string& titulo, const std::string& texto, const std::string& fim = "\r\n") {
        return "* Advertência * : (" + titulo + "-01) : " + texto + fim;
    };

    // Collection "S": no row has a bank; 44300's own reference has its "LC"
    // "S" counterpart (1009); the custody cheque 44302 has no department;
    // there is no payment reference ("PG", "S") of receivables nor cheques.
    auto [texto, pacote] = Valida(*c, lote, "S", -1, -1, -1);
    // The expected message is taken from the lookup itself, which hands it back in its tenth
    // argument (params[9]), so this test follows the lookup's wording instead of repeating it.
    const std::string semCheque = Json(c->Call("TdmIntegracaoContabilServer", "BuscaRefCruzada",
                                               {1, 1, -1, -1, -1, "CH", "PG", "S", 0, "", nullptr, false, "R"})
                                           .params[9])
                                      .get<std::string>();
    const std::string semReceber = Json(c->Call("TdmIntegracaoContabilServer", "BuscaRefCruzada",
                                                {1, 1, -1, -1, -1, "CR", "PG", "S", 0, "", nullptr, false, "R"})
                                            .params[9])
                                       .get<std::string>();
    // Stops the test here, because with no message from the lookup the expected lines built below
    // would hold only ";".
    ASSERT_FALSE(semCheque.empty());
    // Shapes a lookup message as the validation prints it: three spaces after each line end and a
    // closing ";". "A\r\nB" becomes "A\r\n   B;". The search resumes at i + 5 to step over the
    // line end and the three spaces just put in.
    auto recuado = [](std::string m) {
        for (std::size_t i = m.find("\r\n"); i != std::string::npos; i = m.find("\r\n", i + 5)) m.insert(i + 2, "   ");
        return m + ";";
    };
    ASSERT_FALSE(semReceber.empty());
    // Per row: the collection's rule, the department, then the payment's reference.
    const std::string esperado = prefixo + linha("44300", "Banco não informado;") +
                                 linha("44300", recuado(semReceber)) + linha("44302", "Banco não informado;") +
                                 linha("44302", "Título sem departamento;") + linha("44302", recuado(semCheque)) +
                                 linha("44303", "Banco não informado;") + linha("44303", recuado(semReceber));
    EXPECT_EQ(texto, esperado);
    EXPECT_EQ(Valor(pacote, 1, "GRAVAR"), "N");

    // Collection "P": reference 1006 pays receivables; 44300's own reference
    // has no "LC" "P" counterpart (rule 7 with the lookup's details); the
    // cheque after the custody cheque is looked up as a receivable again.
    std::tie(texto, pacote) = Valida(*c, lote, "P", -1, -1, -1);
    const std::string semChequeP = Json(c->Call("TdmIntegracaoContabilServer", "BuscaRefCruzada",
                                                {1, 1, -1, -1, -1, "CH", "PG", "P", 0, "", nullptr, false, "R"})
                                            .params[9])
                                       .get<std::string>();
    // Compared byte for byte, so the blank after "LC" and the two before some colons count. The -1
    // sent for caixa, banco and origem is printed as "Null", and this message ends without the ";"
    // that recuado adds.
    EXPECT_EQ(texto, prefixo +
                         linha("44300", "Ref. Cruzada do título não encontrada\r\n"
                                        "   Revenda Integração : 1\r\n"
                                        "   Tipo Lcto : CR\r\n"
                                        "   Operação : LC \r\n"
                                        "   Tipo Cobrança : P\r\n"
                                        "   Caixa : Null\r\n"
                                        "   Banco  : Null\r\n"
                                        "   Origem  : Null") +
                         linha("44302", "Título sem departamento;") + linha("44302", recuado(semChequeP)));
    EXPECT_EQ(Valor(pacote, 0, "GRAVAR"), "N");
    EXPECT_EQ(Valor(pacote, 1, "GRAVAR"), "N");
    // The unchanged lote was sent again, so marks of the "S" run do not carry over: 44303 was
    // warned about there and passes here.
    EXPECT_EQ(Valor(pacote, 2, "GRAVAR"), "S");

    // A payment of titles never looks for the title's reference.
    std::tie(texto, pacote) = Valida(*c, lote, "P", -1, -1, -1, true);
    // Only the absence of 44300 is checked; the text is not compared as a whole.
    EXPECT_EQ(texto.find("44300"), std::string::npos) << texto;
    EXPECT_EQ(Valor(pacote, 0, "GRAVAR"), "S");

    // The rules of the collection kinds, on 44303 alone (reference 99999998:
    // never rule 7).
    Json so = lote;
    // Keeps the fields of the packet and only row 2, so that Campo still finds the columns and
    // 44303 becomes row 0.
    so["rows"] = Json::array({lote["rows"][2]});
    struct Caso {
        std::string cobranca;
        int banco, origem;
        std::string texto, fim;
    };
    // Caixa is -1 in each case. For "P" a banco of 0 already counts as informed: the run above
    // with -1 raised no such warning for 44303.
    const std::vector<Caso> casos{
        {"C", -1, 5, "Caixa não informado;", "\r\n"},
        {"P", 0, -1, "Banco informado para tipo cobrança P;", "\r\n"},
        {"M", -1, -1, "Origem não informada para tipo cobrança M;", "\n"},
        {"S", -1, -1, "Banco não informado;", "\r\n"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.cobranca);
        std::tie(texto, pacote) = Valida(*c, so, caso.cobranca, -1, caso.banco, caso.origem);
        // Searching backwards from position 0 is a "starts with" test: the customer's text must
        // stay in front.
        EXPECT_EQ(texto.rfind(prefixo, 0), 0u);
        // Compares just the first warning, since others may follow it: under "S", 44303 also gets
        // the line of the missing payment reference.
        EXPECT_EQ(texto.substr(prefixo.size(), linha("44303", caso.texto, caso.fim).size()),
                  linha("44303", caso.texto, caso.fim));
        EXPECT_EQ(Valor(pacote, 0, "GRAVAR"), "N");
    }
    // Nothing to pay.
    so["rows"][0][static_cast<std::size_t>(Campo(so, "TOT_PAGAMENTO"))] = 0.0;
    std::tie(texto, pacote) = Valida(*c, so, "P", -1, -1, -1);
    EXPECT_EQ(texto.substr(prefixo.size(), linha("44303", "Valor a pagar <= 0,00;").size()),
              linha("44303", "Valor a pagar <= 0,00;"));

    // A row the client left out stays as it is.
    so["rows"][0][static_cast<std::size_t>(Campo(so, "GRAVAR"))] = "N";
    // The row still carries the zero total that gave a warning a moment ago; with GRAVAR "N" on
    // arrival no rule adds a line, and the text comes back as it was sent.
    std::tie(texto, pacote) = Valida(*c, so, "C", -1, 3, -1);
    EXPECT_EQ(texto, prefixo);
    EXPECT_EQ(pacote["rows"], so["rows"]);
}

TEST_F(Financeiro2TitulosTest, LinkedTitlesAreThoseSettledWithTheTitleAndAnOperationsAdvance) {
    auto c = Sessao();
    std::string vinculados = Chama(*c, "VerificaTitulosVinculados", {1, 1, 44000300000103, "44310", "00", "AD"});
    std::vector<std::string> partes;
    // Cuts the answer into records and keeps the ";" of each, which is why the length is j - i +
    // 1. Text after the last ";" would be dropped.
    for (std::size_t i = 0, j; (j = vinculados.find(';', i)) != std::string::npos; i = j + 1)
        partes.push_back(vinculados.substr(i, j - i + 1));
    // Sorted so that the test does not depend on the order in which the service lists the links.
    std::sort(partes.begin(), partes.end());
    EXPECT_EQ(partes, (std::vector<std::string>{"44311,01,PT,CP;", "44312,01,PP,CP;"}));
    EXPECT_EQ(Chama(*c, "VerificaTitulosVinculados", {1, 1, 44000300000103, "44300", "01", "CR"}), "");

    // The answer is a number, the advance's title, and 0.0 when there is none.
    EXPECT_EQ(Chama(*c, "VerificaAdiantamentoVinculado", {1, 1, 44000200002, "44320", "01", "CR"}), 44320.0);
    EXPECT_EQ(Chama(*c, "VerificaAdiantamentoVinculado", {1, 1, 44000300000103, "44300", "01", "CR"}), 0.0);
    EXPECT_EQ(Chama(*c, "VerificaAdiantamentoVinculado", {1, 1, 44000300000103, "44399", "01", "CR"}), 0.0);
    EXPECT_EQ(Chama(*c, "VerificaAdiantamentoVinculado", {1, 1, 44000300000103, "", "01", "CR"}), 0.0);
    // A blank title finds no links and raises no error.
    EXPECT_EQ(Chama(*c, "VerificaTitulosVinculados", {1, 1, 44000300000103, " ", "00", "AD"}), "");
}

}  // namespace
