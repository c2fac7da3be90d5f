// Prices and profitability of the parts module as a desktop client uses
// them: the server in this process on a loopback port, a fresh embedded demo
// database for the suite and the client library. Expected values are worked
// out by hand from the policy rows each test writes.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kPeca = "TdmPecaServer";
constexpr const char* kGeral = "TdmGeralServer";
constexpr const char* kConexao = "TdmConexaoServer";

class PrecosTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1 (in SP, processing 15/11/2026), user 1,
    // with the general services, the general functions and the parts module.
    static std::unique_ptr<Client> Sessao() {
        auto c = Session({{kGeral, Json::array({""})}, {"TdmFuncoesGeraisServer", Json::array({""})}, {kPeca}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUsuario", {1});
        c->Call("TAplicacaoServer", "SetUFRevenda", {"SP"});
        c->Call("TAplicacaoServer", "SetDataProcessamento", {"15/11/2026"});
        return c;
    }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    static double Num(Client& c, const std::string& sql) {
        return c.Call(kConexao, "ExecutaSQLFloat", {sql}).result.get<double>();
    }
    static std::string Txt(Client& c, const std::string& sql) { return SqlText(c, sql).get<std::string>(); }

    struct Item {
        int codigo;
        std::string grupo;
        double basePis = 0, baseCofins = 0;
        double pisImporta = 0, cofinsImporta = 0;
        int revenda = 2;
        double qtd = -1, valor = 0;  // qtd < 0: no branch row
        std::string abc = "A", xyz = "1";
        int tributacao = 0;
    };
    // A part of company 1 with its public-code relation (public = internal
    // code) and, when asked, its branch row.
    static void Cria(Client& c, const Item& i) {
        Dml(c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, "
                           "GRUPO_DESCONTO, BASE_PIS, BASE_COFINS, PCT_PIS_IMPORTA, PCT_COFINS_IMPORTA, "
                           "CODIGO_TRIBUTACAO_S, PRECO_PUBLICO_ATUAL) values (1, {0}, 'P{0}', 'Peça {0}', '{1}', {2}, "
                           "{3}, {4}, {5}, {6}, 99.90)",
                           i.codigo, i.grupo, i.basePis, i.baseCofins, i.pisImporta, i.cofinsImporta, i.tributacao));
        Dml(c, fmt::format("insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, {0}, {0})",
                           i.codigo));
        if (i.qtd >= 0)
            Dml(c, fmt::format("insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, "
                               "VAL_ESTOQUE, CLASS_ABC, CLASS_XYZ) values (1, {}, {}, {}, {}, '{}', '{}')",
                               i.revenda, i.codigo, i.qtd, i.valor, i.abc, i.xyz));
    }
    static void Politica(Client& c, int revenda, int depto, const std::string& grupo, double impostos, double despesas,
                         double margem, const std::string& padrao = "N", const std::string& tipoCusto = "N") {
        Dml(c, fmt::format("insert into PEC_PRECO_MINIMO (EMPRESA, REVENDA, DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, "
                           "CLASS_XYZ, PCT_IMPOSTOS, PCT_DESPESAS, MARGEM_CONTRIB, TIPO_CUSTO, CONSI_REPOSQTDZERO, "
                           "FORMULA_PADRAO) values (1, {}, {}, '{}', 'A', '1', {}, {}, {}, '{}', 'N', '{}')",
                           revenda, depto, grupo, impostos, despesas, margem, tipoCusto, padrao));
    }

    struct Renta {
        int resultado;
        double vRenta, tPrecoC, tValorD;
    };
    static Renta Rentabilidades(Client& c, int item, int depto, double venda, const std::string& uf = "",
                                int revenda = 2, double desejada = 0, double vRentaAntes = 0) {
        const auto r = c.Call(kPeca, "CalculaRentabilidades",
                              {item, depto, venda, uf, vRentaAntes, 0.0, 0.0, 1, revenda, 0, desejada});
        return {r.result.get<int>(), r.params[4].get<double>(), r.params[5].get<double>(), r.params[6].get<double>()};
    }
    static Renta Geral(Client& c, int item, int depto, double venda, const std::string& uf = "") {
        const auto r = c.Call(kPeca, "CalculaRentabilidadeGeral", {item, depto, venda, uf, 0.0, 0.0, 0.0});
        return {r.result.get<int>(), r.params[4].get<double>(), r.params[5].get<double>(), r.params[6].get<double>()};
    }
    // A client packet of one or more rows from field names and values.
    static Json Pacote(const std::vector<std::string>& campos, const Json& linhas) {
        Json fields = Json::array();
        for (const auto& n : campos) fields.push_back({{"name", n}, {"type", "string"}});
        return {{"$packet", {{"fields", fields}, {"rows", linhas}}}};
    }
    // The tax-aware profitability of a sale line of 100 in the session's branch.
    struct Real {
        double vRenta, tPrecoC, tValorD, impostos, venda;
        std::string novo;
    };
    static Real CalculaReal(Client& c, int item, int depto, double venda, const std::string& transacao, double ipi = 0,
                            double frete = 0, double desejada = 0, double vRenta = 0, double impostos = 0,
                            double valorVenda = 0) {
        const auto r = c.Call(kPeca, "CalculaRentabilidadeReal",
                              {item, depto,    0,          0,  venda, "", transacao, "",  ipi,   vRenta,  0.0,
                               0.0,  impostos, valorVenda, "", -1,    -1, 0,         0.0, frete, desejada});
        EXPECT_EQ(r.result, 0);
        return {r.params[9].get<double>(),  r.params[10].get<double>(), r.params[11].get<double>(),
                r.params[12].get<double>(), r.params[13].get<double>(), r.params[14].get<std::string>()};
    }
};

// ===========================================================================
// Profitability by the price policy.

TEST_F(PrecosTest, ProfitabilityOfOnePartFollowsThePolicyOfItsClassesGroupAndState) {
    auto c = Sessao();
    Dml(*c, "update GER_REVENDA set PCT_PIS = 1.65, PCT_COFINS = 7.6 where EMPRESA = 1 and REVENDA = 2");
    Politica(*c, 2, 9, "GP", 20, 5, 5, "S");
    Politica(*c, 2, 1, "G1", 18, 10, 15);
    Dml(*c,
        "insert into PEC_PRCMINIMO_UF (EMPRESA, REVENDA, DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, CLASS_XYZ, UF, "
        "PCT_IMPOSTOS, PCT_DESPESAS, MARGEM_CONTRIB) values (1, 2, 1, 'G1', 'A', '1', 'RJ', 9, 10, 15)");
    Cria(*c, {.codigo = 8001, .grupo = "G1", .qtd = 10, .valor = 500});
    Cria(*c, {.codigo = 8002, .grupo = "G1", .basePis = 100, .baseCofins = 100, .qtd = 10, .valor = 500});
    Cria(*c, {.codigo = 8003, .grupo = "G1"});
    Cria(*c, {.codigo = 8004, .grupo = "G1", .qtd = 0, .valor = 50});
    Cria(*c, {.codigo = 8005, .grupo = "GX", .qtd = 10, .valor = 500});
    Cria(*c, {.codigo = 8006, .grupo = "G1", .pisImporta = 2.1, .cofinsImporta = 9.65, .qtd = 10, .valor = 500});

    struct Caso {
        const char* nome;
        int item, depto;
        double venda;
        std::string uf;
        double desejada;
        Renta esperado;
    } casos[] = {
        // Policy 18/10/15 less PIS 1.65 + COFINS 7.6: net taxes 8.75.
        {"bases zero", 8001, 1, 100, "", 0, {1, 16.25, 50, 33.75}},
        // Both bases above 0.001: no PIS nor COFINS deducted, net 18.
        {"own bases", 8002, 1, 100, "", 0, {1, 7, 50, 43}},
        // No branch row: cost 0.01, no classes, nothing to cover.
        {"no branch row", 8003, 1, 100, "", 0, {2, 99.99, 0.01, 0}},
        // No quantity: cost 0.01 even with a stock value.
        {"no quantity", 8004, 1, 100, "", 0, {1, 66.24, 0.01, 33.75}},
        // No policy row for the group: the standard row 20/5/5.
        {"standard row", 8005, 1, 100, "", 0, {1, 29.25, 50, 20.75}},
        // Import PIS/COFINS rates replace the branch's: 18 - 11.75.
        {"import rates", 8006, 1, 100, "", 0, {1, 18.75, 50, 31.25}},
        // The state row 9/10/15: net taxes below zero count as 0.
        {"state row", 8001, 1, 100, "RJ", 0, {2, 25, 50, 25}},
        // Department 0: the discount group is not taken, no policy.
        {"no department", 8001, 0, 100, "", 0, {2, 50, 50, 0}},
        // Desired 20%: factor round2(100 / 0.4625) = 216.22.
        {"desired", 8001, 1, 100, "", 20, {1, -58.11, 50, 108.11}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        const Renta r = Rentabilidades(*c, k.item, k.depto, k.venda, k.uf, 2, k.desejada);
        EXPECT_EQ(r.resultado, k.esperado.resultado);
        EXPECT_NEAR(r.vRenta, k.esperado.vRenta, 1e-9);
        EXPECT_NEAR(r.tPrecoC, k.esperado.tPrecoC, 1e-9);
        EXPECT_NEAR(r.tValorD, k.esperado.tValorD, 1e-9);
    }
    // A sale price of 0 leaves the profitability as the caller passed it.
    const Renta zero = Rentabilidades(*c, 8001, 1, 0, "", 2, 0, 123.5);
    EXPECT_DOUBLE_EQ(zero.vRenta, 123.5);
    EXPECT_DOUBLE_EQ(zero.tValorD, 0);

    // The standard row is cached for the session until it is forgotten.
    Dml(*c, "update PEC_PRECO_MINIMO set PCT_IMPOSTOS = 30 where EMPRESA = 1 and REVENDA = 2 and FORMULA_PADRAO = 'S'");
    EXPECT_NEAR(Rentabilidades(*c, 8005, 1, 100).tValorD, 20.75, 1e-9);
    c->Call(kPeca, "LimpaVarRentabilidade");
    EXPECT_NEAR(Rentabilidades(*c, 8005, 1, 100).tValorD, 30.75, 1e-9);

    // A real-profitability call for the branch whose transaction type
    // computes no PIS/COFINS leaves the branch's rates unread: this form
    // then reads them itself (8001 as "bases zero" above).
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, CALCULA_PIS_COFINS, EXCLUIR_ICMS_BASE_PIS_COFINS, "
        "CFOP_ESTADUAL) values (1, 'RS3', 'N', 'N', 5102)");
    c->Call(kPeca, "LimpaVarRentabilidade");
    c->Call(kPeca, "CalculaRentabilidadeReal",
            {8001, 1, 0, 0, 100.0, "", "RS3", "", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, "", 1, 2, 0, 0.0, 0.0, 0.0});
    const Renta depois = Rentabilidades(*c, 8001, 1, 100);
    EXPECT_NEAR(depois.tValorD, 33.75, 1e-9);
    EXPECT_NEAR(depois.vRenta, 16.25, 1e-9);
}

TEST_F(PrecosTest, TheMonthsCostSurchargeRaisesTheCostByBatchFirst) {
    auto c = Sessao();
    const std::string mes = "202611";  // the session's processing month
    Dml(*c, "update GER_REVENDA set PCT_PIS = 1.65, PCT_COFINS = 7.6 where EMPRESA = 1 and REVENDA = 2");
    Politica(*c, 2, 2, "G1", 18, 10, 15);
    Cria(*c, {.codigo = 8011, .grupo = "G1", .qtd = 10, .valor = 500});
    // The surcharge is the session branch's for the processing month.
    Dml(*c, fmt::format("insert into GER_CUSTO_RENTABILIDADE (EMPRESA, REVENDA, ANO_MES, DEPARTAMENTO, PERCENTUAL) "
                        "values (1, 1, '{}', 2, 10)",
                        mes));
    Dml(*c,
        "insert into GER_CUSTO_RENTABILIDADE (EMPRESA, REVENDA, ANO_MES, DEPARTAMENTO, PERCENTUAL) values (1, 1, "
        "'202001', 2, 7.5)");
    Renta r = Rentabilidades(*c, 8011, 2, 100);
    EXPECT_NEAR(r.tPrecoC, 55, 1e-9);
    EXPECT_NEAR(r.vRenta, 100 - (55 + 33.75), 1e-9);
    // An item of an economic batch with its own surcharge takes that one.
    Dml(*c, "update PEC_ITEM_ESTOQUE set LOTE_ECONOMICO = 'L9' where EMPRESA = 1 and ITEM_ESTOQUE = 8011");
    Dml(*c, fmt::format("insert into GER_CUSTO_RENTABILIDADE_LOTE (EMPRESA, REVENDA, ANO_MES, DEPARTAMENTO, "
                        "LOTE_ECONOMICO, PERCENTUAL) values (1, 1, '{}', 2, 'L9', 20)",
                        mes));
    EXPECT_NEAR(Rentabilidades(*c, 8011, 2, 100).tPrecoC, 60, 1e-9);

    auto custo = [&](const std::string& anoMes, int empresa, int revenda, int depto = 2) {
        return c->Call(kPeca, "CalculaCustoRentabilidades", {8011, depto, anoMes, empresa, revenda})
            .result.get<double>();
    };
    EXPECT_DOUBLE_EQ(custo("", 0, 0), 20);         // batch row of the processing month
    EXPECT_DOUBLE_EQ(custo("202001", 0, 0), 7.5);  // a given month, no batch row there
    EXPECT_DOUBLE_EQ(custo("202001", 1, 1), 7.5);
    EXPECT_DOUBLE_EQ(custo("", 1, 2), 0);     // another branch has none
    EXPECT_DOUBLE_EQ(custo("", 0, 0, 3), 0);  // nor another department
}

TEST_F(PrecosTest, TheListFormKeepsEachItemsPisAndItsCostUnrounded) {
    auto c = Sessao();
    Dml(*c, "update GER_REVENDA set PCT_PIS = 1.65, PCT_COFINS = 7.6 where EMPRESA = 1 and REVENDA = 1");
    Politica(*c, 1, 3, "G1", 18, 10, 15);
    Dml(*c,
        "insert into PEC_PRCMINIMO_UF (EMPRESA, REVENDA, DEPARTAMENTO, GRUPO_DESCONTO, CLASS_ABC, CLASS_XYZ, UF, "
        "PCT_IMPOSTOS, PCT_DESPESAS, MARGEM_CONTRIB) values (1, 1, 3, 'G1', 'A', '1', 'RJ', 9, 10, 15)");
    Cria(*c, {.codigo = 8101, .grupo = "G1", .basePis = 100, .baseCofins = 100, .revenda = 1, .qtd = 10, .valor = 500});
    Cria(*c, {.codigo = 8102, .grupo = "G1", .revenda = 1, .qtd = 4, .valor = 100});
    Cria(*c, {.codigo = 8103, .grupo = "G1", .revenda = 1, .qtd = 3, .valor = 10});

    // An item with its own bases does not change the PIS of the next one.
    Renta r = Geral(*c, 8101, 3, 100);
    EXPECT_EQ(r.resultado, 1);
    EXPECT_NEAR(r.tValorD, 43, 1e-9);
    EXPECT_NEAR(r.vRenta, 7, 1e-9);
    r = Geral(*c, 8102, 3, 100);
    EXPECT_NEAR(r.tValorD, 33.75, 1e-9);
    EXPECT_NEAR(r.tPrecoC, 25, 1e-9);
    EXPECT_NEAR(r.vRenta, 41.25, 1e-9);
    // The list form does not round the cost.
    r = Geral(*c, 8103, 3, 100);
    EXPECT_NEAR(r.tPrecoC, 10.0 / 3, 1e-12);
    // The state row.
    r = Geral(*c, 8102, 3, 100, "RJ");
    EXPECT_EQ(r.resultado, 1);
    EXPECT_NEAR(r.tValorD, 25, 1e-9);
    EXPECT_NEAR(r.vRenta, 50, 1e-9);

    // Over a packet: VAL_RENTABILIDADE always, LUCRO only where it is 0.
    Json pacote = {{"fields",
                    {{{"name", "ITEM_ESTOQUE"}, {"type", "integer"}},
                     {{"name", "PRECO_PUBLICO_ATUAL"}, {"type", "double"}},
                     {{"name", "VAL_RENTABILIDADE"}, {"type", "double"}},
                     {{"name", "LUCRO"}, {"type", "double"}}}},
                   {"rows", {{8101, 100, 0, 0}, {8102, 100, 0, 5}, {8103, 0, 0, nullptr}}}};
    const auto d = c->Call(kPeca, "CalculaRentabilidadeGeralDataset", {3, "", {{"$packet", pacote}}});
    const Json& linhas = d.params[2]["$packet"]["rows"];
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_NEAR(linhas[0][2].get<double>(), 7, 1e-9);
    EXPECT_NEAR(linhas[0][3].get<double>(), 7, 1e-9);
    EXPECT_NEAR(linhas[1][2].get<double>(), 41.25, 1e-9);
    EXPECT_NEAR(linhas[1][3].get<double>(), 5, 1e-9);
    // A price of 0 leaves the profitability at 0.
    EXPECT_NEAR(linhas[2][2].get<double>(), 0, 1e-9);
    // A packet without the fields it needs is refused.
    Json sem = {{"fields", {{{"name", "ITEM_ESTOQUE"}, {"type", "integer"}}}}, {"rows", Json::array()}};
    EXPECT_THROW(c->Call(kPeca, "CalculaRentabilidadeGeralDataset", {3, "", {{"$packet", sem}}}), ServerError);
}

// ===========================================================================
// Profitability with the sale's taxes.

TEST_F(PrecosTest, TheTaxAwareProfitabilityAddsPisCofinsAndIcmsByTheSalesTaxCode) {
    auto c = Sessao();
    Dml(*c, "update GER_REVENDA set PCT_PIS = 1.65, PCT_COFINS = 7.6 where EMPRESA = 1 and REVENDA = 1");
    Dml(*c,
        "update PEC_PARAMETRO set NOVOCALC_RENTABILIDADE = 'N', SOMAR_ICMS = null, SOMAR_IPI_VALORVENDA = null, "
        "SOMAR_PIS_COFINSOUT = null, SOMAR_ICMS_DIFAL_ICMSSUB = null, CONSIDERAR_ICMS_RENT = 'N' where EMPRESA = "
        "1 and REVENDA = 1");
    for (auto [tipo, pisCofins, excluiIcms] :
         {std::tuple{"RT1", "S", "N"}, std::tuple{"RT2", "S", "S"}, std::tuple{"RT3", "N", "N"}})
        Dml(*c, fmt::format("insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, CALCULA_PIS_COFINS, "
                            "EXCLUIR_ICMS_BASE_PIS_COFINS, CFOP_ESTADUAL) values (1, '{}', '{}', '{}', 5102)",
                            tipo, pisCofins, excluiIcms));
    // 91 taxed on the whole value; 93 "other" (no ICMS unless the branch asks).
    Dml(*c,
        "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, BASE_ICM, SUBSTITUICAO, OPERACAO_FISCAL) "
        "values (1, 91, 100, 'N', '1')");
    Dml(*c,
        "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, BASE_ICM, SUBSTITUICAO, OPERACAO_FISCAL) "
        "values (1, 93, 100, 'N', '3')");
    // A policy without taxes of its own (5) and one with (6).
    Politica(*c, 1, 5, "G1", 0, 10, 15);
    Politica(*c, 1, 6, "G1", 18, 10, 15);
    Cria(*c, {.codigo = 8201,
              .grupo = "G1",
              .basePis = 100,
              .baseCofins = 100,
              .revenda = 1,
              .qtd = 10,
              .valor = 500,
              .tributacao = 93});
    Cria(*c, {.codigo = 8202,
              .grupo = "G1",
              .basePis = 100,
              .baseCofins = 100,
              .revenda = 1,
              .qtd = 10,
              .valor = 500,
              .tributacao = 91});

    // The first call of the session is of a type without PIS and COFINS: the
    // next type that has them still deducts the branch's rates.
    Real r = CalculaReal(*c, 8201, 5, 100, "RT3");
    EXPECT_NEAR(r.tValorD, 25, 1e-9);
    EXPECT_NEAR(r.vRenta, 25, 1e-9);
    EXPECT_EQ(r.novo, "N");
    r = CalculaReal(*c, 8201, 5, 100, "RT1");
    EXPECT_NEAR(r.tValorD, 25 + 1.65 + 7.6, 1e-9);
    EXPECT_NEAR(r.vRenta, 15.75, 1e-9);

    struct Caso {
        const char* nome;
        int item, depto;
        const char* tipo;
        double tValorD, vRenta;
    } casos[] = {
        // ICMS 18% of 100 on top of PIS and COFINS.
        {"icms", 8202, 5, "RT1", 25 + 1.65 + 7.6 + 18, -2.25},
        // ICMS excluded from the PIS/COFINS base: 82 x 1.65% and 82 x 7.6%.
        {"icms out of the base", 8202, 5, "RT2", 25 + 1.353 + 6.232 + 18, -0.585},
        // Operation "3" and the branch does not consider ICMS.
        {"other operation", 8201, 5, "RT1", 34.25, 15.75},
        // A policy with its own net taxes is the policy's answer.
        {"own net taxes", 8201, 6, "RT1", 43, 7},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        r = CalculaReal(*c, k.item, k.depto, 100, k.tipo, 0, 0, 0, 0, 11.11, 22.22);
        EXPECT_NEAR(r.tValorD, k.tValorD, 1e-9);
        EXPECT_NEAR(r.vRenta, k.vRenta, 1e-9);
        EXPECT_NEAR(r.tPrecoC, 50, 1e-9);
        // The older formula leaves the newer one's outputs as passed.
        EXPECT_DOUBLE_EQ(r.impostos, 11.11);
        EXPECT_DOUBLE_EQ(r.venda, 22.22);
    }
    // The price of a desired profitability: round2(100 / (1 - (0.0165 +
    // 0.076 + 0.18 + 0.2))) = 189.57 and round2(50 x 1.8957) = 94.79; without
    // ICMS round2(100 / 0.7075) = 141.34 and 70.67.
    EXPECT_NEAR(CalculaReal(*c, 8202, 5, 100, "RT1", 0, 0, 20).venda, 94.79, 1e-9);
    EXPECT_NEAR(CalculaReal(*c, 8201, 5, 100, "RT1", 0, 0, 20).venda, 70.67, 1e-9);

    // The branch's PIS and COFINS are cached by the first call whose type
    // computes them; a type without them neither clears nor fills the cache,
    // and works on copies of it. Without the rates the price of a desired 20 %
    // is round2(100 / 0.8) = 125 and round2(50 x 1.25) = 62.50; with them 70.67.
    c->Call(kPeca, "LimpaVarRentabilidade");
    struct Chamada {
        const char* tipo;
        double venda;
    } chamadas[] = {
        {"RT3", 62.50},  // first call of the branch, a type without PIS and COFINS: nothing cached
        {"RT3", 62.50},  // ... still nothing
        {"RT1", 70.67},  // the first type that computes them caches the rates
        {"RT3", 70.67},  // and a type without them does not clear them
        {"RT1", 70.67},
    };
    for (const Chamada& k : chamadas) {
        SCOPED_TRACE(k.tipo);
        EXPECT_NEAR(CalculaReal(*c, 8201, 5, 100, k.tipo, 0, 0, 20).venda, k.venda, 1e-9);
    }

    // The newer formula: taxes and sale value with freight and IPI.
    Dml(*c,
        "update PEC_PARAMETRO set NOVOCALC_RENTABILIDADE = 'S', SOMAR_ICMS = 'N', SOMAR_IPI_VALORVENDA = 'S', "
        "SOMAR_PIS_COFINSOUT = 'S' where EMPRESA = 1 and REVENDA = 1");
    r = CalculaReal(*c, 8201, 5, 100, "RT1", 5, 10);
    EXPECT_EQ(r.novo, "S");
    EXPECT_NEAR(r.tValorD, 34.25, 1e-9);
    EXPECT_NEAR(r.impostos, 1.65 + 7.6 + 0.17 + 0.76, 1e-9);  // freight PIS 0.165 -> 0.17
    EXPECT_NEAR(r.venda, 115, 1e-9);
    EXPECT_NEAR(r.vRenta, (1 - 50 / (115 - 10.18)) * 100, 1e-9);
    Dml(*c, "update PEC_PARAMETRO set SOMAR_ICMS = 'S' where EMPRESA = 1 and REVENDA = 1");
    r = CalculaReal(*c, 8202, 5, 100, "RT1", 5, 10);
    EXPECT_NEAR(r.tValorD, 52.25, 1e-9);
    EXPECT_NEAR(r.impostos, 1.65 + 7.6 + 18 + 1.8 + 0.17 + 0.76, 1e-9);
    EXPECT_NEAR(r.vRenta, (1 - 50 / (115 - 29.98)) * 100, 1e-9);
    // A sale price of 0 keeps what the caller passed.
    r = CalculaReal(*c, 8201, 5, 0, "RT1", 5, 10, 0, 3.5, 4.5, 5.5);
    EXPECT_DOUBLE_EQ(r.vRenta, 3.5);
    EXPECT_DOUBLE_EQ(r.impostos, 4.5);
    EXPECT_DOUBLE_EQ(r.venda, 5.5);
}

TEST_F(PrecosTest, TheIssRateOfATaxCodeFallsBackOnTheBranchs) {
    auto c = Sessao();
    Dml(*c, "update GER_REVENDA set PCT_ISSQN = 2.5 where EMPRESA = 1 and REVENDA = 1");
    Dml(*c,
        "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, BASE_ICM, OPERACAO_FISCAL, "
        "BCRED_ISEN_OUT, ALIQUOTA_ISSQN) values (1, 95, 60, '5', 'I', 3)");
    Dml(*c,
        "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, BASE_ICM, OPERACAO_FISCAL, "
        "BCRED_ISEN_OUT, ALIQUOTA_ISSQN) values (1, 96, 80, '1', 'O', 4)");
    struct Caso {
        int codigo;
        Json esperado;
    } casos[] = {
        {99999, {99999, 2.5, 100, 1, "O"}},
        {95, {95, 3, 60, 5, "I"}},
        {96, {96, 2.5, 80, 1, "O"}},  // the code's ISS rate only for operation 5
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.codigo);
        EXPECT_EQ(c->Call(kPeca, "BuscaAliquotaISS", {k.codigo, 0.0, 0.0, 0, ""}).params, k.esperado);
    }
}

// ===========================================================================
// Price-policy switches and promotions.

TEST_F(PrecosTest, ThePolicySwitchesAnswerOnlyAnExactS) {
    auto c = Sessao();
    Dml(*c,
        "update PEC_PARAMETRO set UTILIZA_POLT_DEPTO_ABC = 'S', UTILIZA_POLITICA_ORIGEM_PC_IT = 'S', "
        "PER_ORIGEM_IMPORTADO_PC_IT = 12.5, PER_ORIGEM_NACIONAL_PC_IT = 4 where EMPRESA = 1 and REVENDA = 1");
    Dml(*c,
        "update PEC_PARAMETRO set UTILIZA_POLT_DEPTO_ABC = 's', UTILIZA_POLITICA_ORIGEM_PC_IT = 'N', "
        "PER_ORIGEM_IMPORTADO_PC_IT = 12.5, PER_ORIGEM_NACIONAL_PC_IT = 4 where EMPRESA = 1 and REVENDA = 2");
    EXPECT_EQ(c->Call(kPeca, "UtilizaPoliticaAbc", {1, 1}).result, true);
    EXPECT_EQ(c->Call(kPeca, "UtilizaPoliticaAbc", {1, 2}).result, false);
    EXPECT_EQ(c->Call(kPeca, "UtilizaPoliticaAbc", {1, 77}).result, false);  // no row
    EXPECT_EQ(c->Call(kPeca, "UtilizaPoliticaOrigem", {1, 1}).result, true);
    EXPECT_EQ(c->Call(kPeca, "UtilizaPoliticaOrigem", {1, 2}).result, false);
    struct Caso {
        int revenda;
        const char* origem;
        bool resposta;
        double percentual;
    } casos[] = {{1, "I", true, 12.5}, {1, "N", true, 4}, {1, "i", true, 4}, {2, "I", false, 0}, {77, "I", false, 0}};
    for (const Caso& k : casos) {
        SCOPED_TRACE(fmt::format("{} {}", k.revenda, k.origem));
        const auto r = c->Call(kPeca, "UtilizaPoliticaOrigemPercentual", {1, k.revenda, k.origem, 99.0});
        EXPECT_EQ(r.result, k.resposta);
        EXPECT_DOUBLE_EQ(r.params[3].get<double>(), k.percentual);
    }
}

TEST_F(PrecosTest, APromotionIsCopiedToFreeNumbersWithTheItemsEachBranchStocks) {
    auto c = Sessao();
    for (int revenda : {3, 5})
        Dml(*c, fmt::format("insert into GER_REVENDA (EMPRESA, REVENDA, RAZAO_SOCIAL, NOME_FANTASIA, UF) values (1, "
                            "{0}, 'Revenda {0}', 'Revenda {0}', 'SP')",
                            revenda));
    Cria(*c, {.codigo = 8301, .grupo = "G1", .revenda = 3, .qtd = 1, .valor = 1});
    Dml(*c,
        "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE) values (1, 5, "
        "8301, 1, 1)");
    Cria(*c, {.codigo = 8302, .grupo = "G1", .revenda = 5, .qtd = 1, .valor = 1});
    Dml(*c,
        "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DES_PROMOCAO, COND_PAGAMENTO, DTA_INICIO, DTA_FIM, "
        "DEPARTAMENTOS_VALIDADE, ATUALIZA_DEMANDA) values (1, 1, 10, 'Feirão', 4, '2026-12-01', '2026-12-31', "
        "'1;2', 'S')");
    for (auto [item, pct, preco, vendida] : {std::tuple{8301, 5.5, 90.0, 3.0}, std::tuple{8302, 0.0, 45.5, 0.0}})
        Dml(*c, fmt::format("insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PCT_PROMOCAO, "
                            "PRECO_PROMOCAO, QTD_VENDIDA) values (1, 1, 10, {}, {}, {}, {})",
                            item, pct, preco, vendida));
    // Promotion 10 is taken in branch 5 (and 11 is free).
    Dml(*c, "insert into PEC_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, DES_PROMOCAO) values (1, 5, 10, 'Outra')");

    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 10, " 3 ; 5"}).result, true);
    EXPECT_EQ(Txt(*c,
                  "select DES_PROMOCAO || '|' || COND_PAGAMENTO || '|' || DEPARTAMENTOS_VALIDADE || '|' || "
                  "ATUALIZA_DEMANDA || '|' || cast(DTA_FIM as date) from PEC_PROMOCAO where EMPRESA = 1 and "
                  "REVENDA = 3 and PROMOCAO = 10"),
              "Feirão|4|1;2|S|2026-12-31");
    EXPECT_EQ(Txt(*c, "select DES_PROMOCAO from PEC_PROMOCAO where EMPRESA = 1 and REVENDA = 5 and PROMOCAO = 11"),
              "Feirão");
    EXPECT_EQ(Txt(*c, "select DES_PROMOCAO from PEC_PROMOCAO where EMPRESA = 1 and REVENDA = 5 and PROMOCAO = 10"),
              "Outra");
    // Branch 3 stocks only 8301, branch 5 both; values copied as they are.
    EXPECT_EQ(Txt(*c,
                  "select list(ITEM_ESTOQUE || ':' || PCT_PROMOCAO || ':' || PRECO_PROMOCAO || ':' || "
                  "QTD_VENDIDA, ',') from (select * from PEC_ITEM_PROMOCAO where EMPRESA = 1 and REVENDA = 3 "
                  "and PROMOCAO = 10 order by ITEM_ESTOQUE)"),
              "8301:5.5000:90.00:3.0000");
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select count(*) from PEC_ITEM_PROMOCAO where EMPRESA = 1 and REVENDA = 5 and PROMOCAO "
                         "= 11"),
                     2);

    // Nothing to copy: True and nothing written.
    const double antes = Num(*c, "select count(*) from PEC_PROMOCAO");
    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 10, ""}).result, true);
    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 10, ";3"}).result, true);
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from PEC_PROMOCAO"), antes);
    // A promotion that does not exist is not copied, and the answer says so.
    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 4040, "3"}).result, false);
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from PEC_PROMOCAO"), antes);
    // A failure in the second branch keeps nothing of the first.
    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 10, "3;x"}).result, false);
    // Branch 3 takes number 11 and branch 5 number 12, whose item rows are
    // already there.
    Dml(*c, "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE) values (1, 5, 12, 8301)");
    EXPECT_EQ(c->Call(kPeca, "DuplicaPromocao", {1, 1, 10, "3;5"}).result, false);
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from PEC_PROMOCAO"), antes);
}

// ===========================================================================
// NCM tax update.

TEST_F(PrecosTest, TheNcmUpdateCopiesRatesByOriginAndExceptionCodeInOneTransaction) {
    auto c = Sessao();
    struct Peca {
        int codigo;
        const char* origem;
        int extarifario, segmento;
    };
    for (const Peca& p : {Peca{8401, "N", 0, 7}, Peca{8402, "N", 2, 7}, Peca{8403, "I", 1, 7}, Peca{8404, "N", 0, 8},
                          Peca{8405, "N", 0, 7}})
        Dml(*c, fmt::format("insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, DES_ITEM_ESTOQUE, POSICAO_FISCAL, "
                            "COD_SEGMENTO_NCM, ORIGEM_PECA, CODIGO_EXTARIFARIO, BASE_PIS, BASE_COFINS, "
                            "CODIGO_TRIBUTACAO_S, ALIQUOTA_IPI) values (1, {}, 'Peça', '87083099', {}, '{}', {}, 50, "
                            "50, 10, 1)",
                            p.codigo, p.segmento, p.origem, p.extarifario));
    Dml(*c,
        "insert into VEI_VEICULO (EMPRESA, VEICULO, POSICAO_FISCAL, ORIGEM_VEICULO, TRIBUTA_VEICULO) values (1, "
        "'N00701', '87083099', 'N', 5)");
    Dml(*c,
        "insert into VEI_VEICULO (EMPRESA, VEICULO, POSICAO_FISCAL, ORIGEM_VEICULO, TRIBUTA_VEICULO) values (1, "
        "'U00702', '87083099', 'I', 5)");
    const std::vector<std::string> campos{"CLASSIFICACAO",
                                          "COD_SEGMENTO_NCM",
                                          "UTILIZACAO_NCM",
                                          "ALIQ_IPI_NAC",
                                          "CODIGO_EXTARIFARIO_1",
                                          "PCT_IPI_EXTARIFARIO_1",
                                          "CODIGO_EXTARIFARIO_2",
                                          "PCT_IPI_EXTARIFARIO_2",
                                          "CODIGO_EXTARIFARIO_3",
                                          "PCT_IPI_EXTARIFARIO_3",
                                          "BASE_PIS_NAC",
                                          "BASE_COFINS_NAC",
                                          "BASE_PIS_IMP",
                                          "BASE_COFINS_IMP",
                                          "ALIQ_IPI_IMP",
                                          "ALIQ_PIS_IMP",
                                          "ALIQ_COFINS_IMP",
                                          "IMPOSTO_IMPORTACAO",
                                          "ALIQ_MAJORACAO_COFINS",
                                          "CEST",
                                          "CODIGO_TRIBUTACAO_ENTRADA",
                                          "CODIGO_TRIBUTACAO_SAIDA"};
    auto linha = [](const char* uso, Json segmento, Json cest, Json saida) {
        return Json::array({87083099, segmento, uso, 12.346, 2,   4,    1,  3, nullptr, nullptr, 100,
                            100,      90,       80,  15,     2.1, 9.65, 14, 1, cest,    60,      saida});
    };
    auto atualiza = [&](const Json& linhas, const std::string& segmentoOrigem = "") {
        return c->Call(kPeca, "AtualizaNCM", {Pacote(campos, linhas), segmentoOrigem}).result.get<std::string>();
    };
    auto item = [&](int codigo, const char* coluna) {
        return Txt(*c, fmt::format("select coalesce(cast({} as varchar(20)), 'null') from PEC_ITEM_ESTOQUE where "
                                   "EMPRESA = 1 and ITEM_ESTOQUE = {}",
                                   coluna, codigo));
    };
    auto veiculo = [&](const char* codigo, const char* coluna) {
        return Txt(*c, fmt::format("select coalesce(cast({} as varchar(20)), 'null') from VEI_VEICULO where EMPRESA = "
                                   "1 and VEICULO = '{}'",
                                   coluna, codigo));
    };

    // Only rows of an unknown usage: nothing changes.
    EXPECT_EQ(atualiza(Json::array({linha("X", 7, 123456, "")})), "Nenhum registro alterado");
    EXPECT_EQ(item(8401, "ALIQUOTA_IPI"), "1.0000");

    // Four parts of segment 7 and both vehicles.
    EXPECT_EQ(atualiza(Json::array({linha("A", 7, 123456, "")})), "6");
    struct Caso {
        int item;
        const char* coluna;
        const char* valor;
    } casos[] = {
        {8401, "ALIQUOTA_IPI", "12.3500"},  // national, rounded to two decimals
        {8401, "BASE_PIS", "100.0000"},     // national bases with no exception code
        {8401, "PCT_PIS_IMPORTA", "null"},  // import rates cleared
        {8401, "CEST", "123456"},
        {8401, "CODIGO_TRIBUTACAO_E", "60"},
        {8401, "CODIGO_TRIBUTACAO_S", "10"},  // an empty exit code changes nothing
        {8402, "ALIQUOTA_IPI", "4.0000"},     // exception code 2 is the first listed
        {8402, "BASE_PIS", "50.0000"},        // and keeps its bases
        {8403, "ALIQUOTA_IPI", "15.0000"},    // imported: the import IPI whatever the code
        {8403, "PCT_PIS_IMPORTA", "2.1000"},
        {8403, "BASE_PIS", "50.0000"},
        {8404, "ALIQUOTA_IPI", "1.0000"},  // another segment
    };
    for (const Caso& k : casos) EXPECT_EQ(item(k.item, k.coluna), k.valor) << k.item << " " << k.coluna;
    EXPECT_EQ(veiculo("N00701", "ALIQUOTA_IPI"), "12.35");
    EXPECT_EQ(veiculo("N00701", "PCT_BASE_PIS"), "100.0000");
    EXPECT_EQ(veiculo("N00701", "PCT_PIS_IMPORTA"), "null");
    EXPECT_EQ(veiculo("U00702", "ALIQUOTA_IPI"), "15.00");
    EXPECT_EQ(veiculo("U00702", "PCT_PIS_IMPORTA"), "2.1000");
    EXPECT_EQ(veiculo("U00702", "TRIBUTA_VEICULO"), "5");

    // Found by the old segment, the parts end with the row's new one.
    EXPECT_EQ(atualiza(Json::array({linha("P", 9, 1, 61)}), "7"), "4");
    EXPECT_EQ(item(8401, "COD_SEGMENTO_NCM"), "9");
    EXPECT_EQ(item(8401, "CODIGO_TRIBUTACAO_S"), "61");
    EXPECT_EQ(item(8404, "COD_SEGMENTO_NCM"), "8");

    // A failing row undoes the rows before it and answers a message.
    const std::string falha = atualiza(Json::array({linha("P", 7, 2, ""), linha("P", 7, "abc", "")}), "9");
    EXPECT_EQ(falha, "Não foi possível atualizar a classificação fiscal 87083099. Nenhum registro foi alterado.");
    EXPECT_EQ(item(8401, "COD_SEGMENTO_NCM"), "9");
    EXPECT_EQ(item(8401, "CEST"), "1");
    // Inside the session's transaction the update is the caller's to keep.
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    EXPECT_EQ(atualiza(Json::array({linha("P", 7, 3, "")}), "9"), "4");
    ASSERT_EQ(c->Call(kConexao, "RollbackTransacao").result, true);
    EXPECT_EQ(item(8401, "CEST"), "1");
}

// ===========================================================================
// Purchase-order import and the Nissan interface.

TEST_F(PrecosTest, AnOrderIsImportedLineByLineWithTheNissanChecks) {
    auto c = Sessao();
    c->Call("TAplicacaoServer", "SetMarca", {"NISS"});
    Dml(*c,
        "insert into NIS_PARAMETRO (EMPRESA, REVENDA, UTILIZA_RIM_NISSAN, ORIGEM_ITEM_PEDIDO, INTEGRA_SIN_PECA) "
        "values (1, 1, 'S', 'A', 'S')");
    for (int codigo = 8501; codigo <= 8507; ++codigo)
        Cria(*c, {.codigo = codigo, .grupo = "G1", .revenda = 1, .qtd = 10, .valor = 100});
    Dml(*c, "insert into NIS_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ORIGEM_NISSAN) values (1, 8501, 'NBA')");
    Dml(*c, "insert into NIS_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ORIGEM_NISSAN) values (1, 8502, 'DSH')");
    Dml(*c,
        "update PEC_ITEM_REVENDA set TIPO_BLOQUEIO = 'M' where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = "
        "8504");
    for (int codigo : {8505, 8506, 8507})
        Dml(*c, fmt::format("insert into PEC_ITEM_PEDIDO (EMPRESA, REVENDA, PEDIDO, ITEM_ESTOQUE, QTDE_PEDIDA) values "
                            "(1, 1, 7001, {}, 1)",
                            codigo));
    const std::vector<std::string> campos{"ITEM", "QUANTIDADE", "VALOR", "DESCRICAO", "MENSAGEM"};
    auto importa = [&](const std::string& pedido, const Json& linhas) {
        return c->Call(kPeca, "ImportaPedidoLayout1", {1, 1, pedido, Pacote(campos, linhas)});
    };
    auto r = importa("7001", Json::array({Json::array({"P8501", 2, 10.5, "", ""}),
                                          Json::array({"P8502", 3, 20, "", ""}), Json::array({"P8503", 1, 1, "", ""}),
                                          Json::array({"P8504", 1, 1, "", ""}), Json::array({"NOPE", 1, 1, "", ""})}));
    EXPECT_EQ(r.result, true);
    const Json& linhas = r.params[3]["$packet"]["rows"];
    ASSERT_EQ(linhas.size(), 5u);
    EXPECT_EQ(linhas[0][4], "OK");
    EXPECT_EQ(linhas[0][3], "Peça 8501");
    EXPECT_EQ(linhas[1][4], "OK");
    EXPECT_EQ(linhas[2][4],
              "Item 8503 não é da Origem permitida para pedidos Nissan (NBA / DSH). O mesmo não sera "
              "considerado no pedido.\r\n");
    EXPECT_EQ(linhas[3][4], "Item 8504 bloqueado para compra.Não será possível incluir no pedido.\r\n");
    EXPECT_EQ(linhas[4][4], "Item não cadastrado/movimentado na revenda.");
    EXPECT_EQ(Txt(*c,
                  "select list(ITEM_ESTOQUE || ':' || ORDEM_ITEM_PEDIDO || ':' || STATUS_PD001 || ':' || "
                  "QTDE_PEDIDA || ':' || PRECO_UNITARIO || ':' || SITUACAO, ',') from (select * from "
                  "PEC_ITEM_PEDIDO where PEDIDO = 7001 and ORDEM_ITEM_PEDIDO is not null order by ITEM_ESTOQUE)"),
              "8501:4:P:2.0000:10.5000:0,8502:5:P:3.0000:20.0000:0");
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select QTD_PEDIDA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                         "ITEM_ESTOQUE = 8501"),
                     2);

    // Outside the replenishment process: no position nor status.
    c->Call("TAplicacaoServer", "SetMarca", {"VW"});
    r = importa("7002", Json::array({Json::array({"P8503", 1, 5, "", ""})}));
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(Txt(*c,
                  "select coalesce(ORDEM_ITEM_PEDIDO, 0) || coalesce(STATUS_PD001, '-') from PEC_ITEM_PEDIDO "
                  "where PEDIDO = 7002 and ITEM_ESTOQUE = 8503"),
              "0-");
    // A line that cannot be written undoes the whole order; the messages so
    // far come back.
    r = importa("7003", Json::array({Json::array({"P8501", 1, 1, "", ""}), Json::array({"P8501", 1, 1, "", ""})}));
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[3]["$packet"]["rows"][0][4], "OK");
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from PEC_ITEM_PEDIDO where PEDIDO = 7003"), 0);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select QTD_PEDIDA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and "
                         "ITEM_ESTOQUE = 8501"),
                     2);
}

TEST_F(PrecosTest, InvoicedPartsReachTheNissanInterfaceWithDistinctIdentifiers) {
    auto c = Sessao();
    auto d = Sessao();
    Dml(*c,
        "update or insert into NIS_PARAMETRO (EMPRESA, REVENDA, INTEGRA_SIN_PECA) values (1, 1, 'S') matching "
        "(EMPRESA, REVENDA)");
    Dml(*c, "insert into NIS_PARAMETRO (EMPRESA, REVENDA, INTEGRA_SIN_PECA) values (1, 2, 'N')");
    Cria(*c, {.codigo = 8601, .grupo = "G1", .revenda = 1, .qtd = 10, .valor = 100});
    Cria(*c, {.codigo = 8602, .grupo = "G1", .revenda = 1, .qtd = 5, .valor = 100});
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_ORCADA = 2, QTD_LITIGIO = 1 where EMPRESA = 1 and REVENDA = 1 and "
        "ITEM_ESTOQUE = 8601");
    for (auto [ordem, item] : {std::pair{1, 8601}, std::pair{2, 8602}})
        Dml(*c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE) values (1, 1, 555, 'U', "
                            "'S01', 1, {}, {}, 1)",
                            ordem, item));
    auto grava = [&](Client& s, int revenda = 1, const std::string& serie = "U") {
        s.Call(kPeca, "GravaMovPecasNissan", {1, revenda, 555, serie, "S01", 1});
    };
    // Two sessions write while neither has committed.
    ASSERT_EQ(c->Call(kConexao, "IniciaTransacao").result, true);
    ASSERT_EQ(d->Call(kConexao, "IniciaTransacao").result, true);
    grava(*c);
    grava(*d);
    ASSERT_EQ(c->Call(kConexao, "ComitaTransacao").result, true);
    ASSERT_EQ(d->Call(kConexao, "ComitaTransacao").result, true);
    EXPECT_EQ(Txt(*c, "select count(distinct ID_PECA) || '/' || count(*) from ITC_PECAS"), "4/4");
    EXPECT_EQ(Txt(*c,
                  "select PARTNUMBER || ':' || DESCRICAO || ':' || QUANTIDADE || ':' || VAL_PECA || ':' || TIPO "
                  "|| ':' || PECA_DMS from ITC_PECAS where ID_PECA = (select min(ID_PECA) from ITC_PECAS)"),
              "P8601:Peça 8601:7.0000:99.90:E:8601");
    // A branch that does not feed the interface writes nothing.
    grava(*c, 2);
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from ITC_PECAS"), 4);
    // A failure reaches the client and the error log.
    EXPECT_THROW(grava(*c, 1, "SERIE-LONGA-DEMAIS"), ServerError);
    EXPECT_DOUBLE_EQ(Num(*c,
                         "select count(*) from GER_LOG_ERRO where MENSAGEM = 'Erro ao executar a rotina "
                         "[GravaMovPecasNissan]'"),
                     1);
    EXPECT_DOUBLE_EQ(Num(*c, "select count(*) from ITC_PECAS"), 4);
}

// ===========================================================================
// Wholesale conference.

TEST_F(PrecosTest, AConferenceReleasesCountedLinesAndMovesShortfallsToLitigation) {
    auto c = Sessao();
    Cria(*c, {.codigo = 8701, .grupo = "G1", .revenda = 1, .qtd = 0, .valor = 0});
    Cria(*c, {.codigo = 8702, .grupo = "G1", .revenda = 1, .qtd = 0, .valor = 0});
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_CONFERENCIA = 10.05, QTD_LITIGIO = 0 where EMPRESA = 1 and REVENDA = 1 "
        "and ITEM_ESTOQUE in (8701, 8702)");
    for (auto [ordem, item, qtd] : {std::tuple{1, 8701, 10}, std::tuple{2, 8702, 4}})
        Dml(*c, fmt::format("insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, CAIXA_ENTREGA, CONFERENCIA) "
                            "values (1, 1, 777, 'U', 'E01', 1, {}, {}, {}, 55, 'S')",
                            ordem, item, qtd));
    auto linha = [](int ordem, int item, double esperado, double quantidade, double conferida, bool vazia) {
        return Json{{"Ordem", ordem},
                    {"ItemEstoque", item},
                    {"ItemEstoqueSub", item},
                    {"QtdConferencia", esperado},
                    {"Quantidade", quantidade},
                    {"QtdConferida", conferida},
                    {"Conferido", "N"},
                    {"Conferencia", "S"},
                    {"NumeroNotaFiscal", 777},
                    {"SerieNotaFiscal", "U"},
                    {"TipoTransacao", "E01"},
                    {"Contador", 1},
                    {"Pedido", ""},
                    {"SemQuantidade", vazia}};
    };
    auto libera = [&](const std::string& conteudo, const std::string& caixa = "55") {
        c->Call(kPeca, "LiberaItensConferencia", {1, 1, conteudo, caixa});
    };
    auto revenda = [&](int item, const char* coluna) {
        return Num(*c, fmt::format("select {} from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE "
                                   "= {}",
                                   coluna, item));
    };
    // Nothing to release.
    libera("");
    EXPECT_DOUBLE_EQ(revenda(8701, "QTD_CONFERENCIA"), 10.05);

    // 7 of 10 found; the second line counted as empty.
    libera(Json::array({linha(1, 8701, 10, 10, 7, false), linha(2, 8702, 4, 4, 0, true)}).dump());
    EXPECT_DOUBLE_EQ(revenda(8701, "QTD_LITIGIO"), 3);
    EXPECT_DOUBLE_EQ(revenda(8702, "QTD_LITIGIO"), 4);
    EXPECT_EQ(Txt(*c,
                  "select QTD_CONFERIDA || ':' || CONFERENCIA || ':' || cast(DTA_CONFERENCIA as date) from "
                  "FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 777 and ORDEM = 1"),
              "7.000:N:2026-11-15");
    EXPECT_DOUBLE_EQ(revenda(8701, "QTD_CONFERENCIA"), 0);      // 10.05 - 10 is not above 0.1
    EXPECT_DOUBLE_EQ(revenda(8702, "QTD_CONFERENCIA"), 10.05);  // an empty line is not released
    EXPECT_EQ(Txt(*c,
                  "select coalesce(QTD_CONFERIDA, -1) || CONFERENCIA from FAT_MOVIMENTO_ITEM where "
                  "NUMERO_NOTA_FISCAL = 777 and ORDEM = 2"),
              "-1.000S");

    // A second count of the rest adds to the conferred quantity; without a
    // box filter the line is found too.
    Dml(*c,
        "update PEC_ITEM_REVENDA set QTD_CONFERENCIA = 20 where EMPRESA = 1 and REVENDA = 1 and ITEM_ESTOQUE = "
        "8701");
    Json segunda = linha(1, 8701, 3, 10, 3, false);
    segunda["Conferido"] = "S";
    libera(Json::array({segunda}).dump(), "");
    EXPECT_EQ(Txt(*c, "select QTD_CONFERIDA from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 777 and ORDEM = 1"),
              "10");
    EXPECT_DOUBLE_EQ(revenda(8701, "QTD_CONFERENCIA"), 10);
    EXPECT_DOUBLE_EQ(revenda(8701, "QTD_LITIGIO"), 3);  // no new shortfall after a first count

    // A text that is not a list of counted lines.
    try {
        libera("{\"Ordem\": 1}");
        ADD_FAILURE() << "released a text that is not a list";
    } catch (const ServerError& e) {
        EXPECT_NE(std::string(e.what()).find("Marshalling error"), std::string::npos) << e.what();
    }
}

}  // namespace
