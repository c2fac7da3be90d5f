// The valuation of invoice items as the desktop client uses it: it sends the
// parts it has chosen and its selection dataset as data packets over
// loopback TCP and gets the selection back with one valued row per part, on
// a fresh embedded demo database (company 1, branch 1 in SP; the tax set-up
// of schema/firebird/demo/tributacao.sql and
// schema/firebird/demo/modules/funcoes_gerais_valorizacao.sql).
//
// Every expected figure is worked out by hand in the comments, from the
// valuation's rules and the ICMS-ST arithmetic of docs/tax-rules.md; "c(x)"
// is x rounded to cents, halves away from zero.
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;

constexpr const char* kFG = "TdmFuncoesGeraisServer";
constexpr const char* kApl = "TAplicacaoServer";

// The figures the tests work with, set again over the demo rows so that no
// other demo file can move them: public prices 45.90, 289.00 and 59.90; IPI
// 10 % on the brake pads (item 2); 25, 8 and 120 units in branch 1, the 8
// brake pads with a retained base of 2,800.00 (350.00 a unit), a value
// without ST of 1,209.60 (151.20 a unit) and a margin of 35 %; categories 3
// (no margin) and 7 (brakes, 40 %). Item 901 is a give-away part with a
// bonus tax code.
void PreparaBanco(const std::string& database) {
    dms::testing::ModuleSuite::RunStatements(
        database,
        {
            "update PEC_ITEM_ESTOQUE set PRECO_PUBLICO_ATUAL = 45.90, ALIQUOTA_IPI = 0, CATEGORIA = 3 "
            "where EMPRESA = 1 and ITEM_ESTOQUE = 1",
            "update PEC_ITEM_ESTOQUE set PRECO_PUBLICO_ATUAL = 289.00, ALIQUOTA_IPI = 10, CATEGORIA = 7, "
            "ITEM_DE_FABRICA = 'S', CODIGO_TRIBUTACAO_BONIF = null where EMPRESA = 1 and ITEM_ESTOQUE = 2",
            "update PEC_ITEM_ESTOQUE set PRECO_PUBLICO_ATUAL = 59.90, ALIQUOTA_IPI = 0, CATEGORIA = 3 "
            "where EMPRESA = 1 and ITEM_ESTOQUE = 3",
            "update PEC_ITEM_REVENDA set QTD_CONTABIL = 25, QTD_ORCADA = 0 where EMPRESA = 1 and REVENDA = 1 "
            "and ITEM_ESTOQUE = 1",
            "update PEC_ITEM_REVENDA set QTD_CONTABIL = 8, QTD_ORCADA = 0, BASE_ICMS_RETIDO = 2800, "
            "VAL_ESTOQUE_SEM_ICMSRET = 1209.60, PCT_MARGEM_LUCRO = 35 where EMPRESA = 1 and REVENDA = 1 "
            "and ITEM_ESTOQUE = 2",
            "update PEC_ITEM_REVENDA set QTD_CONTABIL = 120, QTD_ORCADA = 0 where EMPRESA = 1 and REVENDA = 1 "
            "and ITEM_ESTOQUE = 3",
            "update PEC_CATEGORIA set PCT_MARGEM_LUCRO = 0 where EMPRESA = 1 and CATEGORIA = 3",
            "update PEC_CATEGORIA set PCT_MARGEM_LUCRO = 40 where EMPRESA = 1 and CATEGORIA = 7",
            "insert into GER_CODIGO_TRIBUTACAO (EMPRESA, CODIGO_TRIBUTACAO, CODIGO_CST, SUBSTITUICAO, BASE_ICM, "
            "OPERACAO_FISCAL) values (1, 41, '41', 'N', 0, '2')",
            "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, POSICAO_FISCAL, "
            "CODIGO_TRIBUTACAO_S, CODIGO_TRIBUTACAO_BONIF, IPI_VENDA, ALIQUOTA_IPI, PRECO_PUBLICO_ATUAL, CATEGORIA) "
            "values (1, 901, '123456789012345678', 'Chaveiro brinde', '7117', 10, 41, 'S', 5, 20.00, 3)",
            "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA) "
            "values (1, 1, 901, 50, 0)",
        });
}

// The client's selection dataset: the fields the valuation writes and one
// of the client's own (SELECIONADO), which the server leaves alone.
Json Selecao(bool comCodigoTributacao = true) {
    struct F {
        const char* nome;
        const char* tipo;
        int tamanho;
    };
    std::vector<F> campos{
        {"ORDEM", "integer", 0},
        {"ITEM_ESTOQUE", "integer", 0},
        {"ITEM_ESTOQUE_PUB", "string", 30},
        {"ITEM_ESTOQUE_PUB_PAF", "string", 14},
        {"DES_ITEM_ESTOQUE", "string", 100},
        {"LOTE_ECONOMICO", "string", 10},
        {"FORNECEDOR", "string", 20},
        {"LOCACAO", "string", 60},
        {"QUANTIDADE", "double", 0},
        {"VALOR", "double", 0},
        {"VAL_UNITARIO_4CASAS", "double", 0},
        {"PCT_MARGEM_LUCRO", "double", 0},
        {"PCT_PIS_IMPORTA", "double", 0},
        {"POSICAO_FISCAL", "integer", 0},
        {"PCT_BASE_ICMS_RETIDO", "double", 0},
        {"QTDE_DISPONIVEL", "double", 0},
        {"QTD_PERTENCE_TERCEIROS", "double", 0},
        {"VALOR_DESCONTO", "double", 0},
        {"VALOR_TOTAL", "double", 0},
        {"PCT_DESCONTO", "double", 0},
        {"BASE_IPI", "double", 0},
        {"ALIQUOTA_IPI", "double", 0},
        {"VALOR_IPI", "double", 0},
        {"BASE_ICMS_RETIDO_UNITARIO", "double", 0},
        {"BASE_ICMS_RETIDO", "double", 0},
        {"VALOR_ICMS_RETIDO", "double", 0},
        {"ALIQUOTA_ICMS", "double", 0},
        {"ICMS_RETIDO", "double", 0},
        {"ICMS_INTERESTADUAL", "double", 0},
        {"BASE_ICMS", "double", 0},
        {"BASE_ICMS_NORMAL", "double", 0},
        {"CATEGORIA_PECAS_ST", "string", 10},
        {"BASE_ICMS_OPERACAO_PROPRIA", "double", 0},
        {"VAL_ICMS_OPER_PROPRIA", "double", 0},
        {"VAL_BCFCP_ST", "double", 0},
        {"VAL_FCP_ST", "double", 0},
        {"ORDEM_COMPRA_CLIENTE", "string", 15},
        {"COD_ITEM_PEDIDO_COMPRA", "string", 6},
        {"INDTOT", "integer", 0},
        {"CALCULAR_ICMS_ST_BRUTO", "string", 1},
        {"ALIQ_ICMS_COMB_POBRE", "double", 0},
        {"VAL_ICMS_COMB_POBREZA", "double", 0},
        {"VAL_BC_FCP", "double", 0},
        {"SELECIONADO", "boolean", 0},
    };
    if (comCodigoTributacao) campos.push_back({"CODIGO_TRIBUTACAO_S", "integer", 0});
    Json fields = Json::array();
    for (const F& f : campos)
        fields.push_back({{"name", f.nome},
                          {"type", f.tipo},
                          {"size", f.tamanho},
                          {"required", false},
                          {"flags", Json::array({"update"})}});
    return {{"fields", fields}, {"rows", Json::array()}};
}

// A selection row by field name.
class Linha {
public:
    Linha(const Json& pacote, std::size_t n) : pacote_(pacote), n_(n) {}
    const Json& operator[](const std::string& campo) const {
        const Json& fields = pacote_.at("fields");
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].at("name") == campo) return pacote_.at("rows").at(n_).at(i);
        throw std::runtime_error("no field " + campo);
    }
    double N(const std::string& campo) const {
        const Json& v = (*this)[campo];
        return v.is_null() ? 0.0 : v.get<double>();
    }

private:
    const Json& pacote_;
    std::size_t n_;
};

// The chosen parts: ordem, item, quantity, price (two and four decimals),
// the row's discount (for the whole quantity) and its percentage.
struct Escolha {
    int ordem;
    int item;
    double quantidade;
    double preco;
    double preco4;
    double desconto;
    double pct;
};
Json Escolhidos(const std::vector<Escolha>& itens) {
    Json fields = Json::array();
    for (const auto& [nome, tipo] : std::vector<std::pair<const char*, const char*>>{{"SEQ", "integer"},
                                                                                     {"CODIGO", "integer"},
                                                                                     {"QTD", "double"},
                                                                                     {"PRECO", "double"},
                                                                                     {"PRECO4", "double"},
                                                                                     {"DESCONTO", "double"},
                                                                                     {"PCT", "double"}})
        fields.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}, {"flags", Json::array()}});
    Json rows = Json::array();
    for (const auto& e : itens) rows.push_back({e.ordem, e.item, e.quantidade, e.preco, e.preco4, e.desconto, e.pct});
    return {{"fields", fields}, {"rows", rows}};
}

// The sale's arguments.
struct Venda {
    std::string para = "S";  // ST on the public price
    std::string categoria;   // Categoria_Pecas_ST
    std::string calculaDE = "N";
    std::string ufCliente;
    std::string fisjur = "J";
    double icmsInter = 0;
    int presenca = 1;
    bool difal = false;
};

class ValorizacaoTest : public dms::testing::ModuleSuite {
public:
    static void SetUpTestSuite() { ModuleSuite::SetUpTestSuite(PreparaBanco); }

protected:
    // A session of company 1, branch 1 in SP that charges IPI on parts,
    // serving the customer given.
    static std::unique_ptr<Client> Sessao(int cliente) {
        auto c = Session({{"TdmGeralServer", Json::array({""})}, {kFG, Json::array({""})}});
        c->Call(kApl, "SetEmpresa", {1});
        c->Call(kApl, "SetRevenda", {1});
        c->Call(kApl, "SetUFRevenda", {"SP"});
        c->Call(kApl, "SetTributa_IPI_Pecas", {true});
        c->Call(kApl, "SetCodigo_do_Cliente", {cliente});
        return c;
    }

    static Json InsereSelecao(Client& c, const Venda& v, const Json& escolhidos, Json selecao = Selecao(),
                              const std::string& campoOrdem = "SEQ", const std::string& campoPreco = "PRECO",
                              const std::string& campoPct = "PCT") {
        auto r = c.Call(kFG, "InsereSelecao",
                        {Json{{"$packet", selecao}},
                         Json{{"$packet", escolhidos}},
                         v.para,
                         "P21",
                         false,
                         1,
                         1,
                         "P",
                         "N",
                         "S",
                         v.categoria,
                         v.calculaDE,
                         v.ufCliente,
                         v.fisjur,
                         "",
                         "S",
                         false,
                         false,
                         v.icmsInter,
                         0.0,
                         campoOrdem,
                         "CODIGO",
                         "QTD",
                         campoPreco,
                         "DESCONTO",
                         "PRECO4",
                         campoPct,
                         v.presenca,
                         v.difal});
        return r.params.at(0).at("$packet");
    }

    static Json InsereUmItem(Client& c, const Venda& v, int item, double quantidade, double valor, double desconto,
                             double pct, Json selecao = Selecao()) {
        auto r = c.Call(
            kFG, "InsereUmItem",
            {7,           item,        quantidade,  valor,    desconto,   pct,    0.0,   Json{{"$packet", selecao}},
             v.para,      "P21",       false,       1,        1,          "P",    "N",   "S",
             v.categoria, v.calculaDE, v.ufCliente, v.fisjur, "",         "S",    false, false,
             v.icmsInter, 0.0,         "OC-77",     "",       v.presenca, v.difal});
        return r.params.at(7).at("$packet");
    }
};

// The three demo parts of one selection: 2 oil filters at 45.90, 1 brake pad
// at 289.00 with 28.90 off (10 %), 4 oils at 59.90.
const std::vector<Escolha> kTresPecas{
    {1, 1, 2, 45.90, 45.90, 0, 0},
    {2, 2, 1, 289.00, 289.00, 28.90, 10},
    {3, 3, 4, 59.90, 59.90, 0, 0},
};

// What one valued row must hold.
struct Esperado {
    int item;
    int codigoTributacao;  // the governing tax code
    double disponivel, desconto, pctDesconto, total;
    double baseIPI, aliqIPI, valorIPI;
    double baseICMS, margem;
    double baseSTUnitaria, baseST, valorST, aliqICMS, icmsRetido, icmsInter;
    double aliqFCP, valorFCP;
    const char* categoriaST;  // nullptr: null
    const char* bruto;        // CALCULAR_ICMS_ST_BRUTO; nullptr: not in an ST path
};

void Confere(const Json& pacote, std::size_t n, const Esperado& e, const std::string& caso) {
    const Linha l(pacote, n);
    SCOPED_TRACE(caso + ", item " + std::to_string(e.item));
    EXPECT_EQ(l["ITEM_ESTOQUE"], e.item);
    EXPECT_EQ(l["CODIGO_TRIBUTACAO_S"], e.codigoTributacao);
    EXPECT_NEAR(l.N("QTDE_DISPONIVEL"), e.disponivel, 1e-6);
    EXPECT_NEAR(l.N("VALOR_DESCONTO"), e.desconto, 1e-6);
    EXPECT_NEAR(l.N("PCT_DESCONTO"), e.pctDesconto, 1e-6);
    EXPECT_NEAR(l.N("VALOR_TOTAL"), e.total, 1e-6);
    EXPECT_NEAR(l.N("BASE_IPI"), e.baseIPI, 1e-6);
    EXPECT_NEAR(l.N("ALIQUOTA_IPI"), e.aliqIPI, 1e-6);
    EXPECT_NEAR(l.N("VALOR_IPI"), e.valorIPI, 1e-6);
    EXPECT_NEAR(l.N("BASE_ICMS"), e.baseICMS, 1e-6);
    EXPECT_NEAR(l.N("BASE_ICMS_NORMAL"), e.baseICMS, 1e-6);
    EXPECT_NEAR(l.N("PCT_MARGEM_LUCRO"), e.margem, 1e-6);
    EXPECT_NEAR(l.N("BASE_ICMS_RETIDO_UNITARIO"), e.baseSTUnitaria, 1e-6);
    EXPECT_NEAR(l.N("BASE_ICMS_RETIDO"), e.baseST, 1e-6);
    EXPECT_NEAR(l.N("VALOR_ICMS_RETIDO"), e.valorST, 1e-6);
    EXPECT_NEAR(l.N("ALIQUOTA_ICMS"), e.aliqICMS, 1e-6);
    EXPECT_NEAR(l.N("ICMS_RETIDO"), e.icmsRetido, 1e-6);
    EXPECT_NEAR(l.N("ICMS_INTERESTADUAL"), e.icmsInter, 1e-6);
    EXPECT_NEAR(l.N("ALIQ_ICMS_COMB_POBRE"), e.aliqFCP, 1e-6);
    EXPECT_NEAR(l.N("VAL_ICMS_COMB_POBREZA"), e.valorFCP, 1e-6);
    EXPECT_NEAR(l.N("VAL_BC_FCP"), e.valorFCP > 0 ? e.baseST : 0, 1e-6);
    if (e.categoriaST)
        EXPECT_EQ(l["CATEGORIA_PECAS_ST"], e.categoriaST);
    else
        EXPECT_TRUE(l["CATEGORIA_PECAS_ST"].is_null());
    if (e.bruto)
        EXPECT_EQ(l["CALCULAR_ICMS_ST_BRUTO"], e.bruto);
    else
        EXPECT_TRUE(l["CALCULAR_ICMS_ST_BRUTO"].is_null());
    EXPECT_NEAR(l.N("VAL_FCP_ST"), 0, 1e-6);
    EXPECT_NEAR(l.N("VAL_ICMS_OPER_PROPRIA"), 0, 1e-6);
    EXPECT_EQ(l["INDTOT"], 1);
    EXPECT_TRUE(l["SELECIONADO"].is_null());
}

// --- the three sales, end to end ----------------------------------------------

// Inside the state, to a reseller in SP (customer 102, category 2). Only
// brakes (category 7) may carry ST.
//  - Oil filter: code 10, CFOP 5102; 2 × 45.90 = 91.80; no IPI (not sold with
//    IPI); full ICMS base (100 %).
//  - Brake pad: code 61 governs as 60 for resellers in SP (ST already paid),
//    CFOP 5405, which adds no ST to the invoice. 289.00 − 28.90 = 260.10; the
//    public price 289.00 is above it, so the 10 % stays; IPI c(260.10 × 10 %)
//    = 26.01 on a base of 260.10; margin 40 % (category 7, code 60 has ST).
//  - Oil: code 10, CFOP 5102; 4 × 59.90 = 239.60.
TEST_F(ValorizacaoTest, VendaDentroDoEstadoSemST) {
    auto c = Sessao(102);
    Venda v;
    v.categoria = "7";
    v.ufCliente = "SP";
    const Json p = InsereSelecao(*c, v, Escolhidos(kTresPecas));
    ASSERT_EQ(p.at("rows").size(), 3u);
    //                                cod  disp  desc  pct  total   bIPI    aIPI IPI    bICMS marg  ST: unit base val
    //                                aliq ret inter  FCP
    Confere(p, 0, {1, 10, 25, 0, 0, 91.80, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr}, "SP");
    Confere(p, 1, {2, 60, 8, 28.90, 10, 260.10, 260.10, 10, 26.01, 100, 40, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, "N"},
            "SP");
    Confere(p, 2, {3, 10, 120, 0, 0, 239.60, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr}, "SP");

    // The rest of the row: order, codes, location, NCM.
    const Linha filtro(p, 0);
    EXPECT_EQ(filtro["ORDEM"], 1);
    EXPECT_EQ(filtro["ITEM_ESTOQUE_PUB"], "7700500155");
    EXPECT_EQ(filtro["ITEM_ESTOQUE_PUB_PAF"], "00007700500155");
    EXPECT_EQ(filtro["DES_ITEM_ESTOQUE"], "Filtro de óleo");
    EXPECT_EQ(filtro["LOCACAO"], "A 01 02 3 10");
    EXPECT_EQ(filtro["POSICAO_FISCAL"], 84212300);
    EXPECT_NEAR(filtro.N("QUANTIDADE"), 2, 1e-9);
    EXPECT_NEAR(filtro.N("VALOR"), 45.90, 1e-9);
    EXPECT_NEAR(filtro.N("VAL_UNITARIO_4CASAS"), 45.90, 1e-9);
    EXPECT_TRUE(filtro["ORDEM_COMPRA_CLIENTE"].is_null());
}

// To another state, to a reseller in RJ (customer 104, category 2): CFOP
// 6102 (interstate ICMS 12 %), which adds ST to the invoice at RJ's internal
// rate of 20 % with FCP-ST 2 % (FAT_CFOP_UF). Only brakes carry ST.
//  - Oil filter: code 10, CFOP 6102 (reference of every category for RJ); no ST.
//  - Brake pad: code 60 (the branch's state governs the code), margin 40 %
//    as configured (never adjusted by the rates). ST base c((260.10 + IPI
//    26.01) × 1.40) = c(400.554) = 400.55; own ICMS c(260.10 × 12 %) = 31.21;
//    ST c(400.55 × 20 %) − 31.21 = 80.11 − 31.21 = 48.90; FCP
//    c(400.55 × 2 %) = c(8.011) = 8.01 on the ST base. The unit ST base is
//    the public price, 289.00. The CFOP has no poverty-fund rate of its own
//    (ALIQ_ICMS_COMB_POBRE 0).
//  - Oil: no ST.
TEST_F(ValorizacaoTest, VendaParaOutroEstadoComSTEFCP) {
    auto c = Sessao(104);
    Venda v;
    v.categoria = "7";
    v.ufCliente = "RJ";
    v.icmsInter = 12;
    const Json p = InsereSelecao(*c, v, Escolhidos(kTresPecas));
    ASSERT_EQ(p.at("rows").size(), 3u);
    Confere(p, 0, {1, 10, 25, 0, 0, 91.80, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr}, "RJ");
    Confere(p, 1, {2,      60,     8,     28.90, 10, 260.10, 260.10, 10,   26.01, 100, 40,
                   289.00, 400.55, 48.90, 12,    20, 12,     0,      8.01, "7",   "N"},
            "RJ");
    Confere(p, 2, {3, 10, 120, 0, 0, 239.60, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr}, "RJ");
}

// To a final consumer of another state, not in person (customer 103 in MG,
// an individual): CFOP 6108 (12 %), ST at MG's internal rate of 18 %, every
// category, with the rate differential (DIFAL) where the item has no margin.
//  - Oil filter: code 10, margin 0 → DIFAL. Own ICMS c(91.80 × 12 %) = 11.02;
//    base c((91.80 − 11.02) / 0.82) = c(98.5122) = 98.51; ST c(98.51 × 18 %)
//    − 11.02 = 17.73 − 11.02 = 6.71.
//  - Brake pad: code 61 (ST), margin 40 % as configured; base
//    c((260.10 + 26.01) × 1.40) = c(400.554) = 400.55; ST c(400.55 × 18 %)
//    − 31.21 = c(72.099) − 31.21 = 72.10 − 31.21 = 40.89; no FCP for MG.
//  - Oil: DIFAL. Own ICMS c(239.60 × 12 %) = 28.75; base c(210.85 / 0.82) =
//    c(257.1341) = 257.13; ST c(257.13 × 18 %) − 28.75 = 46.28 − 28.75 = 17.53.
TEST_F(ValorizacaoTest, VendaAConsumidorFinalDeOutroEstadoComDIFAL) {
    auto c = Sessao(103);
    Venda v;
    v.ufCliente = "MG";
    v.fisjur = "F";
    v.icmsInter = 12;
    v.presenca = 2;
    v.difal = true;
    const Json p = InsereSelecao(*c, v, Escolhidos(kTresPecas));
    ASSERT_EQ(p.at("rows").size(), 3u);
    Confere(p, 0, {1, 10, 25, 0, 0, 91.80, 0, 0, 0, 100, 0, 45.90, 98.51, 6.71, 12, 18, 12, 0, 0, "3", "N"}, "MG");
    Confere(p, 1, {2,      61,     8,     28.90, 10, 260.10, 260.10, 10, 26.01, 100, 40,
                   289.00, 400.55, 40.89, 12,    18, 12,     0,      0,  "7",   "N"},
            "MG");
    Confere(p, 2, {3, 10, 120, 0, 0, 239.60, 0, 0, 0, 100, 0, 59.90, 257.13, 17.53, 12, 18, 12, 0, 0, "3", "N"}, "MG");
}

// --- the ST base by mode --------------------------------------------------------

// Two brake pads to the RJ reseller at 289.00 with 28.90 off each: total
// (289.00 − 28.90) × 2 = 520.20; IPI c(520.20 × 10 %) = 52.02; own ICMS
// c(520.20 × 12 %) = 62.42.
TEST_F(ValorizacaoTest, BaseDoSTPorModoUsaValoresUnitariosEDoItemSemMisturar) {
    auto c = Sessao(104);
    struct Caso {
        const char* modo;
        double icmsInter;
        double margem, baseUnitaria, baseST, valorST, fcp;
    };
    const std::vector<Caso> casos{
        // "V": the branch's own margin 35 %, as configured. Item base 52.02 +
        // (289.00 − 28.90) × 2 = 572.22, a unit 286.11 (not 52.02 + 289.00 −
        // 28.90 = 312.12, nor 601.12 for the item). ST base c(572.22 × 1.35)
        // = c(772.497) = 772.50; ST c(772.50 × 20 %) − 62.42 = 154.50 − 62.42
        // = 92.08; FCP c(15.45) = 15.45.
        {"V", 12, 35, 286.11, 772.50, 92.08, 15.45},
        // "B": the stock's retained base, 2,800.00 / 8 = 350.00 a unit, 700.00
        // the item; ST c(700 × 20 %) − 62.42 = 77.58; FCP 14.00.
        {"B", 12, 40, 350.00, 700.00, 77.58, 14.00},
        // Any other mode ("P", the price carries the rate differential): a
        // unit is the public price 289.00 (not 289.00 − 28.90), the item 578.00;
        // goods that came in at 4 %: ST c(578.00 × (12 − 4) %) = 46.24; FCP
        // c(578.00 × 2 %) = 11.56.
        {"P", 4, 40, 289.00, 578.00, 46.24, 11.56},
        // "N": no ST, though the CFOP adds it to the invoice.
        {"N", 12, 40, 0, 0, 0, 0},
    };
    for (const Caso& k : casos) {
        Venda v;
        v.para = k.modo;
        v.categoria = "7";
        v.ufCliente = "RJ";
        v.icmsInter = k.icmsInter;
        const Json p = InsereUmItem(*c, v, 2, 2, 289.00, 28.90, 10);
        ASSERT_EQ(p.at("rows").size(), 1u);
        const Linha l(p, 0);
        SCOPED_TRACE(k.modo);
        EXPECT_NEAR(l.N("VALOR_TOTAL"), 520.20, 1e-6);
        EXPECT_NEAR(l.N("VALOR_IPI"), 52.02, 1e-6);
        EXPECT_NEAR(l.N("PCT_MARGEM_LUCRO"), k.margem, 1e-6);
        EXPECT_NEAR(l.N("BASE_ICMS_RETIDO_UNITARIO"), k.baseUnitaria, 1e-6);
        EXPECT_NEAR(l.N("BASE_ICMS_RETIDO"), k.baseST, 1e-6);
        EXPECT_NEAR(l.N("VALOR_ICMS_RETIDO"), k.valorST, 1e-6);
        EXPECT_NEAR(l.N("VAL_ICMS_COMB_POBREZA"), k.fcp, 1e-6);
        EXPECT_EQ(l["ORDEM"], 7);
        EXPECT_EQ(l["ORDEM_COMPRA_CLIENTE"], "OC-77");
        EXPECT_TRUE(l["COD_ITEM_PEDIDO_COMPRA"].is_null());
    }
}

// Parts bought with ST sold on with the own-operation ST (CalculaICMRetVendaDE
// "S"): one brake pad to the RJ reseller, margin 40 %, unit value without ST
// 1,209.60 / 8 = 151.20. Own ICMS c(151.20 × 20 %) = 30.24; base
// c(151.20 × 1.40) = 211.68, below the item's 260.10, so 260.10; ST
// c(260.10 × 20 %) − 30.24 = 52.02 − 30.24 = 21.78.
TEST_F(ValorizacaoTest, OperacaoPropriaDePecaCompradaComST) {
    auto c = Sessao(104);
    Venda v;
    v.calculaDE = "S";
    v.categoria = "3";  // the category filter does not apply to this path
    v.ufCliente = "RJ";
    v.icmsInter = 12;
    const Json p = InsereUmItem(*c, v, 2, 1, 289.00, 28.90, 10);
    const Linha l(p, 0);
    EXPECT_NEAR(l.N("BASE_ICMS_OPERACAO_PROPRIA"), 151.20, 1e-6);
    EXPECT_NEAR(l.N("VAL_ICMS_OPER_PROPRIA"), 30.24, 1e-6);
    EXPECT_NEAR(l.N("BASE_ICMS_RETIDO"), 260.10, 1e-6);
    EXPECT_NEAR(l.N("VALOR_ICMS_RETIDO"), 21.78, 1e-6);
    EXPECT_NEAR(l.N("ICMS_RETIDO"), 20, 1e-6);
    EXPECT_NEAR(l.N("PCT_MARGEM_LUCRO"), 40, 1e-6);
    EXPECT_EQ(l["CALCULAR_ICMS_ST_BRUTO"], "N");
}

// --- the price field and the edge cases ------------------------------------------

// The four-decimal price is taken on the parts counter (menu 81000) when the
// brand kind is "P" or the branch uses four decimals; else the two-decimal one.
TEST_F(ValorizacaoTest, PrecoDeQuatroCasasNoBalcaoDePecas) {
    struct Caso {
        const char* tipoMarca;
        bool revendaQuatroCasas;
        int menu;
        double valor;
    };
    const std::vector<Caso> casos{
        {"P", false, 81000, 45.8765}, {"A", true, 81000, 45.8765}, {"A", false, 81000, 45.90},
        {"P", false, 80000, 45.90},   {"A", true, 81001, 45.90},
    };
    for (const Caso& k : casos) {
        auto c = Sessao(102);
        RunDml(*c, std::string("update GER_REVENDA set USAR_4DECIMAIS_PECAS = '") + (k.revendaQuatroCasas ? "S" : "N") +
                       "' where EMPRESA = 1 and REVENDA = 1");
        c->Call(kFG, "PovoaUsa4CasasDecimais", Json::array());
        c->Call(kApl, "SetTipoMarca", {k.tipoMarca});
        c->Call(kApl, "SetUltimoMenuChamado", {k.menu});
        Venda v;
        v.categoria = "7";
        const Json p = InsereSelecao(*c, v, Escolhidos({{1, 1, 2, 45.90, 45.8765, 0, 0}}));
        const Linha l(p, 0);
        SCOPED_TRACE(std::string(k.tipoMarca) + " " + std::to_string(k.menu));
        EXPECT_NEAR(l.N("VALOR"), k.valor, 1e-9);
        EXPECT_NEAR(l.N("VAL_UNITARIO_4CASAS"), k.valor, 1e-9);
        EXPECT_NEAR(l.N("VALOR_TOTAL"), k.valor * 2, 1e-9);
    }
}

TEST_F(ValorizacaoTest, DescontosIndicadorDeTotalEBrinde) {
    auto c = Sessao(102);
    Venda v;
    v.categoria = "7";
    v.ufCliente = "SP";

    // 2 × (100.00 − 10.00) = 180.00; the reference price 59.90 is not above
    // 90.00, so no percentage.
    Json p = InsereUmItem(*c, v, 3, 2, 100.00, 10.00, 10);
    EXPECT_NEAR(Linha(p, 0).N("VALOR_TOTAL"), 180.00, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("PCT_DESCONTO"), 0, 1e-9);

    // A discount of −5 is stored as 5 and the total uses 5: 2 × 40.90.
    p = InsereUmItem(*c, v, 1, 2, 45.90, -5, 3);
    EXPECT_NEAR(Linha(p, 0).N("VALOR_DESCONTO"), 5, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("VALOR_TOTAL"), 81.80, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("PCT_DESCONTO"), 3, 1e-9);

    // The give-away part (item 901, code 10, bonus code 41, IPI 5 %): counted
    // in the total ("J") it is taxed under 10 with IPI c(2 × 20.00 × 5 %) =
    // 2.00; out of the total ("J;0") the bonus code governs, no IPI.
    p = InsereUmItem(*c, v, 901, 2, 20.00, 0, 0);
    EXPECT_EQ(Linha(p, 0)["CODIGO_TRIBUTACAO_S"], 10);
    EXPECT_EQ(Linha(p, 0)["INDTOT"], 1);
    EXPECT_NEAR(Linha(p, 0).N("VALOR_IPI"), 2.00, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("ALIQUOTA_IPI"), 5, 1e-9);
    EXPECT_EQ(Linha(p, 0)["ITEM_ESTOQUE_PUB_PAF"], "56789012345678");  // the last 14 characters
    v.fisjur = "J;0";
    p = InsereUmItem(*c, v, 901, 2, 20.00, 0, 0);
    EXPECT_EQ(Linha(p, 0)["CODIGO_TRIBUTACAO_S"], 41);
    EXPECT_EQ(Linha(p, 0)["INDTOT"], 0);
    EXPECT_NEAR(Linha(p, 0).N("VALOR_IPI"), 0, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("ALIQUOTA_IPI"), 0, 1e-9);
    EXPECT_NEAR(Linha(p, 0).N("BASE_ICMS"), 0, 1e-9);

    // A third character that is not a digit, or none, ends the call.
    for (const char* fisjur : {"J;x", "J;"}) {
        v.fisjur = fisjur;
        EXPECT_THROW(InsereUmItem(*c, v, 1, 1, 45.90, 0, 0), ServerError) << fisjur;
    }
}

TEST_F(ValorizacaoTest, SelecaoSemCampoDeOrdemItemInexistenteECamposErrados) {
    auto c = Sessao(102);
    Venda v;
    v.categoria = "7";
    // Without an order field every row gets 0; rows are appended after the
    // selection's own, and a part that does not exist is appended with its
    // values empty or 0.
    Json selecao = Selecao(false);
    selecao["rows"].push_back(Json(std::vector<Json>(selecao["fields"].size(), nullptr)));
    const Json p =
        InsereSelecao(*c, v, Escolhidos({{5, 1, 1, 45.90, 45.90, 0, 0}, {6, 99999, 1, 10, 10, 0, 0}}), selecao, "");
    ASSERT_EQ(p.at("rows").size(), 3u);
    EXPECT_EQ(Linha(p, 1)["ORDEM"], 0);
    EXPECT_EQ(Linha(p, 2)["ORDEM"], 0);
    EXPECT_EQ(Linha(p, 2)["ITEM_ESTOQUE"], 99999);
    EXPECT_EQ(Linha(p, 2)["ITEM_ESTOQUE_PUB"], "");
    EXPECT_NEAR(Linha(p, 2).N("QTDE_DISPONIVEL"), 0, 1e-9);
    EXPECT_NEAR(Linha(p, 2).N("VALOR_TOTAL"), 10, 1e-9);

    // A field name that names no field of the chosen parts ends the call with
    // "field not found": a price field that is not there, and an empty
    // percentage field beside the code, quantity, price and discount fields
    // (no 0 % is taken for it).
    struct Errado {
        const char* preco;
        const char* pct;
    };
    for (const Errado& k : {Errado{"PRECO_INEXISTENTE", "PCT"}, Errado{"PRECO", ""}, Errado{"PRECO", "PCT_X"}}) {
        SCOPED_TRACE(std::string(k.preco) + " / '" + k.pct + "'");
        try {
            InsereSelecao(*c, v, Escolhidos(kTresPecas), Selecao(), "SEQ", k.preco, k.pct);
            ADD_FAILURE() << "valued without the field";
        } catch (const ServerError& e) {
            EXPECT_NE(std::string(e.what()).find("não encontrado"), std::string::npos) << e.what();
        }
    }
    // So does a selection without a field the valuation writes.
    Json incompleta = Selecao();
    incompleta["fields"].erase(incompleta["fields"].begin() + 18);  // VALOR_TOTAL
    EXPECT_THROW(InsereSelecao(*c, v, Escolhidos(kTresPecas), incompleta), ServerError);
}

}  // namespace
