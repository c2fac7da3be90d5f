// Parts costs and prices, discounts, promotions and substitute parts of the
// general module, called over loopback TCP as a desktop client calls them,
// on a fresh embedded demo database (company 1, branches 1 and 2). The
// fixtures use parts 95xx and customers 96xx of their own; every expected
// value is worked out by hand from the rule it checks.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

// Serves both as the key in the session's set-up list and as the target of the calls below, so the
// two must stay the same string.
constexpr const char* kGeral = "TdmGeralServer";

// Base for the suites below. Its helpers are static and hold no state; what carries over between
// calls is the session's settings and the database rows. Nothing here rolls rows back, so fixtures
// are written with "update or insert" and can run again over rows that already exist.
class PrecosTest : public dms::testing::ModuleSuite {
public:
    // googletest runs this once for each suite, so the suites derived from this class go through
    // the base set-up again by inheritance.
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(); }

protected:
    // A session of company 1, branch 1, user 2 (no function 566) with a
    // personal discount limit of 20 %, department 10, processing date
    // 16/12/2026, as the desktop client sets it up after login.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        c->Call("TAplicacaoServer", "SetUsuario", {2});
        c->Call("TAplicacaoServer", "SetPct_Usuario", {20.0});
        c->Call("TAplicacaoServer", "SetDepartamentoUsuario", {10});
        // The date goes as day/month/year text. It lies inside promotion 41 of DescontoTest, which
        // is how part 9528 gets its promotion price as reference there.
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"16/12/2026"});
        // The session's brand decides whether the dataset call overwrites the unit value; the
        // dataset test switches it to VW to see the value left alone.
        c->Call("TAplicacaoServer", "SetMarca", {"FORD"});
        return c;
    }
    // Returns only the result. Where the server answers through a parameter, as with the dataset
    // packet or the price of ItemEmPromocao, the tests use Call itself and read params.
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kGeral, metodo, std::move(params)).result;
    }
    // ASSERT_TRUE needs a function returning void. On failure it leaves Dml only: the test is
    // marked as failed, but the caller goes on to its next statement. The SQL text is printed to
    // show which one it was.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
};

// --- loyalty cost ----------------------------------------------------------------

// FORD parts priced 100 in the discount group GF (10 %, monophasic 20 %),
// IPI 10 %; branch 1 adjusts by the "B" factor 0.9 with 5 % loyalty; branch
// 2 uses option "S" without a factor.
class FidelidadeTest : public PrecosTest {
protected:
    static void Prepara(Client& c) {
        // The two percentages differ so that the result tells which one was taken: 10 leaves a
        // factor of 0.8 out and gives 0.9, 20 gives 0.8.
        Dml(c,
            "update or insert into PEC_GRUPO_DESCONTO (EMPRESA, GRUPO_DESCONTO, PCT_DESCONTO, "
            "PCT_DESC_MONOFASICAS) values (1, 'GF', 10, 20) matching (EMPRESA, GRUPO_DESCONTO)");
        // Common head of the upsert; each part appends its values and the matching clause. The
        // parts differ from 9501 in one respect: 9502 has PIS and COFINS bases of 1, which selects
        // the group discount, and 9503 has another brand.
        const char* parte =
            "update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, MARCA, GRUPO_DESCONTO, "
            "PRECO_A_VISTA, ALIQUOTA_IPI, BASE_PIS, BASE_COFINS) values ";
        Dml(c,
            std::string(parte) + "(1, 9501, 'Filtro', 'FORD', 'GF', 100, 10, 0, 0) matching (EMPRESA, ITEM_ESTOQUE)");
        Dml(c, std::string(parte) + "(1, 9502, 'Vela', 'FORD', 'GF', 100, 10, 1, 1) matching (EMPRESA, ITEM_ESTOQUE)");
        Dml(c, std::string(parte) + "(1, 9503, 'Correia', 'VW', 'GF', 100, 10, 0, 0) matching (EMPRESA, ITEM_ESTOQUE)");
        // The SP factor of 2 is a decoy: option B must take 0.9. With 2 the first case would give
        // 152 / 1.1 = 138.18 instead of 62.18.
        Dml(c,
            "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, OPC_CALC_REPOS, FAT_AJUSTE_BA, FAT_AJUSTE_SP, "
            "PERC_FIDELIDADE) values (1, 1, 'B', '0.9', '2', 5) matching (EMPRESA, REVENDA)");
        // Here the BA factor is filled in and the one for option S is null, so a result of 0 shows
        // that no other factor steps in.
        Dml(c,
            "update or insert into FOR_PARAMETRO (EMPRESA, REVENDA, OPC_CALC_REPOS, FAT_AJUSTE_BA, FAT_AJUSTE_SP, "
            "PERC_FIDELIDADE) values (1, 2, 'S', '0.9', null, 5) matching (EMPRESA, REVENDA)");
    }
};

TEST_F(FidelidadeTest, CustoFidelidadeDeCadaParte) {
    auto c = Sessao();
    Prepara(*c);
    struct Caso {
        int revenda, item;
        double lote, esperado;
        const char* caso;
    };
    // The steps for 9501 with a lot of 10: 100 less 20 % is 80, times 0.9 is 72, less 5 % loyalty
    // is 68.4, less the lot's 10 % is 61.56, and dividing by 1.1 takes out the IPI, giving
    // 55.9636. Cases without a usable brand, part or factor expect 0, not an error.
    const std::vector<Caso> casos{
        {1, 9501, 0, 100 * 0.8 * 0.9 * 0.95 / 1.1, "monophasic discount, factor B"},     // 62.1818...
        {1, 9501, 10, 100 * 0.8 * 0.9 * 0.95 * 0.9 / 1.1, "economic lot 10 %"},          // 55.9636...
        {1, 9502, 0, 100 * 0.9 * 0.9 * 0.95 / 1.1, "PIS/COFINS bases: group discount"},  // 69.9545...
        {1, 9503, 0, 0, "brand other than FORD"},
        {1, 9599, 0, 0, "no such part"},
        {2, 9501, 0, 0, "option S without a factor"},
    };
    for (const auto& k : casos) {
        // Both values of the last flag must give the same cost. The cases change branch, part and
        // lot from one call to the next, so a cached value carried over to the wrong key would
        // show.
        for (bool geral : {false, true}) {
            // The result is compared unrounded, unlike the dataset call, which delivers two
            // decimals.
            EXPECT_NEAR(Chama(*c, "CalculaCustoFidelidade", {1, k.revenda, k.item, k.lote, geral}).get<double>(),
                        k.esperado, 1e-9)
                << k.caso << (geral ? " (cached)" : "");
        }
    }
}

TEST_F(FidelidadeTest, DatasetRecebeOsCustosArredondadosEVeOPrecoAtual) {
    auto c = Sessao();
    Prepara(*c);
    // The order of the fields fixes the indexes used below: column 0 is the part, 1 the unit
    // value, 2 to 6 the calculated costs and 7 to 11 the five discounts.
    const Json campos = Json::array({
        {{"name", "ITEM_ESTOQUE"}, {"type", "integer"}},
        {{"name", "VAL_UNITARIO"}, {"type", "double"}},
        {{"name", "CUSTO_MEDIO_CALC"}, {"type", "double"}},
        {{"name", "CUSTO_TOTAL"}, {"type", "double"}},
        {{"name", "PUBLICO"}, {"type", "double"}},
        {{"name", "CUSTO_REPOSICAO"}, {"type", "double"}},
        {{"name", "LUCRO"}, {"type", "double"}},
        {{"name", "DESCONTO_1"}, {"type", "double"}},
        {{"name", "DESCONTO_2"}, {"type", "double"}},
        {{"name", "DESCONTO_3"}, {"type", "double"}},
        {{"name", "DESCONTO_4"}, {"type", "double"}},
        {{"name", "DESCONTO_5"}, {"type", "double"}},
    });
    // The discounts 0, 10, 20, null and 5 feed columns 2 to 6 in that order, and null counts as 0.
    // The VW row starts with nonzero costs, so zeros afterwards prove that they were written.
    const Json linhas = Json::array({
        Json::array({9501, 1.23, 0, 0, 0, 0, 0, 0, 10, 20, nullptr, 5}),
        Json::array({9503, 1.23, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0}),
    });
    // Sends the same constant rows on every call, so each run starts again from a unit value of
    // 1.23 and from the original costs, not from the previous answer.
    auto chama = [&](Client& s) {
        auto r = s.Call(kGeral, "CalculaCustoFidelidadeDataset",
                        Json::array({Json{{"$packet", Json{{"fields", campos}, {"rows", linhas}}}}}));
        const Json& p = r.params[0];
        // The packet may come back wrapped or bare. The check has to come first, since reading a
        // missing key of a const Json is undefined. The lambda returns a copy, which outlives the
        // local response.
        return p.contains("$packet") ? p["$packet"]["rows"] : p["rows"];
    };
    Json rows = chama(*c);
    // 100 x 0.8 x 0.9 x 0.95 = 68.4, less the lot, over 1.1, halves away from zero.
    const std::vector<double> esperado{62.18, 62.18, 55.96, 49.75, 62.18, 59.07};
    // Column 1 takes the cost without a lot. The others follow their discounts: 68.4 x 0.8 / 1.1 =
    // 49.745, rounded to 49.75, for 20 %, and 68.4 x 0.95 / 1.1 = 59.07 for 5 %.
    for (std::size_t i = 0; i < esperado.size(); ++i)
        EXPECT_NEAR(rows[0][1 + i].get<double>(), esperado[i], 1e-9) << "column " << 1 + i;
    for (std::size_t i = 1; i <= 6; ++i) EXPECT_NEAR(rows[1][i].get<double>(), 0, 1e-9) << "VW part, column " << i;

    // A price changed in the database counts from the next call.
    Dml(*c, "update PEC_ITEM_ESTOQUE set PRECO_A_VISTA = 200 where EMPRESA = 1 and ITEM_ESTOQUE = 9501");
    rows = chama(*c);
    // Twice the price gives 136.8 / 1.1 = 124.3636, rounded to 124.36.
    EXPECT_NEAR(rows[0][2].get<double>(), 124.36, 1e-9);
    // The flag labelled "cached" above must not hide the new price either.
    EXPECT_NEAR(Chama(*c, "CalculaCustoFidelidade", {1, 1, 9501, 0.0, true}).get<double>(),
                200 * 0.8 * 0.9 * 0.95 / 1.1, 1e-9);
    // The old price goes back because the check after the brand change expects 62.18 again.
    Dml(*c, "update PEC_ITEM_ESTOQUE set PRECO_A_VISTA = 100 where EMPRESA = 1 and ITEM_ESTOQUE = 9501");

    // The unit value only for a FORD session.
    c->Call("TAplicacaoServer", "SetMarca", {"VW"});
    rows = chama(*c);
    // The session's brand governs the unit value alone. The calculated cost still follows the
    // part's own brand, FORD, and so is filled in as before.
    EXPECT_NEAR(rows[0][1].get<double>(), 1.23, 1e-9);
    EXPECT_NEAR(rows[0][2].get<double>(), 62.18, 1e-9);
}

// --- transaction surcharge, cost price, rounding ----------------------------------------

TEST_F(PrecosTest, CalculaPrecoAcrescimoSoComOSinalDoTipo) {
    auto c = Sessao();
    // The two types carry the same 10 % and differ only in the sign USA_PCT_ACRESC_DESC_TRAN, so a
    // difference between 110 and 100 can come from nothing else.
    Dml(*c,
        "update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, "
        "USA_PCT_ACRESC_DESC_TRAN, PCT_ACRESC_CUSTO_MED) values (1, 'AS1', 'Com acréscimo', 'S', 10) "
        "matching (EMPRESA, TIPO_TRANSACAO)");
    Dml(*c,
        "update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, "
        "USA_PCT_ACRESC_DESC_TRAN, PCT_ACRESC_CUSTO_MED) values (1, 'AN1', 'Sem acréscimo', 'N', 10) "
        "matching (EMPRESA, TIPO_TRANSACAO)");
    struct Caso {
        const char* tipo;
        double esperado;
    };
    // An empty or unknown type leaves the price as it came in.
    for (const Caso& k : std::vector<Caso>{{"AS1", 110}, {"AN1", 100}, {"", 100}, {"ZZZ", 100}})
        EXPECT_NEAR(Chama(*c, "CalculaPrecoAcrescimo", {1, 1, 1, k.tipo, 100.0}).get<double>(), k.esperado, 1e-9)
            << k.tipo;
}

TEST_F(PrecosTest, CalculaPrecoCustoPorTipoDeTransacaoEClienteDaZonaFranca) {
    auto c = Sessao();
    // Average cost 100.01 / 3 = 33.3366..., 33.34 in the database.
    const char* parte =
        "update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, CODIGO_TRIBUTACAO_E, "
        "CODIGO_TRIBUTACAO_S, BASE_PIS, BASE_COFINS) values ";
    // 9510 and 9511 swap the incoming and outgoing tax codes, which turns the surcharge of type
    // PM2 off for the first and on for the second. 9512 lacks the PIS base only, to show that one
    // base is not enough.
    Dml(*c, std::string(parte) + "(1, 9510, 'Isenta', 10, 40, 1, 1) matching (EMPRESA, ITEM_ESTOQUE)");
    Dml(*c, std::string(parte) + "(1, 9511, 'Tributada', 40, 10, 1, 1) matching (EMPRESA, ITEM_ESTOQUE)");
    Dml(*c, std::string(parte) + "(1, 9512, 'Sem bases', 10, 10, 0, 1) matching (EMPRESA, ITEM_ESTOQUE)");
    Dml(*c, std::string(parte) + "(1, 9513, 'Sem estoque', 10, 10, 1, 1) matching (EMPRESA, ITEM_ESTOQUE)");
    // 9513 is left out on purpose: without a stock row there is no quantity to divide by, and the
    // cost expected is 0.
    for (int item : {9510, 9511, 9512})
        Dml(*c,
            "update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL) "
            "values (1, 1, " +
                std::to_string(item) + ", 100.01, 3) matching (EMPRESA, REVENDA, ITEM_ESTOQUE)");
    const char* tipo =
        "update or insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, VALORIZACAO, "
        "PCT_ACRESC_CUSTO_MED, PCT_ACRE_CUSMED_PISCOF, APLICA_PCT_ACRESC_CUSTOMED, CALCULA_PIS_COFINS, "
        "APLICA_ACRESC_CUSTMED_PISCOF, ISENTO_CALCULA_PIS_COFINS_ZFM) values ";
    // With APLICA_PCT_ACRESC_CUSTOMED null the 10 % applies whatever the part's tax code; PM2 sets
    // it to S and makes the surcharge depend on that code.
    Dml(*c, std::string(tipo) +
                "(1, 'PM1', 'Custo médio', 'S', 'M', 10, 0, null, 'N', 'N', 'N') matching (EMPRESA, "
                "TIPO_TRANSACAO)");
    Dml(*c, std::string(tipo) +
                "(1, 'PM2', 'Por tributação', 'S', 'M', 10, 0, 'S', 'N', 'N', 'N') matching "
                "(EMPRESA, TIPO_TRANSACAO)");
    // The average-cost percentage is 0 here, so whatever is added comes from the 9.25 % for
    // PIS/COFINS. The last S exempts Free Zone individuals.
    Dml(*c, std::string(tipo) +
                "(1, 'PM3', 'PIS/COFINS', 'S', 'M', 0, 9.25, 'N', 'S', 'S', 'S') matching "
                "(EMPRESA, TIPO_TRANSACAO)");
    // Both percentages are filled in, but the valuation is not M; an unchanged 33.34 shows that
    // neither is applied.
    Dml(*c, std::string(tipo) +
                "(1, 'PV1', 'Outra valorização', 'S', 'V', 10, 9.25, null, 'S', 'S', 'N') "
                "matching (EMPRESA, TIPO_TRANSACAO)");
    Dml(*c,
        "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, EH_ZONA_FRANCA_MANAUS) values (9610, "
        "'Pessoa da Zona Franca', 'F', 'S') matching (CLIENTE)");
    struct Caso {
        int item;
        const char* tipo;
        int cliente;
        double esperado;
        const char* caso;
    };
    // Results have two decimals: 33.34 x 1.1 = 36.674 gives 36.67, and 33.34 x 0.0925 = 3.084
    // gives 3.08, so 36.42 in total. Customers 9610 and 105 show that the exemption needs an
    // individual, not just a Free Zone address.
    const std::vector<Caso> casos{
        {9510, "", 101, 33.34, "no transaction type: the average cost"},
        {9510, "PV1", 101, 33.34, "valuation other than average cost"},
        {9510, "PM1", 101, 36.67, "average-cost surcharge 10 %: 36.674"},
        {9510, "PM2", 101, 33.34, "by tax code: fiscal operation 2 gives no surcharge"},
        {9511, "PM2", 101, 36.67, "by tax code: fiscal operation 1"},
        {9510, "PM3", 101, 36.42, "PIS/COFINS surcharge 9.25 % of 33.34 = 3.08"},
        {9512, "PM3", 101, 33.34, "PIS/COFINS surcharge needs both bases"},
        {9510, "PM3", 9610, 33.34, "Free Zone individual, type exempt there"},
        {9510, "PM3", 105, 36.42, "Free Zone company: the surcharge applies"},
        {9513, "PM1", 101, 0, "no accounting stock"},
    };
    for (const auto& k : casos)
        EXPECT_NEAR(Chama(*c, "CalculaPrecoCusto", {1, 1, k.item, k.tipo, k.cliente}).get<double>(), k.esperado, 1e-9)
            << k.caso;
}

TEST_F(PrecosTest, ArredondaUmValorArredondaOuCorta) {
    auto c = Sessao();
    struct Caso {
        const char* tipo;
        double valor, esperado;
    };
    // S rounds to two decimals; N and an empty type cut towards zero, so -1.159 becomes -1.15, not
    // -1.16. The double nearest to 2.675 lies just below it: rounding its exact binary value would
    // give 2.67, while 2.68 is expected.
    for (const Caso& k : std::vector<Caso>{
             {"N", 2.349, 2.34}, {"S", 2.349, 2.35}, {"S", 2.675, 2.68}, {"", 2.675, 2.67}, {"N", -1.159, -1.15}})
        EXPECT_NEAR(Chama(*c, "ArredondaUmValor", {k.tipo, k.valor}).get<double>(), k.esperado, 1e-9)
            << k.tipo << " " << k.valor;
}

// --- discounts ----------------------------------------------------------------------

class DescontoTest : public PrecosTest {
protected:
    // The parts share a public price of 100, so a discount reads directly as a price: 6 % means
    // 94. Every test of the suite calls this first, which also puts the parameters back to a known
    // state.
    static void Prepara(Client& c) {
        Dml(c,
            "update or insert into PEC_GRUPO_DESCONTO (EMPRESA, GRUPO_DESCONTO, PCT_DESCONTO_VENDA) values (1, "
            "'GD5', 5) matching (EMPRESA, GRUPO_DESCONTO)");
        Dml(c,
            "update or insert into PEC_GRUPO_DESCONTO (EMPRESA, GRUPO_DESCONTO, PCT_DESCONTO_VENDA) values (1, "
            "'GD0', 0) matching (EMPRESA, GRUPO_DESCONTO)");
        Dml(c,
            "update or insert into PEC_LOTE_ECONOMICO (EMPRESA, COD_LOTE, DESCONTO_MAXIMO) values (1, 'L8', 8) "
            "matching (EMPRESA, COD_LOTE)");
        // The policy and the lot are pieces of SQL, not values: they go into the statement as they
        // stand, so text needs its own quotes and null has none.
        struct Parte {
            int item;
            const char* grupo;
            const char* politica;
            const char* lote;
            double markup;
        };
        // Each part isolates a rule: 9520 the group maximum, 9522 the average cost, 9523 to 9525
        // the policies D, A and N, 9526 the lot, 9527 the mark-up price, 9528 policy D with a
        // promotion. 9521 has no limit of its own, so the user, customer or segment decides.
        for (const Parte& p : std::vector<Parte>{{9520, "GD5", "null", "null", 0},
                                                 {9521, "GD0", "null", "null", 0},
                                                 {9522, "GD0", "null", "null", 0},
                                                 {9523, "GD0", "'D'", "null", 0},
                                                 {9524, "GD0", "'A'", "null", 0},
                                                 {9525, "GD0", "'N'", "null", 0},
                                                 {9526, "GD5", "null", "'L8'", 0},
                                                 {9527, "GD0", "null", "null", 80},
                                                 {9528, "GD0", "'D'", "null", 0}})
            Dml(c,
                "update or insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, GRUPO_DESCONTO, "
                "PRECO_PUBLICO_ATUAL, PRECO_MARKUP, ACRESCIMO_DESCONTO, LOTE_ECONOMICO) values (1, " +
                    std::to_string(p.item) + ", 'Peça', '" + p.grupo + "', 100, " + std::to_string(p.markup) + ", " +
                    p.politica + ", " + p.lote + ") matching (EMPRESA, ITEM_ESTOQUE)");
        // Average costs 95 and 85.
        Dml(c,
            "update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL) "
            "values (1, 1, 9522, 950, 10) matching (EMPRESA, REVENDA, ITEM_ESTOQUE)");
        Dml(c,
            "update or insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, VAL_ESTOQUE, QTD_CONTABIL) "
            "values (1, 1, 9527, 850, 10) matching (EMPRESA, REVENDA, ITEM_ESTOQUE)");
        Dml(c,
            "update or insert into FAT_SEGMENTO (SEGMENTO, DES_SEGMENTO, PCTO_DESC_PERMITIDO) values (7, 'Frotas', "
            "4) matching (SEGMENTO)");
        Dml(c,
            "update or insert into FAT_SEGMENTO (SEGMENTO, DES_SEGMENTO, PCTO_DESC_PERMITIDO) values (8, "
            "'Sem limite', 0) matching (SEGMENTO)");
        struct Cliente {
            int cliente;
            const char* pct;
            const char* segmento;
        };
        // 9601 has only a customer limit, 9602 only a segment limit, 9603 both, to show which
        // comes first, and 9604 a segment whose limit is 0.
        for (const Cliente& k :
             std::vector<Cliente>{{9601, "3", "null"}, {9602, "0", "7"}, {9603, "3", "7"}, {9604, "null", "8"}})
            Dml(c, "update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, PCT_DESCONTO, SEGMENTO_PADRAO) values (" +
                       std::to_string(k.cliente) + ", 'Cliente', 'F', " + k.pct + ", " + k.segmento +
                       ") matching (CLIENTE)");
        // The part 9528 is on promotion at 120 in December.
        Dml(c,
            "update or insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM) values (1, 1, "
            "41, '2026-12-01', '2026-12-31 23:59:59') matching (EMPRESA, REVENDA, PROMOCAO)");
        // The promotion price lies above the public price of 100, so a price of 110 passes against
        // it but would fail against 100.
        Dml(c,
            "update or insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) "
            "values (1, 1, 41, 9528, 120) matching (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE)");
        // A plain update: it relies on the parameter row of branch 1 being there already. It turns
        // off the switches that single tests turn on, so a test does not depend on how an earlier
        // one ended.
        Dml(c,
            "update PEC_PARAMETRO set CONSISTE_DESC_LOTE = 'N', USA_PRECO_MARKUP = 'N', "
            "DEPTOS_USAM_PRECO_MARCKUP = null where EMPRESA = 1 and REVENDA = 1");
    }
    // The fields up to origem follow the parameter order of Desconto_Individual. A pct above 100
    // is a surcharge given as a percentage of the price, so 110 means a price of 110; a vlr of 0
    // leaves the part's own price in use. Expected codes: 0 accepted, 1 group or lot, 2 user, 3
    // below cost, 4 no part or a surcharge not allowed, 5 policy N, 6 above and 7 below the
    // reference, 8 customer, 9 segment.
    struct Caso {
        int item;
        double pct, vlr;
        bool verifica;
        int cliente, politica;
        const char* origem;
        int esperado;
        const char* caso;
    };
    static void Confere(Client& c, const std::vector<Caso>& casos) {
        for (const auto& k : casos)
            EXPECT_EQ(
                Chama(c, "Desconto_Individual", {k.item, k.pct, k.vlr, k.verifica, k.cliente, k.politica, k.origem})
                    .get<int>(),
                k.esperado)
                << k.caso;
    }
};

TEST_F(DescontoTest, CodigosDoDescontoIndividual) {
    auto c = Sessao();
    Prepara(*c);
    // Several cases break two rules at once to pin the order. With 30 % on 9522 the price of 70 is
    // below the cost of 95 and the discount above the user's 20 %: code 3 wins. With 5 % for
    // customer 9603 both 3 % and 4 % are exceeded: code 8 wins. With a price policy and a value of
    // 0, the reference is 0, so even 95 lies above it and gives 6.
    Confere(*c, {
                    {0, 5, 0, false, 0, 0, "P", 4, "no part"},
                    {9520, 10, 0, false, 0, 0, "P", 1, "above the group's 5 %"},
                    {9520, 5, 0, false, 0, 0, "P", 0, "at the group's maximum"},
                    {9521, 10, 0, false, 0, 0, "P", 0, "group maximum 0: the user's 20 % decides"},
                    {9521, 25, 0, false, 0, 0, "P", 2, "above the user's 20 %"},
                    {9521, 20.000001, 0, false, 0, 0, "P", 0, "within 0.00001 of the user's limit"},
                    {9521, 20.0001, 0, false, 0, 0, "P", 2, "beyond 0.00001 of the user's limit"},
                    {9522, 6, 0, false, 0, 0, "P", 3, "94 below the average cost 95"},
                    {9522, 30, 0, false, 0, 0, "P", 3, "below cost wins over the user's limit"},
                    {9522, 4, 0, false, 0, 0, "P", 0, "96 above the average cost"},
                    {9522, 10, 200, false, 0, 0, "P", 0, "the price given: 180 above the cost"},
                    {9521, 100.1, 0, false, 0, 0, "P", 4, "a surcharge without the part's policy"},
                    {9521, 100.1, 0, true, 0, 0, "P", 0, "a surcharge, part without a policy"},
                    {9523, 110, 0, true, 0, 0, "P", 6, "policy D: 110 above the reference 100"},
                    {9523, 5, 0, true, 0, 0, "P", 0, "policy D: a discount"},
                    {9523, 5, 0, true, 0, 1, "P", 6, "policy D with a price policy: the reference is the value 0"},
                    {9528, 110, 0, true, 0, 0, "P", 0, "policy D: the promotion price 120 is the reference"},
                    {9528, 125, 0, true, 0, 0, "P", 6, "policy D: 125 above the promotion price"},
                    {9524, 110, 0, true, 0, 0, "P", 0, "policy A: a surcharge is cleared"},
                    {9524, 5, 0, true, 0, 0, "P", 7, "policy A: 95 below the reference"},
                    {9525, 5, 0, true, 0, 0, "P", 5, "policy N"},
                    {9525, 5, 0, false, 0, 0, "P", 0, "policy N not checked"},
                    {9521, 5, 0, true, 9601, 0, "O", 8, "above the customer's 3 %"},
                    {9521, 2, 0, true, 9601, 0, "O", 0, "within the customer's 3 %"},
                    {9521, 5, 0, false, 9601, 0, "O", 0, "customer discount checked only with the policy"},
                    {9521, 5, 0, false, 9602, 0, "P", 9, "above the segment's 4 % at the counter"},
                    {9521, 5, 0, false, 9602, 0, "O", 0, "segment rule only at the counter"},
                    {9521, 3, 0, false, 9602, 0, "P", 0, "within the segment's 4 %"},
                    {9521, 5, 0, true, 9603, 0, "P", 8, "the customer's limit comes before the segment's"},
                    {9521, 5, 0, false, 9604, 0, "P", 0, "a segment limit of 0 is no limit"},
                    {9521, 5, 0, true, 9602, 0, "P", 9, "customer discount 0 is no limit"},
                });
}

TEST_F(DescontoTest, RegraDoLoteEconomico) {
    auto c = Sessao();
    Prepara(*c);
    Dml(*c, "update PEC_PARAMETRO set CONSISTE_DESC_LOTE = 'S' where EMPRESA = 1 and REVENDA = 1");
    // With the switch on, the lot's maximum replaces the group's where the part has a lot. The 6 %
    // on 9522, which gives code 3 in the test above, passes here because the cost rule is skipped.
    Confere(*c, {
                    {9526, 7, 0, false, 0, 0, "P", 0, "within the lot's 8 % (the group allows 5 %)"},
                    {9526, 9, 0, false, 0, 0, "P", 1, "above the lot's 8 %"},
                    {9520, 7, 0, false, 0, 0, "P", 1, "no lot: the group's 5 %"},
                    {9522, 6, 0, false, 0, 0, "P", 0, "the average cost is not read"},
                });
    Dml(*c, "update PEC_PARAMETRO set CONSISTE_DESC_LOTE = 'N' where EMPRESA = 1 and REVENDA = 1");
}

// The mark-up price (80, below the average cost 85) is the price only while
// the mark-up switch is on for the user and department: code 3 shows it.
TEST_F(DescontoTest, PrecoMarkupPorUsuarioEDepartamento) {
    auto c = Sessao();
    Prepara(*c);
    // Removes a grant that may be there already, so function 566 is present only from the case
    // that inserts it.
    Dml(*c, "delete from GER_FUNCAO_USUARIO where USUARIO = 3 and FUNCAO = 566");
    struct Caso {
        const char* usa;
        const char* deptos;
        int departamento, usuario, esperado;
        const char* caso;
    };
    // The doubled quotes are SQL escapes: the column ends up holding '10', '11' with its quotes.
    // The other form is a bare list such as 20,10. In the last case department 10 is not listed,
    // so only the function can turn the mark-up on.
    const std::vector<Caso> casos{
        {"'N'", "null", 10, 2, 0, "switch off"},
        {"'S'", "null", 10, 2, 3, "switch on, no department list"},
        {"'S'", "'''10'', ''11'''", 10, 2, 3, "a listed department of the branch"},
        {"'S'", "'''10'', ''11'''", 11, 2, 0, "listed, but not a department of the branch"},
        {"'S'", "'''10'', ''11'''", 20, 2, 0, "a department not listed"},
        {"'S'", "'20,10'", 10, 2, 3, "a plain comma list holds the item after a bare comma"},
        {"'S'", "'20, 1'", 10, 2, 0, "items match whole"},
        {"'S'", "'''11'''", 10, 3, 3, "function 566 turns it on for any department"},
    };
    for (const auto& k : casos) {
        // The parameters change while the session stays open, so each call has to see the values
        // just written.
        Dml(*c, std::string("update PEC_PARAMETRO set USA_PRECO_MARKUP = ") + k.usa +
                    ", DEPTOS_USAM_PRECO_MARCKUP = " + k.deptos + " where EMPRESA = 1 and REVENDA = 1");
        if (k.usuario == 3)
            Dml(*c,
                "update or insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (3, 566) matching (USUARIO, "
                "FUNCAO)");
        // Department and user stay in the session until set again, so both are set for every case.
        c->Call("TAplicacaoServer", "SetDepartamentoUsuario", {k.departamento});
        c->Call("TAplicacaoServer", "SetUsuario", {k.usuario});
        // A discount of 0 keeps the percentage limits out of play. The price is then either 80,
        // below the cost of 85 and so code 3, or 100, which gives 0.
        EXPECT_EQ(Chama(*c, "Desconto_Individual", {9527, 0.0, 0.0, false, 0, 0, "P"}).get<int>(), k.esperado)
            << k.caso;
    }
    Dml(*c, "delete from GER_FUNCAO_USUARIO where USUARIO = 3 and FUNCAO = 566");
    Dml(*c,
        "update PEC_PARAMETRO set USA_PRECO_MARKUP = 'N', DEPTOS_USAM_PRECO_MARCKUP = null where EMPRESA = 1 and "
        "REVENDA = 1");
}

// --- promotions and substitutes --------------------------------------------------------

TEST_F(PrecosTest, ItemEmPromocaoPorDataDepartamentoEOrdemDeLeitura) {
    auto c = Sessao();
    const char* promocao =
        "update or insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DTA_INICIO, DTA_FIM, "
        "DEPARTAMENTOS_VALIDADE) values ";
    // Promotion 31 lists its departments, 32 has no list, and 33 covers January only.
    Dml(*c, std::string(promocao) +
                "(1, 1, 31, '2026-12-01', '2026-12-31 23:59:59', '''10'', ''20''') matching (EMPRESA, REVENDA, "
                "PROMOCAO)");
    Dml(*c, std::string(promocao) +
                "(1, 1, 32, '2026-12-01', '2026-12-31 23:59:59', null) matching (EMPRESA, "
                "REVENDA, PROMOCAO)");
    Dml(*c, std::string(promocao) +
                "(1, 1, 33, '2026-01-01', '2026-01-31 23:59:59', null) matching (EMPRESA, "
                "REVENDA, PROMOCAO)");
    const char* item =
        "update or insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values ";
    // 9530 is in two December promotions, the first one dearer: 50 against 45. The answer 31
    // therefore comes from reading order, not from the lower price.
    Dml(*c, std::string(item) + "(1, 1, 31, 9530, 50) matching (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE)");
    Dml(*c, std::string(item) + "(1, 1, 32, 9530, 45) matching (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE)");
    Dml(*c, std::string(item) + "(1, 1, 33, 9531, 10) matching (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE)");

    struct Caso {
        const char* departamento;
        int item;
        const char* data;
        int promocao;
        double preco;
        const char* caso;
    };
    // Without a promotion the result is 0 and the price sent, 7.5, comes back unchanged. For
    // department 2 not even promotion 32 counts, although its list is null; with no department
    // set, lists are not checked.
    const std::vector<Caso> casos{
        {"", 9530, "16/12/2026", 31, 50, "two promotions: the one read first"},
        {"20", 9530, "16/12/2026", 31, 50, "department listed"},
        {"2", 9530, "16/12/2026", 0, 7.5, "department must match a whole item"},
        {"", 9531, "16/12/2026", 0, 7.5, "promotion of another month"},
        {"", 9531, "15/01/2026", 33, 10, "January's promotion"},
        {"", 9530, "01/01/2027", 0, 7.5, "after the end"},
    };
    for (const auto& k : casos) {
        c->Call(kGeral, "SetsPbDepartamentoPromocao", {k.departamento});
        auto r = c->Call(kGeral, "ItemEmPromocao", {1, 1, k.item, 7.5, k.data});
        EXPECT_EQ(r.result.get<int>(), k.promocao) << k.caso;
        // The price is the fourth parameter, sent in and returned through params, so index 3 holds
        // the answer.
        EXPECT_NEAR(r.params[3].get<double>(), k.preco, 1e-9) << k.caso;
    }
    // The list is read again: a part taken out of a promotion counts at once.
    c->Call(kGeral, "SetsPbDepartamentoPromocao", {""});
    Dml(*c, "delete from PEC_ITEM_PROMOCAO where PROMOCAO = 31 and ITEM_ESTOQUE = 9530");
    auto r = c->Call(kGeral, "ItemEmPromocao", {1, 1, 9530, 0.0, "16/12/2026"});
    // With 31 gone, promotion 32 is the next one read, and its price of 45 replaces the 0 sent.
    EXPECT_EQ(r.result.get<int>(), 32);
    EXPECT_NEAR(r.params[3].get<double>(), 45, 1e-9);
    // An impossible date is a server error, not a result of 0 that would look like "no promotion".
    EXPECT_THROW(c->Call(kGeral, "ItemEmPromocao", {1, 1, 9530, 0.0, "31/02/2026"}), dms::client::ServerError);
}

TEST_F(PrecosTest, ItemSubstituidoSoQuandoOutraPeca) {
    auto c = Sessao();
    Dml(*c,
        "update or insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, 9540, 9541) "
        "matching (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE)");
    // A part related to itself is no substitute, so this row must give 0.
    Dml(*c,
        "update or insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, 9542, 9542) "
        "matching (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE)");
    EXPECT_EQ(Chama(*c, "ItemSubstituido", {1, 9540}).get<int>(), 9541);
    EXPECT_EQ(Chama(*c, "ItemSubstituido", {1, 9542}).get<int>(), 0);
    // A part without a relation gives 0, just like one related to itself.
    EXPECT_EQ(Chama(*c, "ItemSubstituido", {1, 9549}).get<int>(), 0);
    // Relations belong to a company: the row for 9540 exists in company 1 only.
    EXPECT_EQ(Chama(*c, "ItemSubstituido", {2, 9540}).get<int>(), 0);
}

}  // namespace
