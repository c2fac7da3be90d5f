// Labour discounts and the change permissions of parts, services and kits,
// the sale discount limit of a part, the payment-condition approval of a
// budget or order and the internal-debit department of a group branch's own
// stock vehicle. The session's user may give labour discounts up to 10 %.
#include <string>
#include <vector>

#include "suite_precos.h"

namespace {

using dms::client::Client;
using dms::oficina::teste::kOficina;
using dms::oficina::teste::Parametros;
using Json = nlohmann::json;

// The codes inserted here are the ones the case tables below name, so a changed row changes the
// expected answers. Some codes are left out on purpose to stand for "not found": service and part
// 99999, kit 99, category 999, contact 9703, order 9803, customer 9999 and salesman 9959. Columns
// left out of an insert matter too: kit 9585 has no change rule, and service 9305 no labour code.
const std::vector<std::string> kFixture{
    // Services by change rule: 9301 requisition kind 2 with no change, 9302
    // no change, 9303 discount only, 9304 surcharge only, 9305 both; 9306 to
    // 9308 of categories that forbid the value (91), the time (92), or do
    // not exist (999).
    "insert into OFI_SERVICO (EMPRESA, SERVICO, ACRESCIMO_DESCONTO, TIPO_REQUISICAO) values (1, 9301, 'N', 2)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, ACRESCIMO_DESCONTO, TIPO_REQUISICAO) values (1, 9302, 'N', 1)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, ACRESCIMO_DESCONTO) values (1, 9303, 'D')",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, ACRESCIMO_DESCONTO) values (1, 9304, 'A')",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, ACRESCIMO_DESCONTO) values (1, 9305, 'S')",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, CATEGORIA_SERVICO, PERMITE_ALT_PRECO_OS, UNIDADE_TEMPO, MAODEOBRA) "
    "values (1, 9306, 91, 'S', 1.5, 'M9')",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, CATEGORIA_SERVICO) values (1, 9307, 92)",
    "insert into OFI_SERVICO (EMPRESA, SERVICO, CATEGORIA_SERVICO) values (1, 9308, 999)",
    "insert into OFI_CATEGORIA_SERVICO (EMPRESA, CATEGORIA_SERVICO, PERMITE_ALTERAR_VALOR, PERMITE_ALTERAR_TEMPO) "
    "values (1, 91, 'N', 'S')",
    "insert into OFI_CATEGORIA_SERVICO (EMPRESA, CATEGORIA_SERVICO, PERMITE_ALTERAR_VALOR, PERMITE_ALTERAR_TEMPO) "
    "values (1, 92, null, 'N')",
    "insert into OFI_MAODEOBRA (EMPRESA, MAODEOBRA, DES_MAODEOBRA) values (1, 'M9', 'Mecânica geral')",
    // Users holding function 125, 561, both; 9404 none.
    "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (9401, 125)",
    "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (9402, 561)",
    "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (9403, 125)",
    "insert into GER_FUNCAO_USUARIO (USUARIO, FUNCAO) values (9403, 561)",
    // Kits by rule, parts by rule, a discount group of 15 % and an economic lot.
    "insert into PEC_KIT (EMPRESA, KIT, ACRESCIMO_DESCONTO) values (1, 9581, 'S')",
    "insert into PEC_KIT (EMPRESA, KIT, ACRESCIMO_DESCONTO) values (1, 9582, 'D')",
    "insert into PEC_KIT (EMPRESA, KIT, ACRESCIMO_DESCONTO) values (1, 9583, 'A')",
    "insert into PEC_KIT (EMPRESA, KIT, ACRESCIMO_DESCONTO) values (1, 9584, 'N')",
    "insert into PEC_KIT (EMPRESA, KIT) values (1, 9585)",
    "insert into PEC_GRUPO_DESCONTO (EMPRESA, GRUPO_DESCONTO, PCT_DESCONTO_VENDA) values (1, 'GD1', 15)",
    "insert into PEC_LOTE_ECONOMICO (EMPRESA, COD_LOTE) values (1, 'L9')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ACRESCIMO_DESCONTO, GRUPO_DESCONTO, LOTE_ECONOMICO) "
    "values (1, 9611, 'S', 'GD1', 'L9')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ACRESCIMO_DESCONTO, GRUPO_DESCONTO) values "
    "(1, 9612, 'D', 'GD1')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ACRESCIMO_DESCONTO) values (1, 9613, 'A')",
    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ACRESCIMO_DESCONTO) values (1, 9614, 'N')",
    // Labour policies for the VW series revisions.
    "insert into OFI_POLITICA_PRECO (EMPRESA, REVENDA, POLITICA_PRECO, PRC_GARANTIA, PRC_SITE_VW) values "
    "(1, 1, 5, 120, 135)",
    "insert into OFI_POLITICA_PRECO (EMPRESA, REVENDA, POLITICA_PRECO, PRC_GARANTIA, PRC_SITE_VW) values "
    "(1, 1, 6, 90, 0)",
    // Budget conditions of contact 9701 (two requests: each condition once),
    // 10 approved and 20 not, 30 of another origin; of contact 9702 all
    // approved. Order conditions of orders 9801 (40 approved, 41 not) and
    // 9802 (42 approved), both external.
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS) values "
    "(1, 1, 9701, 1, 1, 'E')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS) values "
    "(1, 1, 9701, 2, 2, 'G')",
    "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, TIPO_SERVICO_OS) values "
    "(1, 1, 9702, 1, 1, 'E')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9701, 1, 10, 0, 100, 'P', 'S')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9701, 2, 20, 30, 50, 'P', 'N')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9701, 3, 30, 0, 10, 'X', 'N')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9702, 1, 10, 0, 100, 'P', 'S')",
    "insert into OFI_FORMA_PAGAMENTO (EMPRESA, REVENDA, CONTATO, CONTADOR, CONDICAO, NRO_DIAS, VALOR, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9702, 2, 11, 30, 100, 'P', 'S')",
    "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, CONDICAO, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9801, 'E', 1, 40, 'G', 'S')",
    "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, CONDICAO, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9801, 'E', 2, 41, 'G', null)",
    "insert into OFI_FORMA_PAGAMENTO_OS (EMPRESA, REVENDA, NRO_OS, TIPO_SERVICO_OS, CONTADOR, CONDICAO, ORIGEM, "
    "ORCAMENTO_APROVADO) values (1, 1, 9802, 'E', 1, 42, 'G', 'S')",
    // Branch 2 buys as customer 9901 and owns six chassis: A in stock, not
    // reserved; B reserved until 2099 by salesman 9951 (department 60); C
    // reserved until 2000; D held ("P") until 2099; E reserved until 2099 by
    // an unknown salesman; F sold (not in stock). It no longer owns N.
    "update GER_REVENDA set CLIENTE = 9901 where EMPRESA = 1 and REVENDA = 2",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIA', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIB', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIC', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSID', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIE', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIF', 'S')",
    "insert into OFI_FICHA_PROPRIETARIO (CLIENTE, CHASSI, PROPRIETARIO_ATUAL) values (9901, 'CHASSIN', 'N')",
    "insert into VEI_SITUACAO (EMPRESA, SITUACAO, DES_SITUACAO, LOCALIZACAO) values (1, 91, 'Em estoque', 'E')",
    "insert into VEI_SITUACAO (EMPRESA, SITUACAO, DES_SITUACAO, LOCALIZACAO) values (1, 92, 'Vendido', 'V')",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM, RESERVADO) values "
    "(1, 9901, 'CHASSIA', 91, 50, 2, 'N')",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM, RESERVADO, "
    "DTA_FIM_RESERVA, EMPRESA_VENDEDOR_RESERVA, REVENDA_VENDEDOR_RESERVA, VENDEDOR_RESERVA) values "
    "(1, 9902, 'CHASSIB', 91, 50, 2, 'S', '2099-01-01 12:30:00', 1, 1, 9951)",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM, RESERVADO, "
    "DTA_FIM_RESERVA, EMPRESA_VENDEDOR_RESERVA, REVENDA_VENDEDOR_RESERVA, VENDEDOR_RESERVA) values "
    "(1, 9903, 'CHASSIC', 91, 55, 1, 'S', '2000-01-01 00:00:00', 1, 1, 9951)",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM, RESERVADO, "
    "DTA_FIM_RESERVA) values (1, 9904, 'CHASSID', 91, 50, 2, 'P', '2099-01-01 00:00:00')",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM, RESERVADO, "
    "DTA_FIM_RESERVA, EMPRESA_VENDEDOR_RESERVA, REVENDA_VENDEDOR_RESERVA, VENDEDOR_RESERVA) values "
    "(1, 9905, 'CHASSIE', 91, 50, 2, 'S', '2099-01-01 00:00:00', 1, 1, 9959)",
    "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, SITUACAO, DEPARTAMENTO, REVENDA_ORIGEM) values "
    "(1, 9906, 'CHASSIF', 92, 50, 2)",
    "insert into FAT_VENDEDOR (EMPRESA, REVENDA, VENDEDOR, NOME, DEPARTAMENTO) values (1, 1, 9951, 'Vendedor', 60)",
};

// Adds to the shared price suite the rows above and a session with a labour discount limit. The
// tests use the same rows, so one that changes a row has to put it back, as the sale discount test
// does with the branch's parts parameters.
class DescontosTest : public dms::oficina::teste::SuitePrecos {
public:
    // Hides the base's static method of the same name, which GoogleTest would otherwise call, and
    // passes the rows on to it as a callback. It runs once before the first test of the class, not
    // before each test.
    static void SetUpTestSuite() {
        ModuleSuite::SetUpTestSuite([](const std::string& database) { RunStatements(database, kFixture); });
    }

protected:
    // Opens an ordinary session and then sets the user's labour discount percentage on it. The
    // caller owns the client returned and keeps it for as long as it makes calls.
    static std::unique_ptr<Client> SessaoComLimite() {
        auto c = Sessao();
        // The expected codes of the labour discount test rest on this 10: from 100, a new price of
        // 95 passes and 85 is refused for a user without function 561.
        Ajusta(*c, Parametros{.pctUsuarioMO = 10});
        return c;
    }
};

// Code 0 accepts the new price. The others give the reason: 1 the service allows no change, 2 a
// surcharge where only a discount is allowed, 3 a discount where only a surcharge is, 4
// requisition kind 2 without function 125, 5 a discount above the user's limit.
TEST_F(DescontosTest, LabourDiscountCheck) {
    struct Caso {
        int servico;
        int usuario;
        double atual;
        double novo;
        int codigo;
    };
    // The service's rule is judged before the limit, and the functions act on different steps.
    // Function 125 opens a requisition kind 2 service but leaves the limit: user 9401 gets 0 for
    // 95 and 5 for 80. Function 561 lifts the limit: user 9403, with both, gets 0 for 80. Neither
    // opens service 9302, which answers 1 even when the price stays at 100. From 150 to 134.99 the
    // discount is 10.0067 %, rounded to 10.01, hence 5. An unknown service has no rule, so just
    // the limit applies.
    const std::vector<Caso> casos{
        {9302, 9404, 100, 100, 1},
        {9302, 9403, 100, 90, 1},
        // Requisition kind 2 with no change: function 125, then the limit.
        {9301, 9404, 100, 100, 4},
        {9301, 9401, 100, 95, 0},
        {9301, 9401, 100, 80, 5},
        {9301, 9403, 100, 80, 0},
        {9303, 9404, 100, 110, 2},
        {9303, 9404, 100, 95, 0},
        {9303, 9404, 100, 85, 5},
        {9303, 9402, 100, 50, 0},
        {9304, 9404, 100, 90, 3},
        {9304, 9404, 100, 120, 0},
        // The limit against the discount rounded to two decimals: 10.00
        // passes, 10.005 becomes 10.01 and does not.
        {9305, 9404, 100, 90, 0},
        {9305, 9404, 100, 89.996, 0},
        {9305, 9404, 100, 89.995, 5},
        {9305, 9404, 150, 135, 0},
        {9305, 9404, 150, 134.99, 5},
        {9305, 9402, 150, 134.99, 0},
        // Without a current price there is no discount to check.
        {9305, 9404, 0, 50, 0},
        {99999, 9404, 100, 80, 5},
        {99999, 9404, 100, 95, 0},
        // User 0 holds every function.
        {9301, 0, 100, 10, 0},
    };
    // The user is an argument of each call, while the 10 % limit belongs to the session. That is
    // why one session can serve rows for different users.
    auto c = SessaoComLimite();
    for (const Caso& k : casos) {
        // The rows share one assertion, so its source position alone would not tell which failed;
        // the trace adds the service, the user and both prices.
        SCOPED_TRACE(::testing::Message() << k.servico << " user " << k.usuario << " " << k.atual << " -> " << k.novo);
        EXPECT_EQ(Answer(*c, kOficina, "DescontoServico", {k.servico, k.usuario, k.atual, k.novo}), k.codigo);
    }
}

// Checks the code of a kit's change rule first, because the permission of a part or service inside
// a kit depends on that rule as well as on its own.
TEST_F(DescontosTest, ChangeRulesOfPartsServicesAndKits) {
    auto c = Sessao();
    struct Kit {
        int kit;
        int codigo;
    };
    // Rules "S", "D" and "A" give 1, 2 and 3. Rule "N", a kit without a rule and an unknown kit
    // all give 0, so a caller cannot tell a forbidden change from a missing kit by this code.
    for (const Kit& k : std::vector<Kit>{{9581, 1}, {9582, 2}, {9583, 3}, {9584, 0}, {9585, 0}, {99, 0}})
        EXPECT_EQ(Answer(*c, kOficina, "BuscaDescontoKit", {1, k.kit}), k.codigo) << k.kit;

    // A kit of 0 means that the line stands outside a kit, so the part's or service's own rule
    // decides alone.
    struct Caso {
        const char* metodo;
        int codigo;
        int kit;
        bool permite;
    };
    // Two conditions must both hold: the item's own rule is "S" or "D", and the kit, if given, has
    // a rule other than "N". A kit can therefore close a discount but not open one: part 9611 with
    // "S" is refused in kit 9584, and part 9613 with "A" stays refused in kit 9581 although that
    // kit has "S". Services follow the same pattern.
    const std::vector<Caso> casos{
        {"PermiteDescontoPeca", 9611, 0, true},
        {"PermiteDescontoPeca", 9612, 0, true},
        {"PermiteDescontoPeca", 9613, 0, false},
        {"PermiteDescontoPeca", 9614, 0, false},
        {"PermiteDescontoPeca", 99999, 0, false},
        // Inside a kit of unknown or "N" rule no discount; of rule "A" the
        // part's own rule decides.
        {"PermiteDescontoPeca", 9611, 99, false},
        {"PermiteDescontoPeca", 9611, 9584, false},
        {"PermiteDescontoPeca", 9611, 9583, true},
        {"PermiteDescontoPeca", 9613, 9581, false},
        {"PermiteDescontoServico", 9305, 0, true},
        {"PermiteDescontoServico", 9303, 9582, true},
        {"PermiteDescontoServico", 9304, 0, false},
        {"PermiteDescontoServico", 9302, 0, false},
        {"PermiteDescontoServico", 9305, 99, false},
    };
    // The method name is part of the row, since both permission methods take company, code and kit
    // in the same order.
    for (const Caso& k : casos)
        EXPECT_EQ(Answer(*c, kOficina, k.metodo, {1, k.codigo, k.kit}), k.permite)
            << k.metodo << " " << k.codigo << " kit " << k.kit;
}

// Covers the permissions that come from the service's category, the one held on the service
// itself, and two plain lookups with their answers for a missing row.
TEST_F(DescontosTest, ServiceValueTimeAndUnitPriceChanges) {
    auto c = Sessao();
    struct Caso {
        int servico;
        const char* tipo;
        bool permite;
    };
    // "V" asks for the value and "T" for the time, each answered by its own column of the
    // category. Just an explicit "N" forbids: category 92 has null for the value, so service 9307
    // may change it, and a missing category or service also permits. A letter other than these two
    // is refused, as "X" shows.
    for (const Caso& k : std::vector<Caso>{{9306, "V", false},
                                           {9306, "T", true},
                                           {9307, "V", true},
                                           {9307, "T", false},
                                           {9307, "X", false},
                                           {9308, "V", true},
                                           {99999, "T", true}})
        EXPECT_EQ(Answer(*c, kOficina, "PermiteAltValorTempo", {1, k.servico, k.tipo}), k.permite)
            << k.servico << " " << k.tipo;
    // This permission is read from the service and not from its category: 9306 answers "S"
    // although its category 91 forbids changing the value. The stored letter comes back as text,
    // and a null column and an unknown service both come back as an empty string.
    EXPECT_EQ(Answer(*c, kOficina, "PermiteAltValorUnitario", {1, 9306}), "S");
    EXPECT_EQ(Answer(*c, kOficina, "PermiteAltValorUnitario", {1, 9305}), "");
    EXPECT_EQ(Answer(*c, kOficina, "PermiteAltValorUnitario", {1, 99999}), "");
    // The standard time is the service's UNIDADE_TEMPO, and a service that does not exist counts
    // as 0 hours instead of failing.
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaHoraPadrao", {1, 9306}).get<double>(), 1.5, 1e-9);
    EXPECT_NEAR(Answer(*c, kOficina, "BuscaHoraPadrao", {1, 99999}).get<double>(), 0, 1e-9);
    // Takes the service code, not the labour code: 9306 leads to 'M9' and from there to the
    // description. Unlike the lookups above it is given no company. A service without a labour
    // code, such as 9305, yields an empty string.
    EXPECT_EQ(Answer(*c, kOficina, "DescricaoMaodeObra", {9306}), "Mecânica geral");
    EXPECT_EQ(Answer(*c, kOficina, "DescricaoMaodeObra", {9305}), "");
}

// The revision number chooses both the column and the share of it that is charged. The session
// keeps its default brand here, so the prices do not wait for a particular one.
TEST_F(DescontosTest, VWSeriesRevisionPrices) {
    auto c = Sessao();
    struct Caso {
        int politica;
        int revisao;
        double preco;
    };
    // Revision 1 takes PRC_GARANTIA whole; revisions 2 and 3 take 70 % and 50 % of PRC_SITE_VW, so
    // policy 5 gives 120, 94.50 and 67.50. Policy 6 has a site price of 0 and answers 0 for
    // revisions 2 and 3, without falling back to its 90. Revisions 0 and 4 and an unknown policy
    // give 0 too.
    for (const Caso& k : std::vector<Caso>{{5, 1, 120},
                                           {5, 2, 135 * 0.7},
                                           {5, 3, 135 * 0.5},
                                           {5, 4, 0},
                                           {5, 0, 0},
                                           {6, 1, 90},
                                           {6, 2, 0},
                                           {6, 3, 0},
                                           {99, 1, 0}})
        EXPECT_NEAR(
            Answer(*c, kOficina, "BuscaPrecoServicoRevisaoSerieVW", {1, 1, k.politica, k.revisao}).get<double>(),
            k.preco, 1e-9)
            << k.politica << " " << k.revisao;
}

// The limit normally comes from the part's discount group. A branch parameter can let parts with
// an economic lot go up to 100 %, so the same parts are asked before and after switching it on.
TEST_F(DescontosTest, SaleDiscountLimitOfAPart) {
    auto c = Sessao();
    // Asks again through the same session at each use, so a parameter changed between two calls
    // shows in the next answer.
    auto limite = [&](int item) { return Answer(*c, kOficina, "BuscaDescontoGrupoPeca", {1, item}).get<double>(); };
    EXPECT_NEAR(limite(9611), 15, 1e-9);
    EXPECT_NEAR(limite(9612), 15, 1e-9);
    EXPECT_NEAR(limite(9613), 0, 1e-9);
    // Part 9611 has a lot and rises from 15 to 100, while 9612 is in the same group without a lot
    // and stays at 15. The update has to succeed before the next lines mean anything, hence the
    // ASSERT.
    ASSERT_TRUE(RunDml(*c, "update PEC_PARAMETRO set CONSISTE_DESC_LOTE = 'S' where EMPRESA = 1 and REVENDA = 1"));
    EXPECT_NEAR(limite(9611), 100, 1e-9);
    EXPECT_NEAR(limite(9612), 15, 1e-9);
    // Puts the parameter back to null, because the row outlives this test. The comparisons above
    // are EXPECTs, so a wrong limit does not keep the test from getting here.
    ASSERT_TRUE(RunDml(*c, "update PEC_PARAMETRO set CONSISTE_DESC_LOTE = null where EMPRESA = 1 and REVENDA = 1"));
}

// The code tells two things at once: 1 and 3 speak of the budget, 2 and 4 of the order; 1 and 2
// mean that some condition is not approved, 3 and 4 that all are. Code 0 means no condition was
// found.
TEST_F(DescontosTest, PaymentConditionApproval) {
    struct Caso {
        int contato;
        int os;
        const char* tipo;
        int codigo;
        const char* aprovadas;
        const char* naoAprovadas;
    };
    // A null approval counts as not approved, which puts condition 41 in the second list and gives
    // code 2. Condition 30 shows up in neither list because its origin is not 'P'. Codes within a
    // list are joined by a comma without a blank, as in "10,11". Order 9801 has conditions of type
    // "E" only, so type "G" falls back to the budget of contact 9701.
    const std::vector<Caso> casos{
        {9701, 0, "E", 1, "10", "20"},
        {9702, 0, "E", 3, "10,11", ""},
        {9701, 9801, "E", 2, "40", "41"},
        {9702, 9802, "E", 4, "42", ""},
        // An order without conditions of the type reports its budget.
        {9701, 9801, "G", 1, "10", "20"},
        {9702, 9803, "E", 3, "10,11", ""},
        // Nothing found: the lists stay as they came.
        {9703, 0, "E", 0, "antes", "também"},
    };
    auto c = Sessao();
    for (const Caso& k : casos) {
        SCOPED_TRACE(::testing::Message() << k.contato << " OS " << k.os << " " << k.tipo);
        // The rows belong to company 1, branch 1, and are found although 7 and 7 are passed, so
        // these two arguments do not select them. The last two arguments go in with marker texts,
        // which show whether the method wrote to them.
        const auto r =
            c->Call(kOficina, "ConsisteAprovacaoCondPagto", {7, 7, k.contato, k.os, k.tipo, "antes", "também"});
        EXPECT_EQ(r.result, k.codigo);
        // Results come back by position in the argument list, so 5 and 6 are the two lists. With a
        // condition found both are overwritten, even by an empty text: contact 9702 turns "também"
        // into "".
        EXPECT_EQ(r.params[5], k.aprovadas);
        EXPECT_EQ(r.params[6], k.naoAprovadas);
    }
}

// The method finds the vehicle by owner and chassis, then returns through its arguments the
// department to debit, with its company and branch. A running reservation moves the debit from the
// vehicle's department to the salesman's.
TEST_F(DescontosTest, InternalDebitDepartmentOfAGroupBranchVehicle) {
    struct Caso {
        int cliente;
        const char* chassi;
        bool achou;
        int departamento;
        int empresa;
        int revenda;
        const char* dtaReserva;
    };
    // Chassis A gives its own department 50 and its branch of origin 2. B is reserved, so
    // department 60 and branch 1 come from salesman 9951, and the end of the reservation comes
    // with them. C's reservation is over: department 55, branch of origin 1 and no date. A
    // reservation whose salesman is unknown does not fall back to the vehicle's department; E is
    // simply not found. Customer 9999 fails because it does not own the chassis.
    const std::vector<Caso> casos{
        {9901, "CHASSIA", true, 50, 1, 2, ""},
        {9901, "CHASSIB", true, 60, 1, 1, "01/01/2099 12:30:00"},
        // A reservation that ended before the processing date: the
        // vehicle's own department.
        {9901, "CHASSIC", true, 55, 1, 1, ""},
        {9901, "CHASSID", false, 0, 0, 0, ""},
        {9901, "CHASSIE", false, 0, 0, 0, ""},
        {9901, "CHASSIF", false, 0, 0, 0, ""},
        {9901, "CHASSIN", false, 0, 0, 0, ""},
        {9999, "CHASSIA", false, 0, 0, 0, ""},
    };
    auto c = Sessao();
    for (const Caso& k : casos) {
        SCOPED_TRACE(::testing::Message() << k.cliente << " " << k.chassi);
        // The output arguments start as 0 and empty text, the same values expected of the rows
        // that are not found.
        const auto r = c->Call(kOficina, "BuscaDepartamentoDebInterno", {k.cliente, k.chassi, 0, 0, 0, "", ""});
        EXPECT_EQ(r.result, k.achou);
        EXPECT_EQ(r.params[2], k.departamento);
        EXPECT_EQ(r.params[3], k.empresa);
        EXPECT_EQ(r.params[4], k.revenda);
        // The date is returned as text with slashes and the time, not in the form it was stored.
        // Day and month are both 01 in this row, so it does not settle their order.
        EXPECT_EQ(r.params[5], k.dtaReserva);
    }
    // The last output argument is compared for chassis A alone, in a call of its own because the
    // loop's result is out of scope here.
    const auto r = c->Call(kOficina, "BuscaDepartamentoDebInterno", {9901, "CHASSIA", 0, 0, 0, "", ""});
    EXPECT_EQ(r.params[6], "S");
    // An order is looked up by company, branch and number together: 6101 is found in branch 1 and
    // not in branch 2. Number 9801 has payment conditions in the rows above but no order row, and
    // conditions alone do not make an order exist.
    EXPECT_EQ(Answer(*c, kOficina, "ExisteOS", {1, 1, 6101}), true);
    EXPECT_EQ(Answer(*c, kOficina, "ExisteOS", {1, 2, 6101}), false);
    EXPECT_EQ(Answer(*c, kOficina, "ExisteOS", {1, 1, 9801}), false);
}

}  // namespace
