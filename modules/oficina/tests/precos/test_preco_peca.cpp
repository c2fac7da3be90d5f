// Part prices of budget and order lines, figure by figure, and labour prices.
// The suite's parts (company 1, branch 1; average cost VAL_ESTOQUE /
// QTD_CONTABIL at the branch):
//   9001 public 100.00, warranty 80.00, VW site 90.555, average cost 50.00,
//        replacement cost 45.00
//   9002 no price at all;      9003 public 0, average stock value 100 / 3
//   9004 public 100, markup 120, VW site 95;  9005 public 200, ABC class "A"
//   9006 public 50 in promotions 901 (departments "1, 5, 12", 39.90),
//        902 ("1,2", 41.00) and 903 ("7", 35.00)
//   9007 public 12.34, average cost 12.50
// Transaction types: WP1 public, WG1 warranty, WM1 cost, WR1 replacement,
// WS1 public with a 10 % surcharge. The workshop's types: warranty WG1,
// internal WM1, external WS1. Policy by department 30 and class "A" for
// valuation "P": 7.5 %. Warranty percentages of policies 1 to 4 passed by
// the client: 10, 12.5, 0 and 100.
#include <string>
#include <vector>

#include "suite_precos.h"

namespace {

using dms::client::Client;
using dms::oficina::teste::kOficina;
using dms::oficina::teste::Parametros;
using Json = nlohmann::json;

// Both branch switches, for the markup price and for the policy by department and class, are on
// for the whole suite. Other parts keep to the ordinary path because only 9004 has a markup price
// and only 9005 an ABC class. Promotions 901 to 903 ended in January 2001 and still price the
// lines that name them, so their dates play no part when the client passes the list.
const std::vector<std::string> kFixture{
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, VALORIZACAO) values "
    "(1, 'WP1', 'Oficina preço público', 'P')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, VALORIZACAO) values "
    "(1, 'WG1', 'Oficina garantia', 'G')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, VALORIZACAO) values "
    "(1, 'WM1', 'Oficina interna', 'M')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, VALORIZACAO) values "
    "(1, 'WR1', 'Oficina reposição', 'R')",
    "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, VALORIZACAO, "
    "USA_PCT_ACRESC_DESC_TRAN, PCT_ACRESC_CUSTO_MED) values (1, 'WS1', 'Oficina com acréscimo', 'P', 'S', 10)",
    "update OFI_PARAMETRO set TIPO_TRANSACAO_GAR = 'WG1', TIPO_TRANSACAO_INT = 'WM1', TIPO_TRANSACAO_EXT = 'WS1' "
    "where EMPRESA = 1 and REVENDA = 1",
    "update PEC_PARAMETRO set USA_PRECO_MARKUP = 'S', UTILIZA_POLT_DEPTO_ABC = 'S' where EMPRESA = 1 and REVENDA = 1",
    "insert into PEC_POLT_DEPTO_ABC (EMPRESA, REVENDA, DEPTO, CURVA, VALORIZACAO, POLITICA) values "
    "(1, 1, 30, 'A', 'P', 7.5)",
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, VALORIZACAO) values "
    "(1, 1, 91, 'E', 'G')",
    "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, TIPO_SERVICO_OS, VALORIZACAO) values "
    "(1, 1, 92, 'E', 'M')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL, PRECO_GARANTIA, "
    "PRECO_ALTERNATIVO, PRECO_BASE_GARANTIA, PRECO_GARANTIA_BALCAO) values "
    "(1, 9001, 'Filtro', 100, 80, 90.555, 64.3, 0.004)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QUANTIDADE, VAL_ESTOQUE, QTD_CONTABIL, "
    "PRECO_CUSTO) values (1, 1, 9001, 10, 500, 10, 45)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE) values (1, 9002, 'Sem preço')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL) values "
    "(1, 9003, 'Junta', 0)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL) values "
    "(1, 1, 9003, 100, 3)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL, PRECO_MARKUP, "
    "PRECO_ALTERNATIVO) values (1, 9004, 'Palheta', 100, 120, 95)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL) values "
    "(1, 9005, 'Amortecedor', 200)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, CLASS_ABC) values (1, 1, 9005, 'A')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL) values "
    "(1, 9006, 'Vela', 50)",
    "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM, DEPARTAMENTOS_VALIDADE) values "
    "(1, 1, 901, '2001-01-01', '2001-01-31', '1, 5, 12')",
    "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM, DEPARTAMENTOS_VALIDADE) values "
    "(1, 1, 902, '2001-01-01', '2001-01-31', '1,2')",
    "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM, DEPARTAMENTOS_VALIDADE) values "
    "(1, 1, 903, '2001-01-01', '2001-01-31', '7')",
    "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
    "(1, 1, 901, 9006, 39.90)",
    "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
    "(1, 1, 902, 9006, 41)",
    "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
    "(1, 1, 903, 9006, 35)",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, PRECO_PUBLICO_ATUAL) values "
    "(1, 9007, 'Arruela', 12.34)",
    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL) values "
    "(1, 1, 9007, 25, 2)",
    // Labour: two policies, a service with its own price, one with 0 and one
    // with a negative price.
    "insert into OFI_POLITICA_PRECO (EMPRESA, REVENDA, POLITICA_PRECO, PRC_PUBLICO, PRC_INTERNO, PRC_GARANTIA, "
    "PRC_REVISAO, PRC_SITE_VW) values (1, 1, 1, 150, 100, 120, null, 130)",
    "insert into OFI_POLITICA_PRECO (EMPRESA, REVENDA, POLITICA_PRECO, PRC_PUBLICO, PRC_INTERNO, PRC_GARANTIA, "
    "PRC_REVISAO, PRC_SITE_VW) values (1, 1, 2, 160, 110, 125, 140, 135)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, VAL_SERVICO_UNITARIO) values (1, 9101, 250)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, VAL_SERVICO_UNITARIO) values (1, 9102, 0)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, VAL_SERVICO_UNITARIO) values (1, 9103, -5)",
};

// Most tests here are tables of lines priced through one helper, which also checks what each call
// leaves behind in the session. Rows are shared by the tests, while brand, menu and department
// belong to the session a test opens.
class PrecoPecaTest : public dms::oficina::teste::SuitePrecos {
public:
    // Takes the place of the base's static method for this class and hands it the rows above,
    // which go in once before the first test.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // One line to price and its expected figure. The rows fill the fields by position, so a new
    // field belongs at the end, with a default; put in the middle it would shift the values of the
    // existing rows. The department here is the one matched against the promotions, not the
    // session's department.
    struct Linha {
        int item;
        const char* tipo;
        const char* valorizacao;
        int politica;
        const char* transacao;
        double esperado;
        const char* promocoes = "";
        int departamento = 0;
        const char* tipoServico = "";
        bool siteVW = false;
    };
    // Puts the fields into the order the method expects, which differs from the order in the
    // struct. The figures 10, 12.5, 0 and 100 are the warranty percentages of policies 1 to 4,
    // fixed here because the expected prices below are worked out from them.
    static double Preco(Client& c, const Linha& l) {
        return c
            .Call(kOficina, "BuscaPrecoPeca",
                  {1, 1, l.item, l.tipo, l.valorizacao, l.promocoes, 10, 12.5, 0, 100, l.politica, l.transacao, 0,
                   l.tipoServico, l.departamento, l.siteVW})
            .result.get<double>();
    }
    // Each line priced, and the session's current policy left at the
    // line's policy.
    static void Confere(Client& c, const std::vector<Linha>& linhas) {
        for (const Linha& l : linhas) {
            SCOPED_TRACE(::testing::Message()
                         << "item " << l.item << " tipo " << l.tipo << " valorização " << l.valorizacao << " política "
                         << l.politica << " transação " << l.transacao << " promoções [" << l.promocoes << "]");
            // The narrow tolerance also tells rounded prices from unrounded ones: 12.34 plus 5 %
            // must be 12.957, and 12.96 would fail.
            EXPECT_NEAR(Preco(c, l), l.esperado, 1e-9);
            // Pricing a line has a side effect, the session's current policy. It is set even when
            // the policy has no factor, as for policies 0 and 7, and when the price ignores the
            // policy, as for a promotion or markup.
            EXPECT_EQ(PoliticaAtual(c), l.politica);
        }
    }
};

// The type of line, the order's valuation, the service type and the policy together choose a base
// price and a percentage. The table changes mostly one of them at a time.
TEST_F(PrecoPecaTest, CustomerAndRevisionLinesByValuationAndPolicy) {
    auto c = Sessao();
    // With valuation "G" on the order the base stays the public price: 100 plus 12.5 % is 112.50
    // under policy 2. A service type goes further and changes the base as well: type 91 starts
    // from the warranty price, 80 plus 12.5 % being 90, and type 92 from the average cost, 50 plus
    // 10 % being 55. A policy without a factor, such as 7, leaves the public price.
    Confere(*c, {
                    // Public price plus the policy factor, not rounded.
                    {9001, "E", "P", 1, "WP1", 110.00},
                    {9001, "E", "P", 2, "WP1", 105.00},
                    {9001, "E", "P", 4, "WP1", 120.00},
                    {9001, "E", "P", 0, "WP1", 100.00},
                    {9001, "R", "P", 7, "WP1", 100.00},
                    {9007, "E", "P", 2, "WP1", 12.34 + 12.34 * 0.05},
                    // Warranty valuation: the warranty percentage of the
                    // policy, rounded; a percentage of 0 falls back to the factor.
                    {9001, "R", "G", 2, "WP1", 112.50},
                    {9001, "R", "G", 3, "WP1", 100.00},
                    {9001, "E", "G", 4, "WP1", 200.00},
                    // A cost-valued transaction type still starts from the
                    // public price.
                    {9001, "E", "M", 1, "WM1", 110.00},
                    // The service type's valuation replaces the order's.
                    {9001, "E", "P", 2, "WP1", 90.00, "", 0, "91"},
                    {9001, "E", "P", 1, "WP1", 55.00, "", 0, "92"},
                    // Policy by department 30 and class "A": 200 + 15.00; for
                    // the warranty valuation the class has no row.
                    {9005, "E", "P", 1, "WP1", 215.00},
                    {9005, "E", "G", 1, "WP1", 220.00},
                });
}

// For these lines the transaction type chooses the base price, and an empty one is replaced by the
// workshop's own type for warranty or internal work.
TEST_F(PrecoPecaTest, WarrantyAndInternalLines) {
    auto c = Sessao();
    // Warranty lines add the warranty percentage of the policy and internal lines the policy
    // factor. Under policy 2 that is 12.5 % against 5 %: 80 becomes 90.00, while 50 becomes 52.50.
    // Type WR1 starts from the replacement cost, 45 plus 4.50. The floor comes before the
    // percentage and the rounding after it, so 0.01 doubles to 0.02 under policy 4 but returns to
    // 0.01 under policy 2.
    Confere(*c, {
                    // 80 + 8.00; by the workshop's warranty type 80 + 10.00.
                    {9001, "G", "", 1, "WG1", 88.00},
                    {9001, "G", "", 2, "", 90.00},
                    {9001, "G", "", 1, "WM1", 55.00},
                    {9001, "G", "", 1, "WR1", 49.50},
                    // A public-valued type keeps 0: the floor, then the
                    // warranty percentage (100 %) of 0.01.
                    {9001, "G", "", 4, "WP1", 0.02},
                    {9001, "G", "", 2, "WP1", 0.01},
                    // The contract work is no order type of its own outside Scania.
                    {9001, "C", "", 2, "WG1", 0.01},
                    // Cost plus the policy factor, rounded: 50 + 5.00; 50 +
                    // 2.50 by the workshop's internal type; 12.50 + 0.63.
                    {9001, "I", "", 1, "WM1", 55.00},
                    {9001, "I", "", 2, "", 52.50},
                    {9007, "I", "", 2, "WM1", 13.13},
                    {9002, "I", "", 4, "", 0.01},
                });
    // With brand SCA the type "C" is priced like warranty: the same line that gave 0.01 above now
    // gives 80 plus 12.5 %, or 90.00.
    Ajusta(*c, Parametros{.marca = "SCA"});
    Confere(*c, {{9001, "C", "", 2, "WG1", 90.00}});
}

// Follows a part without a public price: first the average stock value of the branch, and if there
// is none, 0.01. A zero price is not returned for these lines.
TEST_F(PrecoPecaTest, FloorAndAverageStockValue) {
    auto c = Sessao();
    // The first two lines show that the policy factor is not put on top of the floor: customer
    // prices are not rounded, so 0.01 plus 10 % would come out as 0.011. Part 9003 has a public
    // price of 0 and takes 100 / 3, also unrounded. An unknown part is priced like one without a
    // price.
    Confere(*c, {
                    {9002, "E", "P", 1, "WP1", 0.01},
                    {99999, "E", "P", 1, "WP1", 0.01},
                    {9003, "E", "P", 0, "WP1", 100.0 / 3},
                    {9002, "G", "", 0, "WP1", 0.01},
                });
    // Under these two menus the average stock value is not used as a fallback, so part 9003 drops
    // from 33.33 to the floor.
    for (int menu : {83100, 81000}) {
        Ajusta(*c, Parametros{.menu = menu});
        Confere(*c, {{9003, "E", "P", 0, "WP1", 0.01}});
    }
}

// Both special prices take the place of the public price and leave out the policy. The steps share
// one session and one parameter row, so each figure depends on the last update or adjustment
// before it.
TEST_F(PrecoPecaTest, MarkupAndVWSitePrice) {
    auto c = Sessao();
    // No department list is set yet, and the markup then applies without one. The first line would
    // be 110 from the public price, or 132 if the factor were added to the markup. A cost-valued
    // type goes back to the public price plus 10 %.
    Confere(*c, {
                    // The markup price, without policy.
                    {9004, "E", "P", 1, "WP1", 120.00},
                    {9004, "E", "", 4, "WP1", 120.00},
                    // Not for a cost-valued type.
                    {9004, "E", "M", 1, "WM1", 110.00},
                });
    // The markup only for a listed department of the branch.
    ASSERT_TRUE(RunDml(*c,
                       "update PEC_PARAMETRO set DEPTOS_USAM_PRECO_MARCKUP = '10' where EMPRESA = 1 and "
                       "REVENDA = 1"));
    // The session's department is not in this list, so the price returns to 100 plus 10 %. The
    // line's own department is 0 throughout this test and does not decide.
    Confere(*c, {{9004, "E", "P", 1, "WP1", 110.00}});
    // This list is split at each comma, with or without a blank after it. The departments of a
    // promotion are read differently, as the next test shows, so the two cannot share a parser
    // without changing prices.
    ASSERT_TRUE(RunDml(*c,
                       "update PEC_PARAMETRO set DEPTOS_USAM_PRECO_MARCKUP = '10,30' where EMPRESA = 1 and "
                       "REVENDA = 1"));
    // A plain comma list: the department after a bare comma is listed, and
    // items match whole.
    Confere(*c, {{9004, "E", "P", 1, "WP1", 120.00}});
    // The 3 must not match department 30: a search for part of the text would wrongly give the
    // markup here.
    ASSERT_TRUE(RunDml(*c,
                       "update PEC_PARAMETRO set DEPTOS_USAM_PRECO_MARCKUP = '10, 3' where EMPRESA = 1 and "
                       "REVENDA = 1"));
    Confere(*c, {{9004, "E", "P", 1, "WP1", 110.00}});
    // Department 40 is the one entry in the list and still gets 110, so being listed is not enough
    // by itself.
    Ajusta(*c, Parametros{.departamento = 40});
    ASSERT_TRUE(RunDml(*c,
                       "update PEC_PARAMETRO set DEPTOS_USAM_PRECO_MARCKUP = '40' where EMPRESA = 1 and "
                       "REVENDA = 1"));
    Confere(*c, {{9004, "E", "P", 1, "WP1", 110.00}});
    // Removes the restriction again, since the parameter row is shared with the other tests of the
    // class.
    ASSERT_TRUE(RunDml(*c,
                       "update PEC_PARAMETRO set DEPTOS_USAM_PRECO_MARCKUP = null where EMPRESA = 1 and "
                       "REVENDA = 1"));

    // The VW site price, rounded, with neither policy nor promotion.
    Ajusta(*c, Parametros{.marca = "VW", .tipoMarca = "A"});
    // The site price needs the brand, the brand type and the flag of the line together. It is
    // rounded, 90.555 to 90.56, and goes before the markup as well: part 9004 gives 95 and not
    // 120. Without the flag the same part 9001 returns to 110.
    Confere(*c, {
                    {9001, "E", "P", 1, "WP1", 90.56, "", 0, "", true},
                    {9001, "E", "P", 1, "WP1", 110.00, "", 0, "", false},
                    {9004, "E", "P", 1, "WP1", 95.00, "", 0, "", true},
                });
    // With brand type "C" the flag has no effect, and the line is priced by its policy.
    Ajusta(*c, Parametros{.marca = "VW", .tipoMarca = "C"});
    Confere(*c, {{9001, "E", "P", 1, "WP1", 110.00, "", 0, "", true}});
}

// A promotion replaces the public price and leaves out the policy; the surcharge of the
// transaction type is then applied to whatever price results.
TEST_F(PrecoPecaTest, PromotionsAndTheTransactionSurcharge) {
    auto c = Sessao();
    // The list holds one promotion per line, with either kind of line end, and blank or
    // non-numeric entries are passed over. The first promotion valid for the line's department
    // wins, not the cheapest: "902\n901" gives 41.00 for department 1 although 901 offers 39.90.
    // If none is valid the line falls back to 50 plus 10 %, or 55. A warranty line without a type
    // takes WG1, which has no surcharge, and stays at 80.00.
    Confere(*c, {
                    {9006, "E", "P", 1, "WP1", 39.90, "901", 5},
                    {9006, "E", "P", 1, "WP1", 39.90, "903\n901", 12},
                    {9006, "E", "P", 1, "WP1", 55.00, "903", 5},
                    {9006, "E", "P", 1, "WP1", 39.90, "abc\r\n\r\n901\r\n", 1},
                    {9006, "E", "P", 1, "WP1", 55.00, "abc", 5},
                    // "1,2" without a blank after the comma: the 2 is
                    // skipped, the promotion holds department 1 only.
                    {9006, "E", "P", 1, "WP1", 41.00, "902\n901", 1},
                    {9006, "E", "P", 1, "WP1", 55.00, "902", 2},
                    {9006, "E", "P", 1, "WP1", 55.00, "902", 12},
                    // The surcharge of the line's type, after the promotion;
                    // without a type, the workshop's external type (WS1) for
                    // customer and revision lines.
                    {9006, "E", "P", 1, "WS1", 39.90 * 1.1, "901", 5},
                    {9001, "E", "P", 0, "WS1", 100 * 1.1},
                    {9001, "E", "P", 0, "", 100 * 1.1},
                    {9001, "R", "P", 0, "", 100 * 1.1},
                    {9001, "G", "", 0, "", 80.00},
                });
}

// Both lookups read a column of the part directly, with no policy or transaction type involved.
TEST_F(PrecoPecaTest, WarrantyLookupsHaveAFloor) {
    auto c = Sessao();
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaPrecoBaseGarantia", {1, 9001}).get<double>(), 64.30, 1e-9);
    // The stored 0.004 is below one cent and comes back as 0.01, so the floor covers very small
    // prices as well as null ones and parts that do not exist.
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaPrecoGarantiaBalcao", {1, 9001}).get<double>(), 0.01, 1e-9);
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaPrecoBaseGarantia", {1, 9002}).get<double>(), 0.01, 1e-9);
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaPrecoGarantiaBalcao", {1, 99999}).get<double>(), 0.01, 1e-9);
}

// Labour is priced in two steps: a positive price on the service itself wins, otherwise the order
// type picks a column of the policy. Unlike parts, labour has no floor, and 0 is a possible
// answer.
TEST_F(PrecoPecaTest, LabourPriceByOrderType) {
    struct Caso {
        int servico;
        int politica;
        const char* tipo;
        bool siteVW;
        const char* tipoServico;
        double esperado;
    };
    auto c = Sessao();
    // Holds the session by reference, so the same helper sees each later change of brand without
    // being defined again.
    auto confere = [&](const std::vector<Caso>& casos) {
        for (const Caso& k : casos) {
            SCOPED_TRACE(::testing::Message() << k.servico << " " << k.politica << " " << k.tipo);
            EXPECT_NEAR(Answer(*c, kOficina, "BuscaPrecoServico",
                               {1, 1, k.servico, k.politica, k.tipo, k.siteVW, k.tipoServico})
                            .get<double>(),
                        k.esperado, 1e-9);
        }
    };
    // Service 9101 gives its own 250 even under policy 9, which does not exist. Prices of 0 and -5
    // count as no price, and service 0 also goes straight to the policy. Type "R" takes
    // PRC_REVISAO, 140 under policy 2, but under policy 1 that column is null and the public 150
    // is used. An unknown type or policy gives 0. The site flag changes nothing while the brand
    // does not call for it.
    confere({
        {9101, 1, "E", false, "", 250},
        {9101, 9, "I", false, "", 250},
        {9102, 1, "E", false, "", 150},
        {9103, 1, "E", false, "", 150},
        {0, 1, "E", false, "", 150},
        {9102, 1, "I", false, "", 100},
        {9102, 1, "G", false, "", 120},
        {9102, 1, "R", false, "", 150},
        {9102, 2, "R", false, "", 140},
        {9102, 1, "C", false, "", 0},
        {9102, 1, "X", false, "", 0},
        {9102, 9, "E", false, "", 0},
        {9102, 1, "E", true, "", 150},
    });
    // As with parts, brand SCA prices type "C" by the warranty column, 120, where it gave 0
    // before.
    Ajusta(*c, Parametros{.marca = "SCA"});
    confere({{9102, 1, "C", false, "", 120}});
    Ajusta(*c, Parametros{.marca = "VW", .tipoMarca = "A"});
    // For a revision the flag is not enough; the service type decides as well: under policy 2,
    // "CR" takes the site price 135 and "RV" keeps the revision price 140. Without the flag "CR"
    // has no effect, and policy 1 falls back to the public 150.
    confere({
        {9102, 1, "E", true, "", 130},
        {9102, 1, "E", false, "", 150},
        {9102, 2, "R", true, "CR", 135},
        {9102, 2, "R", true, "RV", 140},
        {9102, 1, "R", false, "CR", 150},
    });
    // Brand type "C" turns the site price off for labour too, so the flagged line returns to 150.
    Ajusta(*c, Parametros{.marca = "VW", .tipoMarca = "C"});
    confere({{9102, 1, "E", true, "", 150}});
}

// A contact's parts policy can come from its customer or from its requests of the given type. The
// rows are inserted here and stay in place afterwards; no other test of this class uses contacts
// 9201 and 9202.
TEST_F(PrecoPecaTest, PartsPolicyOfAContact) {
    auto c = Sessao();
    ASSERT_TRUE(
        RunDml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME, POLITICA_PECAS_OFICINA) values (9201, 'Frota', 3)"));
    ASSERT_TRUE(RunDml(*c, "insert into FAT_CLIENTE (CLIENTE, NOME) values (9202, 'Avulso')"));
    ASSERT_TRUE(RunDml(*c,
                       "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values "
                       "(1, 1, 9201, 'A', 9201)"));
    ASSERT_TRUE(RunDml(*c,
                       "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE) values "
                       "(1, 1, 9202, 'A', 9202)"));
    // The two requests share type "E" but have policies 2 and 4, so the answer reveals which of
    // them was read.
    ASSERT_TRUE(RunDml(*c,
                       "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                       "TIPO_SERVICO_OS, POLITICA_PRECO_PECA) values (1, 1, 9202, 1, 1, 'E', 2)"));
    ASSERT_TRUE(RunDml(*c,
                       "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                       "TIPO_SERVICO_OS, POLITICA_PRECO_PECA) values (1, 1, 9202, 2, 2, 'E', 4)"));
    // The policy is returned as text, with an empty text for none. Contact 9201 has no request,
    // and its customer's policy 3 answers for type "G". For contact 9202 the first request
    // decides, giving 2 and not 4; type "G" matches none of its requests and its customer has no
    // policy. An unknown contact also answers with an empty text.
    EXPECT_EQ(Answer(*c, kOficina, "BuscaPoliticaPrecoPorTipo", {9201, "G"}), "3");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaPoliticaPrecoPorTipo", {9202, "E"}), "2");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaPoliticaPrecoPorTipo", {9202, "G"}), "");
    EXPECT_EQ(Answer(*c, kOficina, "BuscaPoliticaPrecoPorTipo", {99999, "E"}), "");
}

}  // namespace
