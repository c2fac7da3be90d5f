// The tax rules of the general module and of the general library, called
// over loopback TCP as a desktop client calls them, on a fresh embedded demo
// database (company 1, branches 1 and 2 in SP; schema/firebird/demo/tributacao.sql).
// Every expected value is worked out by hand from the rule it checks.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/geral_server.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using Json = nlohmann::json;

constexpr const char* kGeral = "TdmGeralServer";

class TributacaoTest : public dms::testing::ModuleSuite {
protected:
    // A session of company 1, branch 1 in SP, as the desktop client sets it
    // up after login.
    static std::unique_ptr<Client> Sessao(const std::string& uf = "SP") {
        auto c = Session({{kGeral, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        c->Call("TAplicacaoServer", "SetUFRevenda", {uf});
        return c;
    }
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kGeral, metodo, std::move(params)).result;
    }
    static Json Params(Client& c, const std::string& metodo, Json params) {
        return c.Call(kGeral, metodo, std::move(params)).params;
    }
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // A session whose branch is in another state.
    static std::unique_ptr<Client> SessaoNaUF(const std::string& uf) { return Sessao(uf); }
};

// --- roundings on their boundary values ---------------------------------------

TEST_F(TributacaoTest, ArredondamentoISSQNUsaCadaArredondamentoNoSeuLimite) {
    auto c = Sessao();
    struct Caso {
        const char* modo;
        double base, aliquota, esperado;
    };
    const std::vector<Caso> casos{
        {"S", 100, 2.005, 2.01},  // RoundToKDT: half away from zero
        {"S", 100, 2.015, 2.02},  {"S", 100, 2.0049, 2.00},
        {"C", 100, 2.005, 2.00},                            // ABNT: 5 followed by zeros, even digit kept
        {"C", 100, 2.015, 2.02},                            // odd digit rounds up
        {"C", 100, 2.0051, 2.01},                           // 5 followed by a nonzero digit rounds up
        {"C", 100, 2.0049, 2.00}, {"N", 100, 2.009, 2.00},  // anything else: cut
        {"", 100, 2.0199, 2.01},  {"N", 200, 1.15, 2.30},   // 2.3 stays 2.30 (no binary loss)
        {"S", 1000, 0.0, 0.0},
    };
    for (const auto& k : casos) {
        EXPECT_NEAR(Chama(*c, "ArredondamentoISSQN", {k.modo, k.base, k.aliquota}).get<double>(), k.esperado, 1e-9)
            << k.modo << " " << k.base << " x " << k.aliquota;
    }
}

// --- ICMS of an amount under a tax code ----------------------------------------

TEST_F(TributacaoTest, CalculaICMSFSEEPorCodigoDeTributacao) {
    auto c = Sessao();
    struct Caso {
        const char* arredonda;
        const char* bcReduz;
        double valor, aliq;
        int trib;
        double icms, isento, outros, base, reduzido;
        bool substituicao;
    };
    const std::vector<Caso> casos{
        // Full base; plain rounding ties to even: 18.045 -> 18.04.
        {"S", "N", 100.25, 18, 10, 18.04, 0, 0, 100.25, 0, false},
        // Cut against rounding: 18.009.
        {"N", "N", 100.05, 18, 10, 18.00, 0, 0, 100.05, 0, false},
        {"S", "N", 100.05, 18, 10, 18.01, 0, 0, 100.05, 0, false},
        // Reduced base (60 %) with BCReduz: the whole value is the base and
        // the reduced ICMS is the full-base ICMS less the ICMS: 180 - 108.
        {"S", "S", 1000, 18, 20, 108.00, 0, 0, 1000, 72.00, false},
        // Half up on the reduced ICMS: 18.045 -> 18.05, less 10.83 (10.827).
        {"S", "S", 100.25, 18, 20, 10.83, 0, 0, 100.25, 7.22, false},
        // Cut on both: 18.045 -> 18.04, 10.827 -> 10.82.
        {"N", "S", 100.25, 18, 20, 10.82, 0, 0, 100.25, 7.22, false},
        // Reduced base without BCReduz: base 600, the rest exempt.
        {"S", "N", 1000, 18, 20, 108.00, 400, 0, 600, 0, false},
        // Other values ("3") and exempt (anything else).
        {"S", "N", 500, 18, 60, 0, 0, 500, 0, 0, true},
        {"S", "N", 500, 18, 40, 0, 500, 0, 0, 0, false},
        {"S", "N", 500, 18, 999, 0, 0, 0, 0, 0, false},
    };
    for (const auto& k : casos) {
        auto r =
            c->Call(kGeral, "CalculaICMSFSEE", {k.arredonda, k.bcReduz, k.valor, k.aliq, k.trib, -1, -1, -1, -1, true});
        const std::string caso =
            std::string(k.arredonda) + k.bcReduz + " " + std::to_string(k.valor) + " trib " + std::to_string(k.trib);
        EXPECT_NEAR(r.result.get<double>(), k.icms, 1e-9) << caso;
        EXPECT_NEAR(r.params[5].get<double>(), k.isento, 1e-9) << caso;
        EXPECT_NEAR(r.params[6].get<double>(), k.outros, 1e-9) << caso;
        EXPECT_NEAR(r.params[7].get<double>(), k.base, 1e-9) << caso;
        EXPECT_NEAR(r.params[8].get<double>(), k.reduzido, 1e-9) << caso;
        EXPECT_EQ(r.params[9].get<bool>(), k.substituicao) << caso;
    }
}

// --- rate differential of an incoming item ---------------------------------------

TEST_F(TributacaoTest, CalculaDiferICMSReduzidoPorEstadoDaRevenda) {
    auto sp = Sessao();
    struct Caso {
        double valor, inter, difer, fsee, retido;
        const char* mgsp;
        double esperado;
    };
    const std::vector<Caso> emSP{
        {1000, 7, 18, 0, 0, "S", 110.00},                             // |180 - 70|
        {900, 7, 18, 100, 0, "S", 110.00},                            // FSEE joins the value
        {1000, 18, 18, 0, 0, "S", 0},                                 // r <= i
        {1000, 18, 12, 0, 0, "N", 0},      {0, 7, 18, 0, 0, "N", 0},  // no item value
        {1000, 7, 18, 0, 0, "N", 110.00},                             // 1000 x 11 %
        {1000, 7, 18, 0, 50, "N", 54.50},                             // 950 x 11 % = 104.50, less 50
        {1000, 7, 18, 0, 200, "N", 88.00},                            // 800 x 11 %; 200 is not smaller
        {100.05, 7, 12, 0, 0, "N", 5.00},                             // 5.0025 to cents
    };
    for (const auto& k : emSP)
        EXPECT_NEAR(
            Chama(*sp, "CalculaDiferICMSReduzido", {k.valor, k.inter, k.difer, k.fsee, k.retido, k.mgsp}).get<double>(),
            k.esperado, 1e-9)
            << "SP " << k.valor << " " << k.retido;

    // PR: 6 % of 1000 / 0.88 = 1136.36 -> 68.18.
    auto pr = SessaoNaUF("PR");
    EXPECT_NEAR(Chama(*pr, "CalculaDiferICMSReduzido", {1000, 12, 18, 0, 0, "N"}).get<double>(), 68.18, 1e-9);
    EXPECT_NEAR(Chama(*pr, "CalculaDiferICMSReduzido", {1000, 18, 12, 0, 0, "N"}).get<double>(), 0, 1e-9);
    // RS and BA: c = 120, g = 880 / 0.82 = 1073.17, 0.18 x g - c = 73.1706 -> 73.17.
    auto rs = SessaoNaUF("RS");
    EXPECT_NEAR(Chama(*rs, "CalculaDiferICMSReduzido", {1000, 12, 18, 0, 0, "N"}).get<double>(), 73.17, 1e-9);
    auto ba = SessaoNaUF("BA");
    EXPECT_NEAR(Chama(*ba, "CalculaDiferICMSReduzido", {1000, 12, 18, 0, 0, "N"}).get<double>(), 73.17, 1e-9);
    // MG: R(193.1706) - 120 = 73.17. At 0.50, 1 % / 1.01 %: c = R(0.005) = 0.01,
    // g = R(0.49 / 0.9899) = 0.49, R(0.004949) - 0.01 < 0 -> 0 in MG ...
    auto mg = SessaoNaUF("MG");
    EXPECT_NEAR(Chama(*mg, "CalculaDiferICMSReduzido", {1000, 12, 18, 0, 0, "N"}).get<double>(), 73.17, 1e-9);
    EXPECT_NEAR(Chama(*mg, "CalculaDiferICMSReduzido", {0.5, 1, 1.01, 0, 0, "N"}).get<double>(), 0, 1e-9);
    // ... while RS keeps what it computes: R(0.004949 - 0.01) = -0.01.
    EXPECT_NEAR(Chama(*rs, "CalculaDiferICMSReduzido", {0.5, 1, 1.01, 0, 0, "N"}).get<double>(), -0.01, 1e-9);
}

// --- apportionment of PIS/COFINS substitution values ------------------------------

TEST_F(TributacaoTest, RateiaPisCofinsSTDistribuiOResto) {
    using Item = dms::TdmGeralServer::ItemRateioST;
    // Three equal items, 10.00 to share: 3.33 each and the cent left to the first.
    std::vector<Item> itens(3);
    for (auto& it : itens) {
        it.basePis = 1;
        it.baseCofins = 1;
        it.valTotalNotaItem = 50;
    }
    dms::TdmGeralServer::RateiaPisCofinsST(itens, 150, 10.00, 10.00, 0, 0);
    EXPECT_NEAR(itens[0].valBasePisST, 3.34, 1e-9);
    EXPECT_NEAR(itens[0].valPisSubTributaria, 3.34, 1e-9);
    EXPECT_NEAR(itens[1].valBasePisST, 3.33, 1e-9);
    EXPECT_NEAR(itens[2].valPisSubTributaria, 3.33, 1e-9);
    EXPECT_EQ(itens[0].valBaseCofinsST, 0);  // no COFINS to share

    // Plain rounding ties to even: 10.10 / 4 = 2.525 -> 2.52, four times 10.08;
    // the 0.02 left goes to the first item with a PIS base (the second).
    std::vector<Item> quatro(5);
    for (auto& it : quatro) it.valTotalNotaItem = 1;
    for (int i = 1; i < 5; ++i) quatro[i].basePis = 1;
    quatro[0].baseCofins = 1;
    dms::TdmGeralServer::RateiaPisCofinsST(quatro, 4, 10.10, 0, 5, 1);
    EXPECT_EQ(quatro[0].valBasePisST, 0);
    EXPECT_NEAR(quatro[1].valBasePisST, 2.54, 1e-9);
    EXPECT_NEAR(quatro[2].valBasePisST, 2.52, 1e-9);
    EXPECT_NEAR(quatro[4].valBasePisST, 2.52, 1e-9);
    EXPECT_EQ(quatro[1].valPisSubTributaria, 0);  // invoice value 0: nothing
    // COFINS on the only item with a COFINS base: 1.25 of 5 (share 0.25), then the rest.
    EXPECT_NEAR(quatro[0].valBaseCofinsST, 5.00, 1e-9);
    EXPECT_NEAR(quatro[0].valCofinsSubstTributaria, 1.00, 1e-9);
}

TEST_F(TributacaoTest, RateioPisCofinsSTLeAsNotasPelaChaveDaChamada) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
        "CONTADOR) values (1, 1, 7001, '1', 'E21', 1)");
    for (int i = 1; i <= 3; ++i)
        Dml(*c,
            "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, BASE_PIS, BASE_COFINS, VAL_TOTAL_NOTA_ITEM) values (1, 1, 7001, '1', "
            "'E21', 1, " +
                std::to_string(i) + ", 100, 100, 50)");
    // Runs on the named invoice and leaves the database to the caller.
    c->Call(kGeral, "RateioPisCofinsST", {7001, "1", "E21", 1, 150, 10, 10, 10, 10});
    EXPECT_EQ(SqlText(*c,
                      "select count(*) from FAT_MOVIMENTO_ITEM where NUMERO_NOTA_FISCAL = 7001 and "
                      "VAL_BASE_PIS_ST is not null"),
              "0");
    // An invoice that does not exist is no error.
    c->Call(kGeral, "RateioPisCofinsST", {7002, "1", "E21", 1, 150, 10, 10, 10, 10});
}

// --- single lookups --------------------------------------------------------------

TEST_F(TributacaoTest, RetornaAliqICMSEstadualPorOrigem) {
    auto c = Sessao();
    const std::vector<std::tuple<std::string, int, std::string>> casos{
        {"SP", 0, "18,00"},                     // the branch's own state
        {"MG", 0, "12,00"},                     // another state: national item rate
        {"MG", 1, "4,00"},                      // imported
        {"BA", 1, "20,50"},                     // imported rate null: the state's rate
        {"RJ", 0, "20,00"},                     // national rate null: the state's rate
        {"RJ", 2, "4,00"},  {"XX", 0, "0,00"},  // no row
    };
    for (const auto& [uf, origem, esperado] : casos)
        EXPECT_EQ(Chama(*c, "RetornaAliqICMSEstadual", {uf, origem}), esperado) << uf << " " << origem;
}

TEST_F(TributacaoTest, ConsultasSimples) {
    auto c = Sessao();
    EXPECT_EQ(Chama(*c, "RetornaCodigoCST", {1, 51}), "51");
    EXPECT_EQ(Chama(*c, "RetornaCodigoCST", {1, 52}), "051");
    EXPECT_EQ(Chama(*c, "RetornaCodigoCST", {1, 999}), "");
    EXPECT_EQ(Chama(*c, "RetornaSubstituicao", {1, 60}), "S");
    EXPECT_EQ(Chama(*c, "RetornaSubstituicao", {1, 10}), "N");
    EXPECT_EQ(Chama(*c, "RetornaSubstituicao", {2, 60}), "");
    EXPECT_TRUE(Chama(*c, "ItemTributaIPI", {1, 2}).get<bool>());
    EXPECT_FALSE(Chama(*c, "ItemTributaIPI", {1, 1}).get<bool>());
    EXPECT_FALSE(Chama(*c, "ItemTributaIPI", {1, 999}).get<bool>());
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaICMS", {5102, -1, -1}).get<double>(), 18);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaICMS", {6102, 1, 2}).get<double>(), 12);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaICMS", {6108, -1, 2}).get<double>(), 0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaICMS", {9999, -1, -1}).get<double>(), 0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaFCPSTARecolher", {1, 1, 6102, "RJ"}).get<double>(), 2);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaFCPSTARecolher", {1, 1, 6102, "MG"}).get<double>(), 0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaFCPSTARecolher", {1, 1, 6102, "BA"}).get<double>(), 0);
    EXPECT_DOUBLE_EQ(Chama(*c, "BuscaAliquotaFCPSTARecolher", {1, 2, 6102, "RJ"}).get<double>(), 0);
    EXPECT_TRUE(Chama(*c, "UtilizaNovaRefCTCFOP", Json::array()).get<bool>());
}

TEST_F(TributacaoTest, AchouSchemaNfeConfereAPastaDaRevenda) {
    auto c = Sessao();
    // Branch 1 issues NF-e without a schema folder.
    EXPECT_FALSE(Chama(*c, "AchouSchemaNfe", Json::array()).get<bool>());
    const auto pasta = std::filesystem::temp_directory_path().string();
    Dml(*c, "update GER_REVENDA set PATH_SCHEMA_NFE = '" + pasta + "' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_TRUE(Chama(*c, "AchouSchemaNfe", Json::array()).get<bool>());
    Dml(*c,
        "update GER_REVENDA set PATH_SCHEMA_NFE = '" + pasta + "/nao-existe-xyz' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_FALSE(Chama(*c, "AchouSchemaNfe", Json::array()).get<bool>());
    Dml(*c, "update GER_REVENDA set USA_NFE = 'N' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_TRUE(Chama(*c, "AchouSchemaNfe", Json::array()).get<bool>());
    Dml(*c, "update GER_REVENDA set USA_NFE = 'S', PATH_SCHEMA_NFE = null where EMPRESA = 1 and REVENDA = 1");
}

TEST_F(TributacaoTest, CalculaValorCredPresumido) {
    auto c = Sessao();
    struct Caso {
        double base, aliq, icms;
        int cfop;
        double efetiva, credito;
    };
    const std::vector<Caso> casos{
        {1000, 18, 180, 5102, 12, 60.00},      // 180 - 120
        {100.375, 18, 18.07, 5102, 12, 6.02},  // 12.045 to cents half up: 12.05
        {1000, 18, 180, 6102, 0, 0},           // effective rate 0
        {1000, 18, 180, 9999, 0, 0},           // no row
        {0, 18, 180, 5102, 0, 0},
        {1000, 0, 180, 5102, 0, 0},
        {1000, 18, 0, 5102, 0, 0},
    };
    for (const auto& k : casos) {
        auto p = Params(*c, "CalculaValorCredPresumido", {k.base, k.aliq, k.icms, k.cfop, -1, -1});
        EXPECT_NEAR(p[4].get<double>(), k.efetiva, 1e-9) << k.base << " " << k.cfop;
        EXPECT_NEAR(p[5].get<double>(), k.credito, 1e-9) << k.base << " " << k.cfop;
    }
}

// --- PIS/COFINS by NCM --------------------------------------------------------------

TEST_F(TributacaoTest, RetornaPctPisPctCofinsPorNCM) {
    auto c = Sessao();
    struct Caso {
        int cliente, trib;
        const char* tipoItem;
        const char* ufFora;
        const char* ncm;
        std::vector<double> esperado;
    };
    const std::vector<Caso> casos{
        {101, 10, "P", "", "8421.23.00", {1.65, 7.6, 100, 100}},  // consumer in SP, oil filter
        {101, 10, "P", "", "87083090", {2.3, 10.8, 100, 100}},    // brakes
        {101, 61, "P", "", "87083090", {0, 0, 0, 0}},             // other tax code: no row
        {102, 10, "P", "", "84212300", {0, 0, 0, 0}},             // reseller category: no row
        {101, 10, "P", "MG", "84212300", {0, 0, 0, 0}},           // outside the municipality, MG
        {101, 10, "S", "", "84212300", {9, 9, 9, 9}},             // services: untouched
        {101, 10, "P", "", "", {9, 9, 9, 9}},                     // no NCM: untouched
        {999, 10, "P", "", "84212300", {9, 9, 9, 9}},             // no customer: untouched
    };
    for (const auto& k : casos) {
        auto p = Params(*c, "RetornaPctPisPctCofins",
                        {1, 1, "SP", "P21", k.cliente, k.trib, k.tipoItem, k.ufFora, k.ncm, 9, 9, 9, 9});
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[9 + i].get<double>(), k.esperado[i], 1e-9) << k.cliente << " " << k.ncm << " #" << i;
    }
}

// --- presence indicator and final consumer -----------------------------------------

TEST_F(TributacaoTest, RetornaIndPresEConsFinalDoContato) {
    auto c = Sessao();
    auto contato = [&](int n, long long cliente, int forma) {
        Dml(*c,
            "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, DEPARTAMENTO, CLIENTE, FORMA_CONTATO) values "
            "(1, 1, " +
                std::to_string(n) + ", 10, " + std::to_string(cliente) + ", " + std::to_string(forma) + ")");
    };
    contato(9001, 103, 2);
    contato(9002, 105, 2);
    contato(9003, 102, 2);
    contato(9004, 103, 3);
    contato(9005, 101, 3);
    Dml(*c,
        "insert into FAT_DADO_ADICIONAL (EMPRESA, REVENDA, CONTATO, INDICADOR_PRESENCA, CONSUMIDOR_FINAL) "
        "values (1, 1, 9001, 4, 'N')");
    Dml(*c,
        "insert into FAT_DADO_ADICIONAL (EMPRESA, REVENDA, CONTATO, INDICADOR_PRESENCA, CONSUMIDOR_FINAL) "
        "values (1, 1, 9002, null, null)");

    EXPECT_TRUE(Chama(*c, "ExisteIndicadorPresenca", {1, 1, 9001}).get<bool>());
    EXPECT_FALSE(Chama(*c, "ExisteIndicadorPresenca", {1, 1, 9002}).get<bool>());
    EXPECT_FALSE(Chama(*c, "ExisteIndicadorPresenca", {1, 1, 9003}).get<bool>());

    auto chama = [&](int contatoN) {
        auto p = Params(*c, "RetornaIndPresEConsFinal", {1, 1, contatoN, 7, "X", "SP", false});
        return std::make_tuple(p[3].get<int>(), p[4].get<std::string>(), p[6].get<bool>());
    };
    // Contact 0: nothing changes.
    EXPECT_EQ(chama(0), std::make_tuple(7, std::string("X"), false));
    // Additional data: its indicator; its "N" turns "S" for an individual of a consumer category.
    EXPECT_EQ(chama(9001), std::make_tuple(4, std::string("S"), false));
    // Additional data without values: the parts area's default form (counter, 1); free-trade zone.
    EXPECT_EQ(chama(9002), std::make_tuple(1, std::string("X"), true));
    // Contact only: its form's indicator (telephone, 3) and the category's flag.
    EXPECT_EQ(chama(9003), std::make_tuple(3, std::string("N"), false));
    // Contact whose form has no indicator: the default.
    EXPECT_EQ(chama(9004), std::make_tuple(1, std::string("S"), false));
    // No contact at all: the default.
    EXPECT_EQ(chama(9999), std::make_tuple(1, std::string("X"), false));

    // With the sharing surcharge: 3 for a customer of another state, else 1;
    // without a contact the indicator stays.
    Dml(*c, "update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = 'S' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_EQ(chama(9004), std::make_tuple(3, std::string("S"), false));
    EXPECT_EQ(chama(9005), std::make_tuple(1, std::string("S"), false));
    EXPECT_EQ(chama(9999), std::make_tuple(7, std::string("X"), false));
    Dml(*c, "update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = 'N' where EMPRESA = 1 and REVENDA = 1");
}

// --- NF-e benefit codes -------------------------------------------------------------

TEST_F(TributacaoTest, CodigosDeBeneficioFiscal) {
    auto c = Sessao();
    Dml(*c,
        "insert into FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, CATEGORIA, "
        "COD_TRIBUTACAO_ORI, COD_TRIBUTACAO_DEST, PCT_PIS, PCT_COFINS, PCT_BASE_PIS, PCT_BASE_COFINS, "
        "COD_BENEF_FISCAL_RBC, COD_BENEF_CREDPRESUMIDO) values (1, 1, 87080000, 87089999, 'P21', 'MG', 1, 10, 51, "
        "1.65, 7.6, 100, 100, 'MG851009', 'MG990009')");
    // References of an empty state and category 0, which is what a customer
    // without a row looks for.
    Dml(*c,
        "insert into FAT_REF_NCM_COD_TRIB (EMPRESA, REVENDA, NCM_INICIAL, NCM_FINAL, TIPO_TRANSACAO, UF, CATEGORIA, "
        "COD_TRIBUTACAO_ORI, COD_TRIBUTACAO_DEST, COD_BENEF_FISCAL_RBC, COD_BENEF_CREDPRESUMIDO) values (1, 1, "
        "87080000, 87089999, 'P21', '', 0, 10, 51, 'XX851000', 'XX990000')");
    Dml(*c,
        "insert into FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
        "COD_BENEF_FISCAL_RBC, COD_BENEF_CREDPRESUMIDO) values (1, 1, 0, 51, 'P21', '', 'XX851999', 'XX990999')");
    auto rbc = [&](int cliente, int trib, const char* uf, const char* ncm, int presenca) {
        return Chama(*c, "RetornaCodBenefFiscalRBC", {1, 1, cliente, trib, "P21", uf, ncm, presenca})
            .get<std::string>();
    };
    auto cred = [&](int cliente, int trib, const char* uf, const char* ncm, int presenca) {
        return Chama(*c, "RetornaCodBenefCredPresumido", {1, 1, cliente, trib, "P21", uf, ncm, presenca})
            .get<std::string>();
    };
    EXPECT_EQ(rbc(101, 51, "SP", "", 1), "SP851001");          // by tax code, state given
    EXPECT_EQ(rbc(103, 51, "SP", "87083090", 1), "SP851001");  // in person: the state given
    EXPECT_EQ(rbc(103, 51, "SP", "87083090", 2), "MG851009");  // not in person: delivery state, by NCM
    EXPECT_EQ(rbc(103, 51, "SP", "", 2), "");
    EXPECT_EQ(rbc(101, 52, "SP", "", 1), "");          // CST "051" does not qualify
    EXPECT_EQ(rbc(101, 10, "SP", "", 1), "");          // CST "00"
    // No customer: empty state and category 0; the reference by tax code is
    // skipped, the one by NCM still answers.
    EXPECT_EQ(rbc(999, 51, "SP", "87083090", 1), "XX851000");
    EXPECT_EQ(rbc(999, 51, "SP", "87083090", 2), "XX851000");
    EXPECT_EQ(rbc(999, 51, "SP", "", 1), "");
    EXPECT_EQ(cred(999, 51, "SP", "87083090", 1), "XX990000");
    EXPECT_EQ(cred(999, 51, "SP", "", 1), "");
    EXPECT_EQ(cred(101, 51, "SP", "", 1), "SP990001");
    EXPECT_EQ(cred(103, 51, "SP", "87083090", 2), "MG990009");
    EXPECT_EQ(cred(101, 10, "SP", "", 1), "");  // no row: no CST condition, nothing found
    EXPECT_EQ(cred(101, 52, "SP", "87083090", 1), "");

    // The RBC code only from the start date of its parameter on.
    Dml(*c, "update GER_PARAM_CORINGA set VALOR = '01/01/2099 00:00:00' where PARAMETRO like 'NT2019.001_%'");
    EXPECT_EQ(rbc(101, 51, "SP", "", 1), "");
    EXPECT_EQ(cred(101, 51, "SP", "", 1), "SP990001");  // no date condition
    Dml(*c, "update GER_PARAM_CORINGA set VALOR = null where PARAMETRO like 'NT2019.001_%'");
    EXPECT_EQ(rbc(101, 51, "SP", "", 1), "SP851001");  // null: the earliest date
    Dml(*c, "delete from GER_PARAM_CORINGA where PARAMETRO like 'NT2019.001_%'");
    EXPECT_EQ(rbc(101, 51, "SP", "", 1), "");
    Dml(*c,
        "insert into GER_PARAM_CORINGA (PARAMETRO, VALOR) values ('NT2019.001_PROD_CBENEFRBC', '01/04/2019 00:00:00')");
    Dml(*c,
        "insert into GER_PARAM_CORINGA (PARAMETRO, VALOR) values ('NT2019.001_HOM_CBENEFRBC', '01/04/2019 00:00:00')");
    Dml(*c, "delete from FAT_REF_NCM_COD_TRIB where UF in ('MG', '')");
    Dml(*c, "delete from FAT_REF_CODIGO_FISCAL where UF = ''");
}

// --- the general library's rules ----------------------------------------------------

TEST_F(TributacaoTest, RetornaCFOPelasReferencias) {
    auto c = Sessao();
    struct Caso {
        int revenda;
        const char* uf;
        const char* tipo;
        int cliente, trib;
        const char* tipoItem;
        const char* ufFora;
        const char* ncm;
        int presenca;
        int esperado;
    };
    const std::vector<Caso> casos{
        {1, "SP", "P21", 102, 10, "P", "", "84212300", 1, 5102},    // inside the state: the type's CFOP
        {1, "SP", "P21", 102, 61, "P", "", "", 1, 5405},            // ST for resellers: by tax code
        {1, "SP", "P21", 101, 10, "P", "", "8708.30.90", 1, 5403},  // by NCM
        {1, "SP", "P21", 101, 10, "S", "", "8708.30.90", 1, 5102},  // services skip the NCM
        {1, "SP", "P21", 103, 10, "P", "", "", 2, 6108},            // final consumer of another state
        {1, "SP", "P21", 103, 10, "P", "", "", 1, 5102},            // ... served at the counter
        {1, "SP", "P21", 102, 10, "P", "MG", "", 1, 6102},          // outside the municipality
        {1, "SP", "P21", 104, 10, "P", "", "", 2, 6102},            // RJ, any category
        {1, "SP", "P21", 105, 10, "P", "", "", 2, 6102},            // AM, no category
        {1, "MG", "P21", 999, 10, "P", "", "", 2, 6102},            // unknown customer: the state given
        {2, "SP", "P21", 103, 10, "P", "", "", 2, -1},              // 6108 is not a CFOP of branch 2
        {2, "SP", "P21", 102, 10, "P", "", "", 2, 5102},
        {1, "SP", "P99", 102, 10, "P", "", "", 1, -1},    // type without CFOPs
        {1, "SP", "P21", 102, 10, "P", "EX", "", 1, -1},  // abroad: 7102 not registered
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "RetornaCFO",
                        {1, k.revenda, k.uf, k.tipo, k.cliente, k.trib, k.tipoItem, k.ufFora, k.ncm, k.presenca, 0})
                      .get<int>(),
                  k.esperado)
            << k.cliente << " " << k.trib << " " << k.ncm << " " << k.presenca << " branch " << k.revenda;
}

TEST_F(TributacaoTest, RetornaCodTributacaoEBeneficio) {
    auto c = Sessao();
    struct Caso {
        int cod, cliente;
        const char* ncm;
        int presenca;
        int esperado;
        const char* beneficio;
    };
    const std::vector<Caso> casos{
        {10, 101, "87083090", 1, 51, "SP851002"},  // by NCM, with its benefit code
        {61, 102, "", 1, 60, ""},                  // by tax code
        {10, 101, "84212300", 1, 10, ""},          // NCM row without a destination code
        {10, 102, "87083090", 1, 10, ""},          // other category
        {10, 103, "87083090", 2, 10, ""},          // delivered in MG: no MG reference
        {10, 103, "87083090", 1, 51, "SP851002"},  // in person: the branch's state
    };
    for (const auto& k : casos) {
        auto r = c->Call(kGeral, "RetornaCodTributacaoBenef", {1, 1, "P21", k.cod, "?", k.cliente, k.ncm, k.presenca});
        EXPECT_EQ(r.result.get<int>(), k.esperado) << k.cod << " " << k.cliente << " " << k.ncm;
        EXPECT_EQ(r.params[4], k.beneficio) << k.cod << " " << k.cliente << " " << k.ncm;
        EXPECT_EQ(Chama(*c, "RetornaCodTributacao", {1, 1, "P21", k.cod, k.cliente, k.ncm, k.presenca}).get<int>(),
                  k.esperado);
    }
}

TEST_F(TributacaoTest, PegaCodTributacaoPeca) {
    auto c = Sessao();
    auto r = c->Call(kGeral, "PegaCodTributacaoPeca", {"2", "S", -1, -1});
    EXPECT_EQ(r.result, 61);
    EXPECT_EQ(r.params[2], 0);
    EXPECT_EQ(r.params[3], 0);
    r = c->Call(kGeral, "PegaCodTributacaoPeca", {"2", "E", -1, -1});
    EXPECT_EQ(r.result, 60);
    r = c->Call(kGeral, "PegaCodTributacaoPeca", {"1", "E", -1, -1});
    EXPECT_EQ(r.result, 10);
    EXPECT_EQ(r.params[2], 100);
    EXPECT_EQ(r.params[3], 100);
    r = c->Call(kGeral, "PegaCodTributacaoPeca", {"999", "S", 7, 7});
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.params[2], 7);
    r = c->Call(kGeral, "PegaCodTributacaoPeca", {"1'; --", "S", 7, 7});
    EXPECT_EQ(r.result, 0);
}

TEST_F(TributacaoTest, CalculaImpostoNFAjuste) {
    auto c = Sessao();
    // Outputs in order: base, rate, ICMS, exempt, other, ST base, ST ICMS,
    // other-ICMS base, rate, value, PIS base, PIS, COFINS base, COFINS.
    auto calcula = [&](int trib, int cfop, double margem, double valor, bool st, const char* es, const char* pc,
                       double percPis = 0, double percCofins = 0) {
        Json p = {trib, cfop, margem, valor, st, es, pc, 1.65, 7.6, percPis, percCofins};
        for (int i = 0; i < 14; ++i) p.push_back(-1);
        auto r = c->Call(kGeral, "CalculaImpostoNFAjuste", p).params;
        std::vector<double> v;
        for (int i = 11; i < 25; ++i) v.push_back(r[i].get<double>());
        return v;
    };
    auto confere = [](const std::vector<double>& v, const std::vector<double>& e, const std::string& caso) {
        ASSERT_EQ(v.size(), e.size());
        for (size_t i = 0; i < e.size(); ++i) EXPECT_NEAR(v[i], e[i], 1e-9) << caso << " #" << i;
    };
    // Branch 1 (SP) set to declare the own ICMS of adjustments in the other-ICMS fields.
    Dml(*c, "delete from FOR_PARAMETRO where EMPRESA = 1");
    Dml(*c, "insert into FOR_PARAMETRO (EMPRESA, REVENDA, FAT_AJUSTE_BA, FAT_AJUSTE_SP) values (1, 1, 'N', 'S')");
    confere(calcula(10, 5102, 0, 100, false, "S", "S"), {0, 0, 0, 0, 0, 0, 0, 100, 18, 18, 100, 1.65, 100, 7.60},
            "SP adjustment");
    Dml(*c, "update FOR_PARAMETRO set FAT_AJUSTE_SP = 'N' where EMPRESA = 1 and REVENDA = 1");
    // Reduced base 60 %: 150.33, 27.0594 -> 27.06, the rest to other values.
    confere(calcula(20, 5102, 0, 250.55, false, "S", "N"), {150.33, 18, 27.06, 0, 100.22, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            "reduced");
    // RoundToKDT half up: 18.045 -> 18.05; PIS on half the value: 50.13 (50.125), 0.83 (0.827).
    confere(calcula(10, 5102, 0, 100.25, false, "S", "S", 50, 0),
            {100.25, 18, 18.05, 0, 0, 0, 0, 0, 0, 0, 50.13, 0.83, 100.25, 7.62}, "half up");
    // Substitution: 171.78 at SP's 18 % = 30.92, less the own 18.
    confere(calcula(61, 5102, 71.78, 100, true, "S", "N"), {100, 18, 18, 0, 0, 171.78, 12.92, 0, 0, 0, 0, 0, 0, 0},
            "ST");
    confere(calcula(61, 5102, 71.78, 100, true, "E", "N"), {100, 18, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "ST entry");
    confere(calcula(61, 5102, 71.78, 100, false, "S", "N"), {100, 18, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            "stock not under ST");
    confere(calcula(40, 5102, 0, 80, false, "S", "N"), {0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "exempt");
    confere(calcula(60, 5405, 0, 80, false, "S", "N"), {0, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "other");
    confere(calcula(999, 5102, 0, 80, false, "S", "N"), {0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "no code");
    confere(calcula(10, 5102, 0, 0, false, "S", "S"), std::vector<double>(14, 0), "no value");
    Dml(*c, "delete from FOR_PARAMETRO where EMPRESA = 1");
    // Without parameters the own fields are kept.
    confere(calcula(10, 5102, 0, 100, false, "S", "N"), {100, 18, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
            "no parameters");
}

TEST_F(TributacaoTest, CalculaCustoReposicaoPelaOpcaoDaRevenda) {
    auto c = Sessao();
    Dml(*c, "delete from FOR_PARAMETRO where EMPRESA = 1");
    // Without parameters: the last cost.
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 1, 1}).get<double>(), 22.50, 1e-9);
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 2, 1}).get<double>(), 22.50, 1e-9);
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 1, 999}).get<double>(), 0, 1e-9);
    Dml(*c, "insert into FOR_PARAMETRO (EMPRESA, REVENDA, OPC_CALC_REPOS) values (1, 2, 'M')");
    Dml(*c, "insert into FOR_PARAMETRO (EMPRESA, REVENDA, OPC_CALC_REPOS, PCT_DESC_REPOS) values (1, 1, 'P', 35)");
    Dml(*c, "update PEC_ITEM_REVENDA set VAL_ESTOQUE = 250.00 where EMPRESA = 1 and REVENDA = 2 and ITEM_ESTOQUE = 1");
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 2, 1}).get<double>(), 25.00, 1e-9);   // 250.00 / 10
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 1, 2}).get<double>(), 187.85, 1e-9);  // 289.00 x 0.65
    Dml(*c, "update PEC_ITEM_REVENDA set VAL_ESTOQUE = null where EMPRESA = 1 and REVENDA = 2 and ITEM_ESTOQUE = 1");
    EXPECT_NEAR(Chama(*c, "CalculaCustoReposicao", {1, 2, 1}).get<double>(), 22.50, 1e-9);  // no stock value
    Dml(*c, "delete from FOR_PARAMETRO where EMPRESA = 1");
}

}  // namespace
