// The general data module (parts selection row, ICMS sharing surcharge) and
// the print-layout module, called over loopback TCP as a desktop client calls
// them, on a fresh embedded demo database (company 1, branches 1 and 2). The
// tests add their own parts and rows; every expected price is worked out by
// hand.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::DataPacket;
using Json = nlohmann::json;

// These strings are sent with each call to pick the server class, so a misspelt one still compiles
// and only shows up when a test runs.
constexpr const char* kGeralBD = "TdmGeralBDServer";
constexpr const char* kLayout = "TdmGeralLayoutServer";
constexpr const char* kGeral = "TdmGeralServer";
// Called in Sessao without being listed when the session opens, unlike the three classes above.
constexpr const char* kAplicacao = "TAplicacaoServer";

// The parts selection row's outputs.
struct Selecao {
    // Seleciona fills this struct by position, so the members must keep this order: moving one
    // would put a value under the wrong name, and between two doubles the compiler would not
    // object.
    double giro, precoReal, precoCusto, disponivel;
    int prazo;
    std::string classe, promocao;
};

// The call's arguments that a case changes.
struct Pedido {
    // The defaults describe a plain sale of part 97601 at 100 with no promotion, so a case sets
    // only the fields it is about.
    int item = 97601;
    int substituto = 0;
    bool soClassificacao = false;
    // "V" matches the VALORIZACAO of the department rows the fixture inserts; the warranty cases
    // use "G".
    std::string valorizacao = "V";
    std::string promocoes;
    // Percentages, one for each policy number: index 1 goes with policy 2, and 10 means 10 %. The
    // session's own policies are fractions instead, where 0.10 means 10 %.
    double pctGar[4] = {0, 0, 0, 0};
    double preco = 100;
    bool politicaItem = false;
    // Department 3 has a policy of 15 for curve A, department 4 has one of 0; both rows come from
    // the fixture.
    int departamento = 3;
    // -1 stands for "no origin percentage". 0 cannot serve for that, because it is a real
    // percentage that overrides the session's policy.
    double pctOrigem = -1;
};

// The parts and policy rows are inserted once and shared by all the tests, so their quantities,
// classes and prices are part of every expected value below. Policies and the menu number belong
// to the session instead, which is why tests open a new one through Sessao when they need other
// settings.
class GeralBDTest : public dms::testing::ModuleSuite {
protected:
    // The base class must run first, since the inserts need its database and server. A failed
    // insert leaves this function at once, so the rows after it are not added.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite();
        auto c = Session({{kGeral, Json::array({""})}});
        // Part 97601: class A/X, 4 units worth 100, 1 budgeted; part 97602 the
        // substitute of class B/Y; part 9603 without stock row.
        for (const char* sql : {
                 "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
                 "(1, 97601, 'SEL97601', 'Peça da seleção')",
                 "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
                 "(1, 97602, 'SEL97602', 'Peça substituta')",
                 "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
                 "VAL_ESTOQUE, CLASS_ABC, CLASS_XYZ) values (1, 1, 97601, 4, 1, 100, 'A', 'X')",
                 "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
                 "VAL_ESTOQUE, CLASS_ABC, CLASS_XYZ) values (1, 1, 97602, 0, 0, 0, 'B', 'Y')",
                 "insert into PEC_MODELO_REPOSICAO (EMPRESA, REVENDA, CLASS_ABC, CLASS_XYZ, GIRO_IDEAL, "
                 "PRAZO_ENTREGA) values (1, 1, 'A', 'X', 6, 10)",
                 "insert into PEC_MODELO_REPOSICAO (EMPRESA, REVENDA, CLASS_ABC, CLASS_XYZ, GIRO_IDEAL, "
                 "PRAZO_ENTREGA) values (1, 1, 'B', 'Y', 3, 20)",
                 "insert into PEC_POLT_DEPTO_ABC (EMPRESA, REVENDA, DEPTO, CURVA, VALORIZACAO, POLITICA) values "
                 "(1, 1, 3, 'A', 'V', 15)",
                 "insert into PEC_POLT_DEPTO_ABC (EMPRESA, REVENDA, DEPTO, CURVA, VALORIZACAO, POLITICA) values "
                 "(1, 1, 4, 'A', 'V', 0)",
                 "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
                 "(1, 1, 88, 97601, 79.9)",
                 "insert into PEC_ITEM_PROMOCAO (EMPRESA, REVENDA, PROMOCAO, ITEM_ESTOQUE, PRECO_PROMOCAO) values "
                 "(1, 1, 89, 97601, 50)",
             })
            ASSERT_TRUE(RunDml(*c, sql)) << sql;
    }

    // Opens a session on company 1, branch 1, where the fixture's rows are. The policies are
    // fractions: with politicaAtual 3 a price of 100 becomes 100 + 100 * 0.05 = 105. With
    // politicaAtual 0 or usaPolitica false none of them is applied.
    static std::unique_ptr<Client> Sessao(int politicaAtual = 0, bool usaPolitica = false, int menu = 0) {
        auto c = Session({{kGeral, Json::array({""})}, {kGeralBD}});
        c->Call(kAplicacao, "SetEmpresa", {1});
        c->Call(kAplicacao, "SetRevenda", {1});
        c->Call(kAplicacao, "SetUsa_Politica_Preco", {usaPolitica});
        c->Call(kAplicacao, "SetPolitica_Atual", {politicaAtual});
        c->Call(kAplicacao, "SetPolitica_1", {0.10});
        c->Call(kAplicacao, "SetPolitica_2", {0.20});
        c->Call(kAplicacao, "SetPolitica_3", {0.05});
        c->Call(kAplicacao, "SetPolitica_4", {0.0});
        c->Call(kAplicacao, "SetUltimoMenuChamado", {menu});
        return c;
    }

    static Selecao Seleciona(Client& c, const Pedido& p) {
        auto r = c.Call(kGeralBD, "AtualizaSelPeca",
                        {-1.0,          111.0,       222.0,          333.0,          -1,
                         "??",          "??",        p.item,         p.substituto,   p.soClassificacao,
                         p.valorizacao, p.promocoes, p.pctGar[0],    p.pctGar[1],    p.pctGar[2],
                         p.pctGar[3],   p.preco,     p.politicaItem, p.departamento, p.pctOrigem});
        const Json& o = r.params;
        return {o[0].get<double>(), o[1].get<double>(),      o[2].get<double>(),     o[3].get<double>(),
                o[4].get<int>(),    o[5].get<std::string>(), o[6].get<std::string>()};
    }
};

// --- parts selection row ---------------------------------------------------------

TEST_F(GeralBDTest, SoClassificacaoMantemPrecoDisponivelECusto) {
    // The session has policy 2 in use, so a price that stays at 111 also shows that no policy was
    // applied to it.
    auto c = Sessao(2, true);
    Pedido p;
    p.soClassificacao = true;
    Selecao s = Seleciona(*c, p);
    EXPECT_EQ(s.classe, "AX");
    EXPECT_DOUBLE_EQ(s.giro, 6);
    EXPECT_EQ(s.prazo, 10);
    EXPECT_EQ(s.promocao, "N");
    // 111, 222 and 333 are the values Seleciona sends in, so these three outputs came back
    // untouched.
    EXPECT_DOUBLE_EQ(s.precoReal, 111);
    EXPECT_DOUBLE_EQ(s.precoCusto, 222);
    EXPECT_DOUBLE_EQ(s.disponivel, 333);

    // The substitute's class decides; a part below 1 has no class at all.
    p.substituto = 97602;
    // The item is still 97601, of class AX, so BY can only come from the substitute.
    s = Seleciona(*c, p);
    EXPECT_EQ(s.classe, "BY");
    EXPECT_DOUBLE_EQ(s.giro, 3);
    EXPECT_EQ(s.prazo, 20);
    // The substitute stays at 97602, yet no class is found: the check on the item comes before the
    // substitute is considered. Turnover and term are written as 0 and do not keep the -1 that was
    // sent.
    p.item = 0;
    s = Seleciona(*c, p);
    EXPECT_EQ(s.classe, "");
    EXPECT_DOUBLE_EQ(s.giro, 0);
    EXPECT_EQ(s.prazo, 0);
}

// Pins the order in which the price rules apply: warranty or sale policy, department policy,
// origin percentage, and last the promotion, which replaces the price instead of adjusting it.
TEST_F(GeralBDTest, PrecoPorPoliticaEPromocao) {
    struct Caso {
        const char* nome;
        int politicaAtual;
        bool usaPolitica;
        Pedido pedido;
        double preco;
        const char* promocao;
    };
    // Builds a default Pedido and lets the case change it, so that each table entry names only
    // what differs.
    auto pedido = [](auto&& muda) {
        Pedido p;
        muda(p);
        return p;
    };
    // Half a cent rounds up, and under "G" the session's fraction is not used: policy 2 at 0 %
    // gives 10.01, not 20 % more. The list "87\n88\r\n89" mixes both line endings; 87 has no row,
    // so 88 gives 79.9 although 89 is cheaper at 50. The first match in list order wins, not the
    // lowest price. In "87\nabc\n" nothing matches, and the policy price of 105 stays.
    const std::vector<Caso> casos{
        {"sem política: só o arredondamento", 2, false, pedido([](Pedido& p) { p.preco = 100.005; }), 100.01, "N"},
        {"garantia, política 2 a 0 %", 2, true, pedido([](Pedido& p) {
             p.valorizacao = "G";
             p.preco = 10.005;
         }),
         10.01, "N"},
        {"garantia, política 2 a 10 %", 2, true, pedido([](Pedido& p) {
             p.valorizacao = "G";
             p.pctGar[1] = 10;
             p.preco = 33.33;
         }),
         36.66, "N"},  // 33.33 + 3.333 rounded to 3.33
        {"venda, política 3 (fração 0,05)", 3, true, pedido([](Pedido&) {}), 105, "N"},
        {"venda, sem política atual", 0, true, pedido([](Pedido&) {}), 100, "N"},
        {"percentual de origem vence", 3, true, pedido([](Pedido& p) { p.pctOrigem = 20; }), 120, "N"},
        {"percentual de origem na garantia", 3, true, pedido([](Pedido& p) {
             p.pctOrigem = 20;
             p.valorizacao = "G";
             p.preco = 100.333;
         }),
         120.40, "N"},  // 100.33 + 20.066 rounded to 20.07
        {"percentual de origem 0 não é ignorado", 3, true, pedido([](Pedido& p) { p.pctOrigem = 0; }), 100, "N"},
        {"política do departamento pela curva", 3, true, pedido([](Pedido& p) { p.politicaItem = true; }), 115, "N"},
        {"departamento com política 0 usa a da sessão", 3, true, pedido([](Pedido& p) {
             p.politicaItem = true;
             p.departamento = 4;
         }),
         105, "N"},
        {"promoção depois da política", 3, true, pedido([](Pedido& p) { p.promocoes = "87\n88\r\n89"; }), 79.9, "S"},
        {"promoção inexistente", 3, true, pedido([](Pedido& p) { p.promocoes = "87\nabc\n"; }), 105, "N"},
    };
    for (const auto& k : casos) {
        // A new session for each case, because the policy settings stay in the session and would
        // carry over to the next one.
        auto c = Sessao(k.politicaAtual, k.usaPolitica);
        const Selecao s = Seleciona(*c, k.pedido);
        // The tolerance is far below a cent, so an unrounded 36.663 would fail against 36.66.
        EXPECT_NEAR(s.precoReal, k.preco, 1e-9) << k.nome;
        EXPECT_EQ(s.promocao, k.promocao) << k.nome;
        EXPECT_EQ(s.classe, "AX") << k.nome;
    }
}

TEST_F(GeralBDTest, PecaSemPrecoSaiPeloCustoMedioDoEstoque) {
    struct Caso {
        int menu;
        double preco;
    };
    // 100 of stock value for 4 units: 25, except from menus 83100 and 81000.
    for (const Caso k : {Caso{0, 25}, Caso{70200, 25}, Caso{83100, 0}, Caso{81000, 0}}) {
        auto c = Sessao(0, false, k.menu);
        Pedido p;
        // Not zero, but it rounds to 0.00 and so counts as having no price. The two excepted menus
        // show that rounding: they expect 0, not 0.0004.
        p.preco = 0.0004;
        EXPECT_NEAR(Seleciona(*c, p).precoReal, k.preco, 1e-9) << k.menu;
    }
    // A part without stock keeps its zero price.
    auto c = Sessao();
    Pedido p;
    // This part has a stock row with quantity 0 and value 0, so the average cost would be a
    // division by zero. The menu is 0, which would otherwise allow the average.
    p.item = 97602;
    p.preco = 0;
    EXPECT_NEAR(Seleciona(*c, p).precoReal, 0, 1e-9);
}

TEST_F(GeralBDTest, DisponivelECustoVemDoModuloGeral) {
    auto c = Sessao();
    Pedido p;
    const Selecao s = Seleciona(*c, p);
    EXPECT_NEAR(s.disponivel, 3, 1e-9);  // 4 in stock, 1 budgeted
    // The cost is compared with what the general module answers for the same company, branch and
    // part, so the test holds whatever rule that module uses.
    const double custo = c->Call(kGeral, "CalculaPrecoCusto", {1, 1, 97601, "", 0}).result.get<double>();
    EXPECT_NEAR(s.precoCusto, custo, 1e-9);
    // Asking for the availability moves nothing.
    std::string orcada = SqlText(*c,
                                 "select QTD_ORCADA from PEC_ITEM_REVENDA where EMPRESA = 1 and REVENDA = 1 "
                                 "and ITEM_ESTOQUE = 97601")
                             .get<std::string>();
    // The text may carry a decimal comma, where std::stod would stop in the "C" locale: "1,5"
    // would be read as 1 and hide a change to the budgeted quantity.
    for (char& ch : orcada)
        if (ch == ',') ch = '.';
    EXPECT_NEAR(std::stod(orcada), 1, 1e-9);
}

// --- ICMS sharing surcharge ----------------------------------------------------------

TEST_F(GeralBDTest, RetornaPercAcrePartilhaPorUF) {
    auto c = Sessao();
    // Each row fails a different condition except RJ, whose rates 20 and 12 differ. No row holds
    // the caller's 1.25, so getting 1.25 back means that no row was used.
    for (const char* sql : {
             "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, DES_OPERACAO) values "
             "(1, 1, 6997, 'Venda interestadual de teste')",
             "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_ICMS_UF_DESTINO, "
             "ALIQ_ICMS_UF_ENVOLVI, PER_ACRESCIMO_PARTILHA) values (1, 1, 6997, 'RJ', 20, 12, 3.5)",
             "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_ICMS_UF_DESTINO, "
             "ALIQ_ICMS_UF_ENVOLVI, PER_ACRESCIMO_PARTILHA) values (1, 1, 6997, 'MG', 0, 12, 9)",
             "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_ICMS_UF_DESTINO, "
             "ALIQ_ICMS_UF_ENVOLVI, PER_ACRESCIMO_PARTILHA) values (1, 1, 6997, 'BA', 12, 12, 7)",
             "insert into FAT_CFOP_UF (EMPRESA, REVENDA, CODFISCAL_OPERACAO, UF, ALIQ_ICMS_UF_DESTINO, "
             "ALIQ_ICMS_UF_ENVOLVI, PER_ACRESCIMO_PARTILHA) values (1, 2, 6997, 'PR', 18, 12, 4)",
         })
        ASSERT_TRUE(RunDml(*c, sql)) << sql;
    struct Caso {
        const char* usa;
        const char* uf;
        double esperado;
    };
    const std::vector<Caso> casos{
        {"S", "RJ", 3.5},  {"S", "MG", 1.25},  // destination rate 0: keeps the caller's value
        {"S", "BA", 1.25},                     // equal rates
        {"S", "SP", 1.25},                     // no row for the state
        {"S", "PR", 1.25},                     // a row of another branch
        {"N", "RJ", 1.25},                     // the branch does not use the surcharge
    };
    for (const auto& k : casos) {
        // The switch is set before each case in the same session. RJ gives 3.5 in the first case
        // and 1.25 in the last, so the module has to see the new setting and not one kept from an
        // earlier call.
        ASSERT_TRUE(RunDml(*c, std::string("update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = '") + k.usa +
                                   "' where EMPRESA = 1 and REVENDA = 1"));
        // The third argument is both the caller's value and the result.
        auto r = c->Call(kGeralBD, "RetornaPercAcrePartilha", {6997, k.uf, 1.25});
        EXPECT_NEAR(r.params[2].get<double>(), k.esperado, 1e-9) << k.usa << " " << k.uf;
    }
    // Switches the surcharge off in all branches of company 1, so the tests that run later on this
    // database do not meet the last case's setting.
    ASSERT_TRUE(RunDml(*c, "update GER_REVENDA set USAR_PER_ACRESCIMO_PARTILHA = 'N' where EMPRESA = 1"));
}

// --- providers ------------------------------------------------------------------------------

TEST_F(GeralBDTest, ProvedoresDaSelecaoEDasMensagens) {
    auto c = Sessao();
    DataPacket revendas = c->GetRecords(kGeralBD, "dspRevenda", {{"Empresa", 1}, {"Item_Estoque", 97601}});
    // The fixture gives part 97601 a stock row in branch 1 only, hence one row.
    ASSERT_EQ(revendas.rows.size(), 1u);
    std::vector<std::string> nomes;
    for (const auto& f : revendas.fields) nomes.push_back(f.name);
    // The comparison covers the order of the fields too, so adding, removing or moving a column in
    // the provider's statement fails here.
    EXPECT_EQ(nomes, (std::vector<std::string>{"EMPRESA", "REVENDA", "ITEM_ESTOQUE", "QTD_CONTABIL", "QTD_PEDIDA",
                                               "DEMANDA_MEDIA", "DISPONIVEL"}));
    // The default statement of the selection answers no row.
    EXPECT_TRUE(c->GetRecords(kGeralBD, "dspSelPeca").rows.empty());
    EXPECT_TRUE(c->GetRecords(kGeralBD, "dspObjetivoDepartamento").rows.empty());
    // A client statement is accepted where the provider allows it.
    DataPacket sel = c->GetRecords(kGeralBD, "dspSelPeca", Json::object(),
                                   "select PIE.ITEM_ESTOQUE from PEC_ITEM_ESTOQUE PIE where PIE.ITEM_ESTOQUE = 97601");
    EXPECT_EQ(sel.rows.size(), 1u);
}

// --- print layouts ------------------------------------------------------------------------------

TEST_F(GeralBDTest, LayoutsPorTipoEEmpresa) {
    // No company is set on this session: the head providers take it as a parameter.
    auto c = Session({{kLayout}});
    for (const char* sql : {
             "insert into GER_FORMULARIO_CAPA (EMPRESA, FORMULARIO, TIPO_FORMULARIO) values (1, 97901, 'OS')",
             "insert into GER_FORMULARIO_CAPA (EMPRESA, FORMULARIO, TIPO_FORMULARIO) values (1, 97902, 'CH')",
             "insert into GER_FORMULARIO_CAPA (EMPRESA, FORMULARIO, TIPO_FORMULARIO) values (2, 97903, 'OS')",
         })
        ASSERT_TRUE(RunDml(*c, sql)) << sql;
    // Finds the column by name, so the provider may reorder its fields. If FORMULARIO is missing,
    // col ends one past the last field and at() throws instead of reading another column.
    auto formularios = [&](const char* provider, int empresa) {
        DataPacket p = c->GetRecords(kLayout, provider, {{"EMPRESA", empresa}});
        std::size_t col = 0;
        while (col < p.fields.size() && p.fields[col].name != "FORMULARIO") ++col;
        std::vector<std::int64_t> ids;
        for (const auto& r : p.rows) ids.push_back(std::get<std::int64_t>(r.at(col)));
        return ids;
    };
    // Only heads of the provider's type and company (the demo's own heads are
    // of other numbers: keep only ours).
    auto nossos = [](std::vector<std::int64_t> v) {
        std::erase_if(v, [](std::int64_t f) { return f < 97900; });
        return v;
    };
    EXPECT_EQ(nossos(formularios("dspLayOSCapa", 1)), (std::vector<std::int64_t>{97901}));
    EXPECT_EQ(nossos(formularios("dspLayChequeCapa", 1)), (std::vector<std::int64_t>{97902}));
    EXPECT_EQ(nossos(formularios("dspLayOSCapa", 2)), (std::vector<std::int64_t>{97903}));
    // No row of type NF was inserted, so one of our numbers here would mean the type filter let
    // another form through.
    EXPECT_TRUE(nossos(formularios("dspLayNFCapa", 1)).empty());

    // The field providers give every form's fields by line and column; the
    // tool packing list reads the same fields.
    for (const char* provider : {"dspLayOSCampo", "dspLayRomFerraCampo"}) {
        DataPacket campos = c->GetRecords(kLayout, provider);
        std::size_t lin = 0, colu = 0;
        for (std::size_t i = 0; i < campos.fields.size(); ++i) {
            if (campos.fields[i].name == "LINHA") lin = i;
            if (campos.fields[i].name == "COLUNA") colu = i;
        }
        // With fewer than two rows the loop below compares nothing and would pass, so the minimum
        // is checked first.
        ASSERT_GE(campos.rows.size(), 3u) << provider;
        for (std::size_t i = 1; i < campos.rows.size(); ++i) {
            // Pairs compare by line and then by column: (2, 50) comes before (3, 1). Equal pairs
            // are allowed, since fields of different forms can have the same position.
            const auto a = std::make_pair(std::get<std::int64_t>(campos.rows[i - 1][lin]),
                                          std::get<std::int64_t>(campos.rows[i - 1][colu]));
            const auto b = std::make_pair(std::get<std::int64_t>(campos.rows[i][lin]),
                                          std::get<std::int64_t>(campos.rows[i][colu]));
            EXPECT_LE(a, b) << provider;
        }
    }
    DataPacket os = c->GetRecords(kLayout, "dspCamposOS");
    // The tests here insert no form fields, so this count rests on the database the suite starts
    // from and changes with it.
    EXPECT_EQ(os.rows.size(), 3u);
}

}  // namespace
