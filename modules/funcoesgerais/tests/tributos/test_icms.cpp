// The ICMS side of the tax engine over the wire: the exempted ICMS of parts,
// vehicles and free discounts (schema/firebird/demo/modules/funcoes_gerais_tributos.sql:
// branch 1 in SP, PIS 1.65 %, COFINS 7.6 %; CFOP 5102 at 18 %, 6102 at 12 %
// with a 2 % RJ surcharge), the state switches, the FCP-ST rate, the
// customer's state and the ICMS-ST entry points.
#include <string>
#include <vector>

#include "sessao.h"

namespace tributos_teste {
namespace {

constexpr const char* kErro2081 =
    "mtWarning#$#[Erro 2081] Não foram encontradas operações fiscais para esta situação. \r\n\r\n"
    "A referência deve ser cadastrada em [Faturamento - Cadastros - Referência Código Fiscal Operação] ou "
    "[Faturamento - Cadastros - Ref. NCM x Cód. Trib x CFOP].Não irá calcular o valor do ICMS!";

// The exempted-ICMS calls with a message callback.
struct Icms {
    // The call with a message callback; the messages it received.
    static double Item(Client& c, int item, int cliente, const std::string& transacao, double valor,
                       std::vector<std::string>* mensagens = nullptr, bool consumidorFinal = false, int empresa = -1,
                       int revenda = -1) {
        auto cb = [&](const std::string&, const Json& v) {
            if (mensagens) mensagens->push_back(v.get<std::string>());
            return Json(true);
        };
        return c
            .Call(kFuncoes, "CalculaICMSItem",
                  {item, cliente, transacao, valor, {{"$callback", "cb"}}, empresa, revenda, 0, consumidorFinal}, cb)
            .result.get<double>();
    }
    static double Veiculo(Client& c, const std::string& veiculo, int cliente, int tributacao, double valor) {
        auto cb = [](const std::string&, const Json&) { return Json(true); };
        return c
            .Call(kFuncoes, "CalculaICMSDesoneradoVeiculo",
                  {veiculo, cliente, "V31", tributacao, valor, {{"$callback", "cb"}}, -1, -1, 0, false}, cb)
            .result.get<double>();
    }
    static double DescLivre(Client& c, int cliente, int tributacao, int cfop, double valor, double pisCofins) {
        auto cb = [](const std::string&, const Json&) { return Json(true); };
        return c
            .Call(kFuncoes, "CalculaICMSDesoneradoDescLivre",
                  {cliente, "P31", tributacao, cfop, valor, {{"$callback", "cb"}}, -1, -1, 0, pisCofins}, cb)
            .result.get<double>();
    }
};

TEST_F(TributosSuite, FormulaDoEstadoDoCliente) {
    auto c = Sessao();
    struct Caso {
        int cliente;
        const char* esperado;
    };
    const std::vector<Caso> casos{
        {201, "D"},    // billing address in AP
        {202, "RR"},   // billing state without a GER_ESTADO row: the state code itself
        {203, "N"},    // AC
        {204, "S"},    // delivery address in SP, whose switch is null
        {209, "S"},    // billing address chosen but empty: the branch's state (SP)
        {999999, ""},  // no customer
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "RetornaICMSDESONERADO_NOVAFORMULA", {k.cliente}).get<std::string>(), k.esperado)
            << k.cliente;
}

TEST_F(TributosSuite, ICMSDesoneradoDePecas) {
    auto c = Sessao();
    struct Caso {
        const char* nome;
        int item, cliente;
        double valor, esperado;
    };
    const std::vector<Caso> casos{
        // Gross-up (AP): CST 40 at 18 %: 820 × 0.18 / 0.82 = 180.00.
        {"CST 40 grossed up", 201, 201, 820.00, 180.00},
        // CST 20 with a 41.67 % reduction: 1000 × (1 − 0.5833 × 0.18) / 0.82 − 1000 = 91.47.
        {"CST 20 by reduction", 202, 201, 1000.00, 91.47},
        // No reduction, base 58.33 % in its place: 1000 × (1 − 0.4167 × 0.18) / 0.82 − 1000 = 128.04.
        {"CST 20 by base", 203, 201, 1000.00, 128.04},
        // CST 00 is not grossed up.
        {"CST 00 grossed up", 204, 201, 1000.00, 0},
        // Simple formula (RR has no state row): a part uses its 70 % base: 0.18 × 700 = 126.00.
        {"part, 70 % base", 204, 202, 1000.00, 126.00},
        // Simple formula in SP: 0.18 × 820 = 147.60.
        {"CST 40 simple", 201, 204, 820.00, 147.60},
        // "N" (AC): nothing, though everything else holds.
        {"switch N", 201, 203, 820.00, 0},
        // A tax code with substitution, the branch without SUFRAMA-Nordeste: nothing.
        {"substitution", 205, 202, 1000.00, 0},
    };
    for (const auto& k : casos) {
        std::vector<std::string> mensagens;
        EXPECT_NEAR(Icms::Item(*c, k.item, k.cliente, "P31", k.valor, &mensagens), k.esperado, 1e-9) << k.nome;
        EXPECT_TRUE(mensagens.empty()) << k.nome;
    }
    // The company and branch given explicitly work as the session's.
    EXPECT_NEAR(Icms::Item(*c, 201, 201, "P31", 820.00, nullptr, false, 1, 1), 180.00, 1e-9);
}

TEST_F(TributosSuite, SemCFOPAvisaOClienteESubstituicaoNemProcura) {
    auto c = Sessao();
    // 'P99' has no CFOP at all: a taxed part gets the warning and 0.
    std::vector<std::string> mensagens;
    EXPECT_EQ(Icms::Item(*c, 201, 204, "P99", 820.00, &mensagens), 0.0);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0], kErro2081);
    // A part under substitution stops before the CFOP: no warning.
    mensagens.clear();
    EXPECT_EQ(Icms::Item(*c, 205, 204, "P99", 820.00, &mensagens), 0.0);
    EXPECT_TRUE(mensagens.empty());
}

TEST_F(TributosSuite, VeiculoUsaOComplementoDaBase) {
    auto c = Sessao();
    // Vehicle 302 is taxed under code 170 (70 % base): the simple formula uses
    // 30 %: 0.18 × 300 = 54.00 (a part under the same code uses 70 %: 126.00 above).
    EXPECT_NEAR(Icms::Veiculo(*c, "U00302", 202, 0, 1000.00), 54.00, 1e-9);
    // The tax code given wins over the vehicle's: CST 40 with a 100 % base stays 100 %: 180.00.
    EXPECT_NEAR(Icms::Veiculo(*c, "U00302", 202, 140, 1000.00), 180.00, 1e-9);
    // Gross-up for an AP customer under code 140: 820 × 0.18 / 0.82.
    EXPECT_NEAR(Icms::Veiculo(*c, "U00302", 201, 140, 820.00), 180.00, 1e-9);
    // An unknown vehicle without a tax code given has no tax code: nothing.
    EXPECT_EQ(Icms::Veiculo(*c, "não é um número", 202, 0, 1000.00), 0.0);
}

// A vehicle code is text: a stock code with its prefix names its vehicle
// like a code of digits, and each reads its own row.
TEST_F(TributosSuite, VeiculoPeloTextoDoCodigo) {
    auto c = Sessao();
    Dml(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, TRIBUTA_VEICULO, PCT_BASE_PIS, PCT_BASE_COFINS) values (1, "
            "'U07302', 170, 100, 100)");
    Dml(*c, "insert into VEI_VEICULO (EMPRESA, VEICULO, TRIBUTA_VEICULO, PCT_BASE_PIS, PCT_BASE_COFINS) values (1, "
            "'7302', 140, 100, 100)");
    const struct {
        const char* veiculo;
        double esperado;
    } casos[] = {
        {"U07302", 54.00},    // code 170: 30 % of the base, 0.18 × 300
        {" U07302 ", 54.00},  // blanks around the code
        {"7302", 180.00},     // code 140: the whole base
        {"07302", 0.0},       // another text, no vehicle: no tax code
    };
    for (const auto& k : casos) EXPECT_NEAR(Icms::Veiculo(*c, k.veiculo, 202, 0, 1000.00), k.esperado, 1e-9) << k.veiculo;
}

TEST_F(TributosSuite, DescontoLivreComCFOPInformadoEAdicionalDoRJ) {
    auto sp = Sessao("SP");
    // CFOP 6102 at 12 %: 860 × 0.12 / 0.88 = 117.2727 → 117.27.
    EXPECT_NEAR(Icms::DescLivre(*sp, 201, 140, 6102, 860.00, 0), 117.27, 1e-9);
    // In RJ the 2 % surcharge joins the rate: 860 × 0.14 / 0.86 = 140.00.
    auto rj = Sessao("RJ");
    EXPECT_NEAR(Icms::DescLivre(*rj, 201, 140, 6102, 860.00, 0), 140.00, 1e-9);
    // CFOP -1 passed in: the warning and 0.
    std::vector<std::string> mensagens;
    auto cb = [&](const std::string&, const Json& v) {
        mensagens.push_back(v.get<std::string>());
        return Json(true);
    };
    EXPECT_EQ(sp->Call(kFuncoes, "CalculaICMSDesoneradoDescLivre",
                       {201, "P31", 140, -1, 860.00, {{"$callback", "cb"}}, -1, -1, 0, 0.0}, cb)
                  .result.get<double>(),
              0.0);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0], kErro2081);
}

TEST_F(TributosSuite, SuframaNordesteSomaPisCofinsECalculaSubstituicao) {
    auto c = Sessao();
    Dml(*c,
        "update GER_REVENDA set UTILIZA_SUFRAMA_NORDESTE = 'S', EXCL_PIS_COFINS_SUFRAMA_NORDT = 'S' "
        "where EMPRESA = 1 and REVENDA = 1");
    struct Caso {
        const char* nome;
        int item, cliente;
        bool consumidorFinal;
        double esperado;
    };
    const std::vector<Caso> casos{
        // 126.00 + PIS 1000 × 100 % × 1.65 % = 16.50 + COFINS 7.6 % = 76.00 → 218.50.
        {"with PIS/COFINS", 204, 202, false, 218.50},
        // Substitution is computed under the regime (CFOP 5102 by tax code):
        // 0.18 × 1000 = 180.00 + 92.50 = 272.50.
        {"substitution", 205, 202, false, 272.50},
        // A free-trade-zone final consumer on a transaction exempt there: no PIS/COFINS.
        {"ZFM final consumer", 204, 205, true, 126.00},
        {"ZFM reseller", 204, 205, false, 218.50},
        // Gross-up adds no PIS/COFINS: 1000 × 0.18 / 0.82 = 219.5122 → 219.51.
        {"gross-up", 201, 201, false, 219.51},
    };
    for (const auto& k : casos)
        EXPECT_NEAR(Icms::Item(*c, k.item, k.cliente, "P31", 1000.00, nullptr, k.consumidorFinal), k.esperado, 1e-9)
            << k.nome;
    // A free discount adds the PIS and COFINS the caller passes: 126.00 + 50.00.
    EXPECT_NEAR(Icms::DescLivre(*c, 202, 170, 5102, 1000.00, 50.00), 176.00, 1e-9);
    Dml(*c,
        "update GER_REVENDA set UTILIZA_SUFRAMA_NORDESTE = 'N', EXCL_PIS_COFINS_SUFRAMA_NORDT = 'N' "
        "where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(TributosSuite, ChavesDoEstadoEFCPST) {
    auto c = Sessao();
    struct Estado {
        const char* uf;
        bool difal, veiculoNovo, fcp;
    };
    for (const auto& e : std::vector<Estado>{{"AP", true, true, true},
                                             {"AC", true, false, false},
                                             {"SP", false, false, false},
                                             {"RR", false, false, false}}) {
        EXPECT_EQ(Chama(*c, "RetornaICMSSTPelaDIFAL", {e.uf}).get<bool>(), e.difal) << e.uf;
        EXPECT_EQ(Chama(*c, "CalculaStVeiculoNovoPorDIFAL", {e.uf}).get<bool>(), e.veiculoNovo) << e.uf;
        EXPECT_EQ(Chama(*c, "RetornaFCPCompoeICMSSTDIFAL", {e.uf}).get<bool>(), e.fcp) << e.uf;
    }
    // FCP-ST rate: the customer's delivery state (RJ for customer 104) ...
    EXPECT_DOUBLE_EQ(Chama(*c, "RetornaAliqFCPST", {1, 1, 6102, 104, "SP"}).get<double>(), 2.0);
    // ... or the state passed when it has none (customer 209): AP on 5102.
    EXPECT_DOUBLE_EQ(Chama(*c, "RetornaAliqFCPST", {1, 1, 5102, 209, "AP"}).get<double>(), 1.5);
    EXPECT_DOUBLE_EQ(Chama(*c, "RetornaAliqFCPST", {1, 1, 5102, 204, "AP"}).get<double>(), 0.0);  // SP: no row
    EXPECT_DOUBLE_EQ(Chama(*c, "RetornaAliqFCPST", {1, 1, 6102, 999999, "RJ"}).get<double>(), 0.0);
}

TEST_F(TributosSuite, EstadoDoCliente) {
    auto c = Sessao();
    struct Caso {
        int empresa, revenda, cliente;
        const char* esperado;
    };
    const std::vector<Caso> casos{
        {1, 1, 201, "AP"},                      // billing address
        {1, 1, 204, "SP"},                      // delivery address
        {1, 1, 206, "MG"},  {1, 1, 209, "SP"},  // billing chosen but empty: the branch's state
        {1, 1, 103, "SP"},                      // no address chosen: the branch's state
        {1, 9, 201, ""},                        // no branch
        {1, 1, 999999, ""},                     // no customer
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "RetornaUFCliente", {k.empresa, k.revenda, k.cliente}).get<std::string>(), k.esperado)
            << k.cliente;
}

TEST_F(TributosSuite, ICMSRetidoRecebeOEstadoDaRevendaDaSessao) {
    // DIFAL to a final consumer in MG at 12 % → 18 %, sold by a branch in SP:
    // base (1000 − 120) / 0.82 = 1073.17, ST 193.17 − 120.00 = 73.17.
    const Json params{"V", 1, 0,     40,  0, 1000, 12, 18, 0,     0,   0,     0, 0, "",
                      0,   0, false, "N", 0, "MG", 0,  0,  false, "N", false, 0, 0, "S"};
    auto sp = Sessao("SP");
    Json r = Params(*sp, "CalculaValorICMSRetido", params);
    EXPECT_NEAR(r[9].get<double>(), 1073.17, 1e-9);
    EXPECT_NEAR(r[10].get<double>(), 73.17, 1e-9);
    EXPECT_NEAR(r[11].get<double>(), 120.00, 1e-9);
    EXPECT_NEAR(r[12].get<double>(), 0.0, 1e-9);
    // The same call from a branch in MG is no DIFAL: the margin 40 % as given:
    // base 1400.00, ST 252.00 − 120.00 = 132.00.
    auto mg = Sessao("MG");
    r = Params(*mg, "CalculaValorICMSRetido", params);
    EXPECT_NEAR(r[9].get<double>(), 1400.00, 1e-9);
    EXPECT_NEAR(r[10].get<double>(), 132.00, 1e-9);

    // Own-operation path: 2 × 100 = 200 at 18 % = 36.00; base 200 × 1.60 = 320.00; ST 57.60 − 36.00.
    r = Params(*sp, "CalculaValorICMSRetidoOP", {2, 100, 300, 60, 18, 0, 0, 0});
    EXPECT_NEAR(r[5].get<double>(), 320.00, 1e-9);
    EXPECT_NEAR(r[6].get<double>(), 21.60, 1e-9);
    EXPECT_NEAR(r[7].get<double>(), 36.00, 1e-9);
}

}  // namespace
}  // namespace tributos_teste
