// Access checks and parameter look-ups of the general-functions module,
// called over loopback TCP as a desktop client calls them, on a fresh
// embedded demo database (company 1, branches 1 and 2; users 0 to 3 with
// their menus; schema/firebird/demo/modules/funcoes_gerais_acesso.sql).
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/testing/module_suite.h"

namespace {

using dms::client::Client;
using dms::client::ServerError;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Names the server class both when a session is opened and in each call, so the two cannot differ.
constexpr const char* kFG = "TdmFuncoesGeraisServer";

class AcessoTest : public dms::testing::ModuleSuite {
protected:
    // Opens a session in company 1 and the given branch. Methods that take no branch answer for
    // this one, so tests that compare branches open a second session with 2.
    static std::unique_ptr<Client> Sessao(int revenda = 1) {
        auto c = Session({{kFG, Json::array({""})}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {revenda});
        return c;
    }
    // Returns the result alone. Tests that also check parameters changed by the server use Call
    // directly and read params by position.
    static Json Chama(Client& c, const std::string& metodo, Json params) {
        return c.Call(kFG, metodo, std::move(params)).result;
    }
    // Returns void because ASSERT_TRUE needs that. A failing statement is recorded with its SQL
    // but leaves just this helper; the test that called it goes on.
    static void Dml(Client& c, const std::string& sql) { ASSERT_TRUE(RunDml(c, sql)) << sql; }
    // The count arrives as JSON text and is converted here; a value that is not text or not a
    // number throws and fails the test.
    static int Conta(Client& c, const std::string& sql) { return std::stoi(SqlText(c, sql).get<std::string>()); }
    // A call with a callback parameter; the texts it received.
    static Json ComMensagens(Client& c, const std::string& metodo, Json params, std::vector<std::string>& mensagens) {
        // The lambda appends each text to the caller's list and answers true to the server. The
        // list is not cleared, so a test can gather the messages of several calls and check their
        // number at the end.
        return c
            .Call(kFG, metodo, std::move(params),
                  [&](const std::string&, const Json& v) {
                      mensagens.push_back(v.get<std::string>());
                      return Json(true);
                  })
            .result;
    }
};

// Stands in the parameter list at the place of the callback; tests without one pass nullptr there.
const Json kCallback = {{"$callback", "cbPfMensagem"}};

// --- users' rights ----------------------------------------------------------------------

TEST_F(AcessoTest, MenuRightsOfTheUserNamedInTheSessionBranch) {
    auto c = Sessao();
    // User 9 is of group 0 but not user 0: its rights come from its menus.
    Dml(*c,
        "update or insert into GER_USUARIO (USUARIO, NOME, LOGIN, GRUPO, ATIVO) values (9, 'Grupo zero', 'G0', 0, "
        "'S') matching (USUARIO)");
    struct Caso {
        int usuario, grupo;
    };
    // The unknown user 99 gets group 0, the same as users 0 and 9, so the group number alone does
    // not show that a user exists.
    for (const Caso k : std::vector<Caso>{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {9, 0}, {99, 0}})
        EXPECT_EQ(Chama(*c, "BuscaGrupo", {k.usuario}), k.grupo) << k.usuario;

    struct Menu {
        int menu, usuario;
        bool liberado;
    };
    const std::vector<Menu> casos{
        {100, 0, true},   {4242, 0, true},                                    // user 0 of group 0: every menu
        {100, 1, true},   {200, 1, true},  {200, 2, false}, {200, 3, false},  // user 3 has menu 200 in branch 2 only
        {100, 9, false},                                                      // group 0 alone does not open the menus
        {100, 99, false},
    };
    // Runs in branch 1, which is why user 3 is refused menu 200 here and allowed it in the second
    // session.
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "BuscaMenuLiberado", {k.menu, k.usuario}), k.liberado) << k.menu << " " << k.usuario;

    // The same menu with the session in branch 2 turns the answers round: user 3 gains menu 200
    // and user 1 loses it, so the rights follow the branch of the session.
    auto filial = Sessao(2);
    EXPECT_EQ(Chama(*filial, "BuscaMenuLiberado", {200, 3}), true);
    EXPECT_EQ(Chama(*filial, "BuscaMenuLiberado", {200, 1}), false);
}

TEST_F(AcessoTest, VerificaEmpresaRevendaKeepsThePermittedElements) {
    auto c = Sessao();
    Dml(*c,
        "update or insert into GER_USUARIO (USUARIO, NOME, LOGIN, GRUPO, ATIVO) values (9, 'Grupo zero', 'G0', 0, "
        "'S') matching (USUARIO)");
    // Gives user 1 menu 100 in company 2 but not menu 200. That is why "E" keeps company 2 from
    // "1, 2, 3" for menu 100 and yields an empty list from "2" for menu 200.
    Dml(*c,
        "update or insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (2, 1, 1, 100) matching "
        "(EMPRESA, REVENDA, USUARIO, MENU)");
    struct Caso {
        const char* lista;
        const char* tipo;
        int menu, usuario;
        const char* esperado;
    };
    // The expected texts also fix the separators: pairs come back joined by a bare comma, single
    // companies or branches by a comma and a space. An unrestricted user gets even "7.7,,8" with
    // the unknown kind "X" back untouched, whereas for user 1 spaces inside a pair are removed.
    const std::vector<Caso> casos{
        // User 0, or a user of group 0: the list as it came.
        {"1.1, 1.2", "ER", 200, 0, "1.1, 1.2"},
        {"7.7,,8", "X", 5, 9, "7.7,,8"},
        // Company and branch pairs.
        {"1.1, 1.2", "ER", 200, 1, "1.1"},
        {"1.1, 1.2", "ER", 200, 3, "1.2"},
        {"1.1, 1.2", "ER", 100, 1, "1.1,1.2"},
        {" 1 . 2 ", "ER", 100, 1, "1.2"},
        // Reading stops at the first empty element.
        {"1.1,,1.2", "ER", 100, 1, "1.1"},
        // Companies (any branch) and branches of the session's company.
        {"1, 2, 3", "E", 100, 1, "1, 2"},
        {"2", "E", 200, 1, ""},
        {"1, 2", "R", 200, 1, "1"},
        {"1, 2", "R", 100, 1, "1, 2"},
        {"1, 2", "R", 200, 3, "2"},
        // Any other kind lets nothing pass.
        {"1.1, 1.2", "X", 100, 1, ""},
        {"", "ER", 100, 1, ""},
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "VerificaEmpresaRevenda", {k.lista, k.tipo, k.menu, k.usuario}), k.esperado)
            << k.lista << " " << k.tipo << " menu " << k.menu << " user " << k.usuario;
}

// --- filter fragments ----------------------------------------------------------------------

TEST_F(AcessoTest, SQLEmpresaRevendaBuildsTheFragmentOfEachOption) {
    auto c = Sessao();
    struct Caso {
        const char* lista;
        int opcao;
        const char* separador;
        const char* esperado;
    };
    // Options 1 and 2 use just the company of each pair and keep repeats, so "1.1;1.2" gives
    // "1,1"; option 2 leaves out the column name and the brackets. One pair gives a single
    // bracketed condition with no "or".
    const std::vector<Caso> casos{
        {"1.1;1.2", 0, ";", "(EMPRESA = 1 and REVENDA = 1) or (EMPRESA = 1 and REVENDA = 2)"},
        {"1.1;1.2", 1, ";", "EMPRESA in (1,1)"},
        {"1.1;1.2", 2, ";", "1,1"},
        {"3.4", 0, ",", "(EMPRESA = 3 and REVENDA = 4)"},
    };
    for (const auto& k : casos)
        EXPECT_EQ(Chama(*c, "SQLEmpresaRevenda", {k.lista, "EMPRESA", "REVENDA", k.opcao, k.separador}), k.esperado)
            << k.lista << " " << k.opcao;
    // The fragment selects exactly the pairs listed.
    const std::string filtro = Chama(*c, "SQLEmpresaRevenda", {"1.2", "EMPRESA", "REVENDA", 0, ";"});
    // Running the fragment shows that it is valid SQL as well as the expected text: one row of
    // GER_REVENDA fits the pair 1.2.
    EXPECT_EQ(Conta(*c, "select count(*) from GER_REVENDA where " + filtro), 1);
}

TEST_F(AcessoTest, SQLChaveCompostaSelectsTheRowsOfTheListedPairs) {
    auto c = Sessao();
    struct Caso {
        const char* lista;
        const char* formato;
        int linhas;  // GER_USUARIO_MENU rows of user 1 matched by (REVENDA, MENU)
    };
    // User 1's menus in company 1: 1.100, 1.110, 1.200, 1.210 and 2.100.
    const std::vector<Caso> casos{
        {"1.100,2.100", "N", 2},       {"1.100,2.110", "N", 1}, {"2.100", "S", 1},
        {"1.100,1.110,1.200", "S", 3}, {"3.100", "N", 0},
    };
    for (const auto& k : casos) {
        // The result is checked by the rows it selects and not by its wording, so the form of the
        // condition may change while these counts hold.
        const std::string condicao =
            Chama(*c, "SQLChaveComposta", {k.lista, "REVENDA;MENU", ".", ",", k.formato}).get<std::string>();
        // An empty condition would leave "and ()" in the query below and fail as a syntax error,
        // so the test stops here and names the list.
        ASSERT_FALSE(condicao.empty()) << k.lista;
        EXPECT_EQ(
            Conta(*c, "select count(*) from GER_USUARIO_MENU where EMPRESA = 1 and USUARIO = 1 and (" + condicao + ")"),
            k.linhas)
            << k.lista << " -> " << condicao;
    }
    // Text values are literals: a quote cannot end them.
    const std::string texto =
        Chama(*c, "SQLChaveComposta", {"P31.x' or '1'='1", "TIPO_TRANSACAO;DES_TIPO_TRANSACAO", ".", ",", "S"});
    // The list splits at the dot into P31 and a value containing quotes. Were the quote to end the
    // literal, '1'='1' would become a condition that is true for each row and the count would rise
    // above 0.
    EXPECT_EQ(Conta(*c, "select count(*) from FAT_TIPO_TRANSACAO where " + texto), 0) << texto;
}

// --- one attribute ----------------------------------------------------------------------------

TEST_F(AcessoTest, AttributeLookUpsAnswerTheColumnOrEmptyWithTheirMessage) {
    auto c = Sessao();
    std::vector<std::string> mensagens;
    // Column names are accepted in lower and mixed case; the messages further down show them in
    // capitals.
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoTransacao", {"P31", "des_tipo_transacao", kCallback, true}, mensagens),
              "Venda de peças com PIS/COFINS");
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoTransacao", {"P31", "Cfop_Estadual", kCallback, true}, mensagens), "5102");
    // No such transaction: empty, and no message.
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoTransacao", {"ZZZ", "TIPO", kCallback, true}, mensagens), "");
    // Checked before the failing names are tried, so that a message from the unknown transaction
    // cannot hide among theirs.
    EXPECT_TRUE(mensagens.empty());

    // A name that is not a column, or not a name at all: empty, with the
    // message when asked for.
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoTransacao", {"P31", "nao_existe", kCallback, true}, mensagens), "");
    // The text is no column name, so it must come back as an error message and not be run as part
    // of a query.
    EXPECT_EQ(
        ComMensagens(*c, "BuscaAtributoTransacao", {"P31", "tipo from GER_USUARIO --", kCallback, true}, mensagens),
        "");
    // The same unknown column with the last parameter false: the result is still empty, but no
    // third message may arrive.
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoTransacao", {"P31", "nao_existe", kCallback, false}, mensagens), "");
    // ASSERT and not EXPECT, because the lines below index the list and must not run when a
    // message is missing.
    ASSERT_EQ(mensagens.size(), 2u);
    EXPECT_EQ(mensagens[0], "mtError#$#[Erro 2368] Não foi possível obter o campo [NAO_EXISTE] da transação ['P31'].");
    EXPECT_EQ(mensagens[1],
              "mtError#$#[Erro 2368] Não foi possível obter o campo [TIPO FROM GER_USUARIO --] da transação ['P31'].");

    mensagens.clear();
    // The code is passed as a number, yet the attribute comes back as the text "2".
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoFonteFornecedora", {2, "fonte", kCallback, true}, mensagens), "2");
    // An unknown source gives an empty text without a message, as an unknown transaction does; the
    // single message counted below belongs to the unknown column.
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoFonteFornecedora", {77, "FONTE", kCallback, true}, mensagens), "");
    EXPECT_EQ(ComMensagens(*c, "BuscaAtributoFonteFornecedora", {2, "NAO_EXISTE", kCallback, true}, mensagens), "");
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0],
              "mtError#$#[Erro 2369] Não foi possível obter o campo [NAO_EXISTE] da fonte fornecedora [2].");
}

TEST_F(AcessoTest, BuscaDescricaoFuncaoOfAMissingFunction) {
    auto c = Sessao();
    EXPECT_EQ(Chama(*c, "BuscaDescricaoFuncao", {10}), "Conceder desconto acima do limite");
    // A missing function is answered with a fixed text, not with an empty one, so a caller cannot
    // test for empty.
    EXPECT_EQ(Chama(*c, "BuscaDescricaoFuncao", {4711}), "FUNÇÃO NÃO ENCONTRADA");
}

// --- switches and frequencies -----------------------------------------------------------------

TEST_F(AcessoTest, FrequenciesReadTheRowOfTheCompanyAndBranchGiven) {
    auto c = Sessao();
    // Gives branch 1 a value that differs from the other expected frequencies, so reading the
    // wrong column would show.
    Dml(*c, "update FIN_PARAMETRO set FREQUENCIA_AGENDA = 12 where EMPRESA = 1 and REVENDA = 1");
    struct Caso {
        const char* metodo;
        Json params;
        int esperado;
    };
    // Companies 3 and 5 show that a look-up without parameters gives 0 and no error. For
    // BuscaFrequenciaPartnet the first argument matters: 1 and 7 both answer 5, while 0 gives 25
    // for branch 1 and 0 for branch 2.
    const std::vector<Caso> casos{
        {"BuscaFrequenciaFordFacil", {1, 1}, 15},    {"BuscaFrequenciaFordFacil", {1, 2}, 20},
        {"BuscaFrequenciaFordFacil", {3, 1}, 0},     {"BuscaFrequenciaFordSEIS", {1, 1}, 30},
        {"BuscaFrequenciaFordSEIS", {1, 2}, 40},     {"BuscaFrequenciaAgendaFord", {1, 1}, 60},
        {"BuscaFrequenciaAgendaFord", {1, 2}, 90},   {"BuscaFrequenciaAgendaRemessa", {1, 1}, 12},
        {"BuscaFrequenciaAgendaRemessa", {5, 5}, 0}, {"BuscaFrequenciaPartnet", {1, 1, 1}, 5},
        {"BuscaFrequenciaPartnet", {7, 1, 1}, 5},    {"BuscaFrequenciaPartnet", {0, 1, 1}, 25},
        {"BuscaFrequenciaPartnet", {0, 1, 2}, 0},
    };
    for (const auto& k : casos) EXPECT_EQ(Chama(*c, k.metodo, k.params), k.esperado) << k.metodo << k.params;

    // The agenda of the brand "TROL" comes from its own parameters.
    c->Call("TAplicacaoServer", "SetMarca", {"TROL"});
    // The change of brand acts on the open session at once: the same call gave 60 for branch 1 in
    // the table above. Branch 2 gives 0 here, so there is no return to its usual 90.
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaAgendaFord", {1, 1}), 45);
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaAgendaFord", {1, 2}), 0);
    // The shorter "TRO" must not count as "TROL", and the usual value of 60 comes back.
    c->Call("TAplicacaoServer", "SetMarca", {"TRO"});
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaAgendaFord", {1, 1}), 60);
}

TEST_F(AcessoTest, SmsFrequencyComesFromTheLibraryForTheBranchGiven) {
    auto c = Sessao();
    Dml(*c, "update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'S' where EMPRESA = 1 and REVENDA = 2");
    // The session is in branch 1 throughout, so the different answers for branches 1 and 2 come
    // from the arguments. The switch set for branch 2 goes with its 10, and the unknown branch 4.4
    // gives 0.
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaSMS", {1, 1}), 0);
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaSMS", {1, 2}), 10);
    EXPECT_EQ(Chama(*c, "BuscaFrequenciaSMS", {4, 4}), 0);
}

TEST_F(AcessoTest, SwitchesAreOnOnlyWithS) {
    auto c = Sessao();
    // Each switch is set differently in the two branches, so a method that ignored its arguments
    // would fail one case of its pair.
    Dml(*c, "update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'S' where EMPRESA = 1 and REVENDA = 1");
    Dml(*c, "update CAC_PARAMETRO set ENVIAR_MENSAGEM_SMS = 'N' where EMPRESA = 1 and REVENDA = 2");
    Dml(*c, "update PEC_PARAMETRO set USA_PRECO_MARKUP = 'S' where EMPRESA = 1 and REVENDA = 2");
    struct Caso {
        const char* metodo;
        Json params;
        bool esperado;
    };
    // The pairs 8.8 and 6.6 show that a branch without parameters counts as switched off.
    // UtilizaDataLake is expected to be true for both 1 and 0.
    const std::vector<Caso> casos{
        {"UtilizaWebVeiculos", {1, 1}, true},
        {"UtilizaWebVeiculos", {1, 2}, false},
        {"UsaPrecoMarkUp", {1, 2}, true},
        {"UsaPrecoMarkUp", {1, 1}, false},
        {"UsaSMS", {1, 1}, true},
        {"UsaSMS", {1, 2}, false},
        {"UsaSMS", {8, 8}, false},
        {"UsaIntegracaoSimova", {1, 1}, true},
        {"UsaIntegracaoSimova", {1, 2}, false},
        {"UsaIntegracaoSimova", {6, 6}, false},
        {"UtilizaDataLake", {1}, true},
        {"UtilizaDataLake", {0}, true},
    };
    for (const auto& k : casos) EXPECT_EQ(Chama(*c, k.metodo, k.params), k.esperado) << k.metodo << k.params;
    // The call returns nothing that is compared; the check is that it runs both before and after
    // the four-decimals switch of the session's branch is set.
    EXPECT_NO_THROW(Chama(*c, "PovoaUsa4CasasDecimais", Json::array()));
    Dml(*c, "update GER_REVENDA set USAR_4DECIMAIS_PECAS = 'S' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_NO_THROW(Chama(*c, "PovoaUsa4CasasDecimais", Json::array()));
}

TEST_F(AcessoTest, AutopartOfTheSessionOrGivenBranchWithItsWarning) {
    auto c = Sessao();
    std::vector<std::string> mensagens;
    // A value of -1 stands for the company or branch of the session, here 1 and 1, so this call
    // and the next ask about the same branch.
    EXPECT_EQ(ComMensagens(*c, "AutopartLiberado", {kCallback, -1, -1, true}, mensagens), true);
    EXPECT_EQ(ComMensagens(*c, "AutopartLiberado", {kCallback, 1, 1, true}, mensagens), true);
    EXPECT_TRUE(mensagens.empty());
    // The two parts are filled in separately: -1 with 2 means company 1 of the session and branch
    // 2.
    EXPECT_EQ(ComMensagens(*c, "AutopartLiberado", {kCallback, -1, 2, true}, mensagens), false);
    EXPECT_EQ(ComMensagens(*c, "AutopartLiberado", {kCallback, 9, 9, true}, mensagens), false);
    EXPECT_EQ(ComMensagens(*c, "AutopartLiberado", {kCallback, 1, 2, false}, mensagens), false);
    // Three calls were refused, but the last one passed false for the warning, so two texts are
    // expected.
    ASSERT_EQ(mensagens.size(), 2u);
    for (const auto& m : mensagens) EXPECT_EQ(m, "mtWarning#$#Autopart não liberado para uso nesta revenda.");
    auto filial = Sessao(2);
    // Without a callback and with the warning off the method still answers. The session is now in
    // branch 2, so -1 and -1 give false, and naming branch 1 gives true.
    EXPECT_EQ(Chama(*filial, "AutopartLiberado", {nullptr, -1, -1, false}), false);
    EXPECT_EQ(Chama(*filial, "AutopartLiberado", {nullptr, -1, 1, false}), true);
}

// --- rental models ----------------------------------------------------------------------------

TEST_F(AcessoTest, RentalModelsOnlyForASingleRentalModality) {
    auto c = Sessao();
    // Inserts an invoice header of company 1 with transaction L01, status F and fixed series and
    // counter; branch and number tell the rows apart, while contact and modality are what the
    // cases vary.
    auto nota = [&](int revenda, int numero, int contato, const char* modalidade) {
        Dml(*c,
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, CONTATO, STATUS, MODALIDADE) values (1, " +
                std::to_string(revenda) + ", " + std::to_string(numero) + ", '1', 'L01', 1, " +
                std::to_string(contato) + ", 'F', '" + modalidade + "')");
    };
    // Contact 500 has two invoices of modality "O" in branch 1, which must count as one modality.
    // Contact 501 mixes "O" and "X", and 502 has "X" alone.
    nota(1, 1, 500, "O");
    nota(1, 2, 500, "O");
    nota(1, 3, 501, "O");
    nota(1, 4, 501, "X");
    nota(1, 5, 502, "X");
    nota(2, 6, 500, "O");
    struct Caso {
        int contato;
        const char* transacao;
        int nota, bloqueto;
    };
    const std::vector<Caso> casos{
        {500, "L01", 3, 4},  // one modality, "O"
        {501, "L01", 0, 0},  // two modalities
        {502, "L01", 0, 0},  // another modality
        {503, "L01", 0, 0},  // no invoice
        {500, "L02", 0, 0},  // another transaction
    };
    // Both look-ups run over the same cases because they share the rule and differ in the form
    // number they return: 3 for the invoice and 4 for the payment slip.
    for (const auto& k : casos) {
        EXPECT_EQ(Chama(*c, "BuscaFormularioNotaLocacao", {k.transacao, k.contato}), k.nota) << k.contato;
        EXPECT_EQ(Chama(*c, "BuscaFormularioBloquetoLocacao", {k.transacao, k.contato}), k.bloqueto) << k.contato;
    }
    // Branch 2 has the invoice but no rental parameters.
    auto filial = Sessao(2);
    // Contact 500 has an "O" invoice in this branch as well, so the 0 does not come from a missing
    // invoice.
    EXPECT_EQ(Chama(*filial, "BuscaFormularioNotaLocacao", {"L01", 500}), 0);
    EXPECT_EQ(Chama(*filial, "BuscaFormularioBloquetoLocacao", {"L01", 500}), 0);
}

// --- CMC-7 -----------------------------------------------------------------------------------------

// A CMC-7 line: bank at 2-4, branch at 5-8, cheque number at 14-19 and the
// ten-character account field at 23-32.
std::string Cmc7(const std::string& banco, const std::string& agencia, const std::string& cheque,
                 const std::string& conta) {
    // The lengths add up as 1+3+4+1+4+6+1+1+1+10+1 = 33, which places the cheque number at 14 to
    // 19 and the account at 23 to 32, counted from 1.
    std::string linha = "<" + banco + agencia + "<" + "0180" + cheque + "5" + ">" + "8" + conta + ":";
    // Catches a test value of the wrong length, which would shift the fields after it. EXPECT is
    // needed because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(linha.size(), 33u);
    return linha;
}

TEST_F(AcessoTest, RetornaCMC7DivididoSplitsTheLine) {
    auto c = Sessao();
    struct Caso {
        std::string linha;
        bool ok;
        int banco, agencia, cheque;
        const char* conta;
    };
    // The length of the account depends on the bank: for 341 the last 6 characters of "0000456789"
    // remain, for 001 all 10 do, and for 237 the line is still split but the account stays empty.
    // One bad character in the bank, branch or cheque number makes the whole line fail, with the
    // other fields cleared too.
    const std::vector<Caso> casos{
        {Cmc7("341", "1234", "000123", "0000456789"), true, 341, 1234, 123, "456789"},     // 6 digits
        {Cmc7("001", "0042", "987654", "0012345678"), true, 1, 42, 987654, "0012345678"},  // 10 digits
        {Cmc7("237", "1234", "000123", "0000456789"), true, 237, 1234, 123, ""},           // bank not configured
        {Cmc7("34A", "1234", "000123", "0000456789"), false, 0, 0, 0, ""},
        {Cmc7("341", "12 4", "000123", "0000456789"), false, 0, 0, 0, ""},
        {Cmc7("341", "1234", "00012X", "0000456789"), false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const auto& k : casos) {
        // The values 5 and "x" are fillers that no case expects back, so the checks show that the
        // server overwrites all four parameters, even when it answers false.
        auto r = c->Call(kFG, "RetornaCMC7Dividido", {k.linha, 5, 5, 5, "x"});
        EXPECT_EQ(r.result, k.ok) << k.linha;
        // Index 0 is the line itself; the changed parameters follow in the order bank, branch,
        // cheque and account.
        EXPECT_EQ(r.params[1], k.banco) << k.linha;
        EXPECT_EQ(r.params[2], k.agencia) << k.linha;
        EXPECT_EQ(r.params[3], k.cheque) << k.linha;
        EXPECT_EQ(r.params[4], k.conta) << k.linha;
    }
}

// --- vehicles, contracts, salespeople -----------------------------------------------------------------

TEST_F(AcessoTest, VehiclePropertyCodeFromItsLatestInvoiceUpToTheDate) {
    auto c = Sessao();
    // The three transaction types differ in direction (S or E) and subtype (S or N), so the cases
    // can tell a used-vehicle sale, a used-vehicle purchase and a new-vehicle sale apart.
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO) "
        "values (1, 'VS1', 'Venda de usado', 'S', 'S')");
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO) "
        "values (1, 'VE1', 'Compra de usado', 'E', 'S')");
    Dml(*c,
        "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, TIPO, SUBTIPO_TRANSACAO) "
        "values (1, 'VN1', 'Venda de novo', 'S', 'N')");
    // The contact is passed as text because it goes into the SQL as written, which lets invoice 4
    // use null. Each call adds a header and one vehicle line with the same key.
    auto nota = [&](int numero, const char* transacao, const std::string& contato, const char* status, int cliente,
                    const char* data, int veiculo) {
        Dml(*c,
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, CONTATO, STATUS, CLIENTE, DTA_ENTRADA_SAIDA) values (1, 1, " +
                std::to_string(numero) + ", 'U', '" + transacao + "', 1, " + contato + ", '" + status + "', " +
                std::to_string(cliente) + ", '" + data + "')");
        Dml(*c,
            "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO) values (1, 1, " +
                std::to_string(numero) + ", 'U', '" + transacao + "', 1, 1, " + std::to_string(veiculo) + ")");
    };
    // Invoices 3 and 4 are later than the March sale, so a look-up that failed to leave them out
    // would return the purchase and client 102.
    nota(1, "VE1", "10", "F", 102, "2026-01-10", 7001);    // bought in January
    nota(2, "VS1", "20", "F", 101, "2026-03-10", 7001);    // sold in March
    nota(3, "VE1", "30", "C", 102, "2026-04-10", 7001);    // cancelled: not counted
    nota(4, "VE1", "null", "F", 102, "2026-05-10", 7001);  // no contact: not counted
    nota(5, "VN1", "40", "F", 102, "2026-02-01", 7002);

    struct Caso {
        const char* veiculo;
        const char* data;
        const char* codigo;
        int cliente;
        const char* fisjur;
    };
    // For 7001 the year-end date finds the March sale: code 1 and client 101. At the end of
    // February the January purchase is the latest: code 2 and client 102. On 1 January nothing has
    // happened yet. For 7002 the invoice of a new vehicle gives code 0 but still reports its
    // client, so code 0 does not mean that the client is empty.
    const std::vector<Caso> casos{
        {"7001", "31/12/2026 23:59:59", "1", 101, "F"}, {"7001", "28/02/2026 00:00:00", "2", 102, "J"},
        {"7001", "01/01/2026 00:00:00", "0", 0, ""},    {"7002", "31/12/2026 00:00:00", "0", 102, "J"},
        {"7003", "31/12/2026 00:00:00", "0", 0, ""},
    };
    for (const auto& k : casos) {
        // Sends -1 and "x" in the two output places, so a vehicle without invoices must be seen to
        // reset them to 0 and an empty text.
        auto r = c->Call(kFG, "RetornaCodPropriedadeVeiculoInventario", {1, 1, k.veiculo, k.data, -1, "x"});
        EXPECT_EQ(r.result, k.codigo) << k.veiculo << " " << k.data;
        EXPECT_EQ(r.params[4], k.cliente) << k.veiculo << " " << k.data;
        EXPECT_EQ(r.params[5], k.fisjur) << k.veiculo << " " << k.data;
    }
    // Another branch has none of these invoices.
    EXPECT_EQ(
        c->Call(kFG, "RetornaCodPropriedadeVeiculoInventario", {1, 2, "7001", "31/12/2026 00:00:00", -1, "x"}).result,
        "0");
}

TEST_F(AcessoTest, MaintenanceContractsInForceOnTheProcessingDate) {
    auto c = Sessao();
    // Fixes the processing date so that the result does not depend on the day the tests run.
    c->Call("TAplicacaoServer", "SetDataProcessamento", {"15/06/2026"});
    // Start and end go into the SQL as written: dates bring their own quotes, and null stands for
    // a contract without an end.
    auto contrato = [&](int revenda, int numero, const char* inicio, const char* fim, const char* chassi) {
        Dml(*c, "insert into OFI_CONTRATO_MANUTENCAO (EMPRESA, REVENDA, CONTRATO, DTA_INICIAL, DTA_FINAL) values (1, " +
                    std::to_string(revenda) + ", " + std::to_string(numero) + ", " + inicio + ", " + fim + ")");
        Dml(*c, "insert into OFI_CONTRATO_CHASSI (EMPRESA, REVENDA, CONTRATO, CHASSI) values (1, " +
                    std::to_string(revenda) + ", " + std::to_string(numero) + ", '" + chassi + "')");
    };
    // Contracts 1 to 4 surround the processing date of 15 June: both limits belong to the
    // contract, so number 2 counts on its only day, while 3 and 4 miss by one day on either side.
    contrato(1, 1, "'2026-01-01'", "null", "9BWZZZ377VT004251");
    contrato(1, 2, "'2026-06-15'", "'2026-06-15'", "9BWZZZ377VT004251");  // its only day
    contrato(1, 3, "'2025-01-01'", "'2026-06-14'", "9BWZZZ377VT004251");  // ended the day before
    contrato(1, 4, "'2026-06-16'", "null", "9BWZZZ377VT004251");          // begins the day after
    contrato(1, 5, "'2026-01-01'", "null", "OUTROCHASSI");
    contrato(2, 6, "'2026-01-01'", "null", "9BWZZZ377VT004251");  // another branch
    // The numbers come back in one text, joined by a comma and a space; contracts 3, 4 and 6 have
    // the same chassis but fail on date or branch.
    EXPECT_EQ(Chama(*c, "RetornaContratosManutencao", {"9BWZZZ377VT004251"}), "1, 2");
    EXPECT_EQ(Chama(*c, "RetornaContratosManutencao", {"OUTROCHASSI"}), "5");
    EXPECT_EQ(Chama(*c, "RetornaContratosManutencao", {"SEMCONTRATO"}), "");
}

TEST_F(AcessoTest, InactiveCostCentreMessageOfTheSalesperson) {
    auto c = Sessao();
    // The expected text names the cost centre, department and salesperson by code or name and
    // contains a Windows line break, all of which is compared exactly.
    const std::string mensagem =
        "ATENÇÃO: Centro de Custo [500 - Vendas de Peças] do Departamento [10 - Peças Balcão] do Vendedor [Vendedor "
        "de Balcão] está inativo.\r\nVerifique o cadastro do Centro de Custo no Menu: Contabilidade > Cadastros > "
        "Centro Custo";
    auto r = c->Call(kFG, "VerificaCentroCustoInativo", {1, 1, 7, "antes"});
    // The result is false while the cost centre is active, yet the message is already filled in.
    // Callers must go by the result and not by whether the text is empty.
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[3], mensagem);

    // Changes just this switch, so the move from false to true in the next call can be put down to
    // it; the message stays the same.
    Dml(*c,
        "update CTB_CENTRO_CUSTO set INATIVO_CONSULTAS = 'S' where EMPRESA = 1 and REVENDA = 1 and CENTRO_CUSTO "
        "= 500");
    r = c->Call(kFG, "VerificaCentroCustoInativo", {1, 1, 7, "antes"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[3], mensagem);

    // A salesperson without a cost centre (or unknown) leaves the text alone.
    for (int vendedor : {99}) {
        // The text "antes" is sent in so that an untouched parameter can be told from one that was
        // cleared.
        r = c->Call(kFG, "VerificaCentroCustoInativo", {1, 1, vendedor, "antes"});
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[3], "antes");
    }
    // Salesperson 7 has a cost centre in branch 1, but the look-up is for branch 2 and finds none.
    r = c->Call(kFG, "VerificaCentroCustoInativo", {1, 2, 7, "antes"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[3], "antes");
}

// --- the plain log line -----------------------------------------------------------------------------

std::string Conteudo(const fs::path& arquivo) {
    // Opened in binary mode so that line breaks are compared as they are on disk. A file that
    // cannot be opened gives an empty text and no error, which is why the tests check existence
    // separately.
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(AcessoTest, EscreveLogSemDataStaysInsideTheServerLogFolder) {
    auto c = Sessao();
    // The files are inspected directly on disk and not through the server, so the test must see
    // the same folder as the server.
    const fs::path pasta = fs::path(dms::TAplicacao::HomeFolder());
    // Every name lands in the log folder under its last name.
    struct Caso {
        const char* arquivo;
        const char* nome;
    };
    // Windows and POSIX separators are both cut, whatever system the server runs on, and a
    // trailing slash is ignored: "pasta/" becomes the file "pasta".
    const std::vector<Caso> casos{
        {"erros_sem_data.txt", "erros_sem_data.txt"},
        {"C:\\Vesk\\Logs\\erros_windows.txt", "erros_windows.txt"},
        {"..\\..\\..\\etc\\fora_windows.txt", "fora_windows.txt"},
        {"../../../tmp/fora_posix.txt", "fora_posix.txt"},
        {"/tmp/x", "x"},
        {"pasta/", "pasta"},
    };
    for (const auto& k : casos) {
        // The method adds to an existing file, so a leftover from an earlier run would spoil the
        // comparison of the content; this check names that cause first.
        EXPECT_FALSE(fs::exists(pasta / k.nome)) << k.arquivo;
        // The method answers with the text "NULL" after writing. The line holds the name as sent,
        // so a file filled by another case would show.
        EXPECT_EQ(Chama(*c, "EscreveLogSemData", {k.arquivo, std::string("linha de ") + k.arquivo}), "NULL");
        ASSERT_TRUE(fs::exists(pasta / k.nome)) << k.arquivo;
        // The first line of a new file has no break before it and one after it.
        EXPECT_EQ(Conteudo(pasta / k.nome), std::string("linha de ") + k.arquivo + "\n");
        // Readable and writable by the server's user alone.
        EXPECT_EQ(fs::status(pasta / k.nome).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << k.arquivo;
    }
    // Another program may own a /tmp/x, so its existence alone is no failure; the test fails if
    // the file holds exactly the line sent in the "/tmp/x" case.
    EXPECT_FALSE(fs::exists("/tmp/x") && Conteudo("/tmp/x") == "linha de /tmp/x\n");

    // Lines are added after the last one, which gets its line break.
    {
        // The inner block closes the stream, and so writes the text to disk, before the server
        // adds to the file.
        std::ofstream sem(pasta / "sem_quebra.txt", std::ios::binary);
        sem << "primeira";
    }
    EXPECT_EQ(Chama(*c, "EscreveLogSemData", {"sem_quebra.txt", "segunda"}), "NULL");
    EXPECT_EQ(Chama(*c, "EscreveLogSemData", {"sem_quebra.txt", "terceira"}), "NULL");
    // The break after "primeira" is added because the file did not end with one; "segunda" already
    // ends with its own, so "terceira" brings no empty line.
    EXPECT_EQ(Conteudo(pasta / "sem_quebra.txt"), "primeira\nsegunda\nterceira\n");

    // A name with nothing usable is refused.
    for (const char* ruim : {"", "..", ".", "C:\\", "/", "logs\\..", "a:b"}) {
        // These names have nothing left once folders are cut, end in "." or "..", or contain a
        // colon, as "a:b" does. The server's refusal reaches the client as a ServerError.
        EXPECT_THROW(c->Call(kFG, "EscreveLogSemData", {ruim, "x"}), ServerError) << ruim;
    }
}

}  // namespace
