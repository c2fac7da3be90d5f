// Where an asset row stands at a date, the movements that forbid a change
// at a date, its latest figures in each book, and what follows an edit of
// the register: the change log and the aggregates' species and location.
#include <string>
#include <vector>

#include "ativo_teste.h"

namespace {

using namespace dms::ativo::teste;
using dms::client::ServerError;

class AtivoSituacaoTest : public AtivoSuite {};

TEST_F(AtivoSituacaoTest, TheSituationIsTheLastEventUpToTheDate) {
    auto c = Sessao();
    // 22: opened on the 1st, disposed of in total on the 15th.
    Bem(*c, 1, 22, 0, 1000);
    Registro(*c, 22, 0, 6, 0, "2026-06-01", 1000, 0);
    Baixa(*c, 22, 0, 6, 1, "T", "2026-06-15");
    // 23: a disposal and an opening record of one date, the record processed later.
    Bem(*c, 1, 23, 0, 1000);
    Baixa(*c, 23, 0, 6, 1, "T", "2026-06-10", 4, 0, 0, "2026-06-10 08:00:00");
    Registro(*c, 23, 0, 6, 0, "2026-06-10", 1000, 0, "N", "2026-06-10 18:00:00");
    // 24: transferred out ("BT") on the 12th; 25 moved between accounts ("TR").
    Bem(*c, 1, 24, 0, 1000);
    Registro(*c, 24, 0, 6, 0, "2026-06-01", 1000, 0);
    Transferencia(*c, 24, 0, 6, 1, "2026-06-12", 3);
    Bem(*c, 1, 25, 0, 1000);
    Registro(*c, 25, 0, 6, 0, "2026-06-01", 1000, 0);
    Transferencia(*c, 25, 0, 6, 1, "2026-06-12", 2);
    // 26: a project opened on the 20th, with a disposal before it.
    Bem(*c, 1, 26, 0, 1000);
    Bem(*c, 1, 26, 1, 500);
    Baixa(*c, 26, 1, 6, 1, "T", "2026-06-05");
    Dml(*c,
        "insert into AFX_PROJETO (EMPRESA, REVENDA, BEM, AGREGADO, SITUACAO, DTA_ABERTURA, DTA_PROCESSAMENTO) "
        "values (1, 1, 26, 0, 1, '2026-06-20', '2026-06-20 08:00:00')");
    // 27: depreciation closed on the 20th; 28: closed in the period of its disposal on the 10th.
    Bem(*c, 1, 27, 0, 1000);
    Registro(*c, 27, 0, 6, 0, "2026-06-01", 1000, 0);
    Registro(*c, 27, 0, 7, 0, "2026-06-20", 0, 0, "S");
    Bem(*c, 1, 28, 0, 1000);
    Registro(*c, 28, 0, 5, 0, "2026-05-02", 1000, 0);
    Registro(*c, 28, 0, 6, 0, "2026-06-30", 0, 0, "S");
    Baixa(*c, 28, 0, 6, 1, "T", "2026-06-10", 4, 0, 0, "2026-06-10 08:00:00");

    struct Caso {
        std::string bem, agregado, data, situacao;
    };
    const std::vector<Caso> casos{
        {"21", "0", "14/06/2026", "O"},  // no row and no event
        {"41", "0", "14/06/2026", "O"}, {"22", "0", "14/06/2026", "O"}, {"22", "0", "15/06/2026", "B"},
        {"22", "0", "30/06/2026", "B"}, {"23", "0", "10/06/2026", "B"}, {"24", "0", "11/06/2026", "O"},
        {"24", "0", "12/06/2026", "T"}, {"25", "0", "20/06/2026", "O"}, {"26", "0", "01/06/2026", "1"},
        {"26", "1", "10/06/2026", "1"}, {"26", "1", "30/06/2026", "1"}, {"27", "0", "19/06/2026", "O"},
        {"27", "0", "20/06/2026", "D"}, {"28", "0", "09/06/2026", "O"}, {"28", "0", "30/06/2026", "B"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.bem + "/" + caso.agregado + " " + caso.data);
        EXPECT_EQ(Chama(*c, "Situacao", {"1", "1", caso.bem, caso.agregado, caso.data}), caso.situacao);
    }
    // The capitalised project: its code at every date.
    Dml(*c, "update AFX_PROJETO set SITUACAO = 9 where BEM = 26");
    EXPECT_EQ(Chama(*c, "Situacao", {"1", "1", "26", "0", "01/01/2026"}), "9");
}

TEST_F(AtivoSituacaoTest, LaterMovementsAreListedToTheClientWithTheExactText) {
    auto c = Sessao();
    // 31: three disposals of May (the second being edited), a depreciation of
    // closed May and one of open June, an ICMS credit of closed May.
    Bem(*c, 1, 31, 0, 1000);
    Baixa(*c, 31, 0, 5, 1, "P", "2026-05-15", 4);
    Baixa(*c, 31, 0, 5, 2, "P", "2026-05-15", 4);
    Baixa(*c, 31, 0, 5, 3, "P", "2026-05-20", 5);
    Registro(*c, 31, 0, 5, 1, "2026-05-31", 1000, 10);
    Registro(*c, 31, 0, 6, 1, "2026-06-30", 1000, 20);
    Dml(*c,
        "insert into AFX_CIAP (EMPRESA, REVENDA, BEM, AGREGADO, PERIODO, DTA_CREDITO) values (1, 1, 31, 0, 5, "
        "'2026-05-25')");

    std::vector<Json> mensagens;
    const auto guarda = [&](const std::string&, const Json& v) {
        mensagens.push_back(v);
        return Json(true);
    };
    auto r = c->Call(kAtivo, "ExisteLctoFuturo", {1, 1, 31.0, 0.0, "15/05/2026", "BX", 2, Json{{"$callback", "cb"}}},
                     guarda);
    EXPECT_EQ(r.result, true);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0],
              "Não é possível executar a operação nesta data [15/05/2026], \r\n"
              "porque após esta data existem as seguintes movimentações para este bem:\r\n"
              "20/05/2026 - BAIXA POR VENDA\r\n"
              "31/05/2026 - DEPRECIACAO\r\n"
              "25/05/2026 - CREDITO DE ICMS");

    // Another kind of operation lists every disposal of the date on.
    mensagens.clear();
    r = c->Call(kAtivo, "ExisteLctoFuturo", {1, 1, 31.0, 0.0, "01/06/2026", "", 0, Json{{"$callback", "cb"}}}, guarda);
    EXPECT_EQ(r.result, false);
    EXPECT_TRUE(mensagens.empty());

    // 32: a transfer of the 10th, and the asset's return: an opening record
    // processed after it. 33: the same record processed before the transfer.
    for (int bem : {32, 33}) {
        Bem(*c, 1, bem, 0, 1000);
        Transferencia(*c, bem, 0, 6, 1, "2026-06-10", 2, "2026-06-10 12:00:00");
        Registro(*c, bem, 0, 6, 0, "2026-06-01", 1000, 0, "N",
                 bem == 32 ? "2026-06-20 12:00:00" : "2026-06-01 12:00:00");
    }
    mensagens.clear();
    r = c->Call(kAtivo, "ExisteLctoFuturo", {1, 1, 32.0, 0.0, "05/06/2026", "", 0, Json{{"$callback", "cb"}}}, guarda);
    EXPECT_EQ(r.result, false);
    r = c->Call(kAtivo, "ExisteLctoFuturo", {1, 1, 33.0, 0.0, "05/06/2026", "", 0, Json{{"$callback", "cb"}}}, guarda);
    EXPECT_EQ(r.result, true);
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0],
              "Não é possível executar a operação nesta data [05/06/2026], \r\n"
              "porque após esta data existem as seguintes movimentações para este bem:\r\n"
              "10/06/2026 - TRANSFERENCIA ENTRE CONTAS");
    // The transfer being edited is left out.
    r = c->Call(kAtivo, "ExisteLctoFuturo", {1, 1, 33.0, 0.0, "05/06/2026", "TR", 1, Json{{"$callback", "cb"}}},
                guarda);
    EXPECT_EQ(r.result, false);
}

TEST_F(AtivoSituacaoTest, TheLatestFiguresOfEachBookAndWhetherAPeriodHasItsRecord) {
    auto c = Sessao();
    auto r = c->Call(kAtivo, "UltimaDepreciacao", {0.0, 0.0, 0.0, 0.0, "1", "1", "1", "0"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params, Json::array({12000.0, 500.0, 0.0, 0.0, "1", "1", "1", "0"}));
    r = c->Call(kAtivo, "UltimaDepreciacaoSocietario", {0.0, 0.0, 0.0, "1", "1", "1", "1"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[0], 6000.0);
    EXPECT_EQ(r.params[1], 0.0);
    EXPECT_EQ(r.params[2], 250.0);
    r = c->Call(kAtivo, "UltimaDepreciacao", {1.0, 1.0, 1.0, 1.0, "1", "1", "41", "0"});
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[0], 0.0);
    EXPECT_EQ(r.params[3], 0.0);

    struct Caso {
        std::string periodo, tabela;
        bool semRegistro;
    };
    for (const Caso& caso : std::vector<Caso>{{"5", "AFX_DEPRECIACAO", false},
                                              {"6", "AFX_DEPRECIACAO", true},
                                              {"5", "AFX_DEPRECIACAO_SOCIETARIO", false},
                                              {"1", "AFX_DEPRECIACAO_SOCIETARIO", true}}) {
        SCOPED_TRACE(caso.periodo + " " + caso.tabela);
        EXPECT_EQ(Chama(*c, "VerificaDepreciacao", {"1", "1", "1", "0", caso.periodo, caso.tabela}), caso.semRegistro);
    }
    EXPECT_THROW(c->Call(kAtivo, "VerificaDepreciacao", {"1", "1", "1", "0", "5", "AFX_BEM"}), ServerError);
}

Json Edicao(const Json& original, const Json& valores) {
    return Json{{"$packet",
                 {{"fields", Json::array()},
                  {"changes", Json::array({{{"state", "modify"}, {"original", original}, {"values", valores}}})}}}};
}

TEST_F(AtivoSituacaoTest, TheChangeLogHoldsOneItemPerChangedFieldAndNoHeaderWithoutItems) {
    auto c = Sessao();
    const Json original{
        {"EMPRESA", 1}, {"REVENDA", 1},          {"BEM", 41}, {"AGREGADO", 0}, {"DES_BEM", "CADEIRAS DA RECEPCAO"},
        {"LOCAL", 1},   {"VAL_ORIGINAL", 1800.5}};
    const auto cabecalhos = [&] { return Conta(*c, "GER_LOG_CADASTROS", "TABELA = 'AFX_BEM'"); };
    ASSERT_EQ(cabecalhos(), 0);

    Answer(*c, kAtivo, "GravaLogAlteracao",
           {Edicao(original, {{"DES_BEM", "  CADEIRAS NOVAS "}, {"LOCAL", 2}}), Json{{"$callback", "cb"}}});
    ASSERT_EQ(cabecalhos(), 1);
    const std::string log = Texto(*c, "select LOG_CADASTROS from GER_LOG_CADASTROS where TABELA = 'AFX_BEM'");
    EXPECT_EQ(Texto(*c,
                    "select TIPO_ALTERACAO || '/' || EMPRESA || '/' || REVENDA from GER_LOG_CADASTROS"
                    " where LOG_CADASTROS = " +
                        log),
              "A/1/1");
    EXPECT_EQ(Conta(*c, "GER_LOG_CADASTROS_ITENS", "LOG_CADASTROS = " + log), 2);
    EXPECT_EQ(Texto(*c,
                    "select VALOR_ANTERIOR || '|' || VALOR_ATUAL || '|' || CONTEUDO_CHAVE from "
                    "GER_LOG_CADASTROS_ITENS where CAMPO = 'DES_BEM' and LOG_CADASTROS = " +
                        log),
              "CADEIRAS DA RECEPCAO|CADEIRAS NOVAS|41-0");
    EXPECT_EQ(Texto(*c,
                    "select VALOR_ANTERIOR || '|' || VALOR_ATUAL from GER_LOG_CADASTROS_ITENS "
                    "where CAMPO = 'LOCAL' and LOG_CADASTROS = " +
                        log),
              "1|2");

    // Nothing changed, a blank-only change, a change after the 100th character.
    const std::string longo(100, 'X');
    const Json comLongo{{"EMPRESA", 1}, {"REVENDA", 1}, {"BEM", 41}, {"AGREGADO", 0}, {"DES_BEM", longo + "A"}};
    for (const Json& pacote :
         {Edicao(original, Json::object()), Edicao(original, {{"LOCAL", 1}}),
          Edicao(original, {{"DES_BEM", "CADEIRAS DA RECEPCAO   "}}), Edicao(comLongo, {{"DES_BEM", longo + "B"}})}) {
        Answer(*c, kAtivo, "GravaLogAlteracao", {pacote, Json{{"$callback", "cb"}}});
        EXPECT_EQ(cabecalhos(), 1) << pacote.dump();
    }
    // A packet that is no edit is swallowed.
    EXPECT_EQ(
        c->Call(kAtivo, "GravaLogAlteracao", {Json{{"$packet", Json::object()}}, Json{{"$callback", "cb"}}}).result,
        Json(nullptr));
    EXPECT_EQ(cabecalhos(), 1);
}

TEST_F(AtivoSituacaoTest, ALocationChangeOfTheMainAssetReachesItsAggregatesWithItsSpecies) {
    auto c = Sessao();
    Bem(*c, 1, 35, 0, 1000, 10, 100, "2026-01-10", "1", "1");
    Bem(*c, 1, 35, 1, 100, 10, 100, "2026-01-10", "2", "1");
    Bem(*c, 1, 35, 2, 100, 10, 100, "2026-01-10", "2", "1");
    const Json principal{{"EMPRESA", 1}, {"REVENDA", 1}, {"BEM", 35}, {"AGREGADO", 0}, {"ESPECIE", 1}, {"LOCAL", 1}};
    // An aggregate's own edit changes nothing elsewhere.
    Json agregado = principal;
    agregado["AGREGADO"] = 1;
    Answer(*c, kAtivo, "GravaEspecieELocalNosAgregados", {Edicao(agregado, {{"LOCAL", 2}})});
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM = 35 and LOCAL = 2"), 0);
    // Neither changed.
    Answer(*c, kAtivo, "GravaEspecieELocalNosAgregados", {Edicao(principal, {{"DES_BEM", "OUTRO"}})});
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM = 35 and AGREGADO > 0 and ESPECIE = 2"), 2);

    Answer(*c, kAtivo, "GravaEspecieELocalNosAgregados", {Edicao(principal, {{"LOCAL", 2}})});
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM = 35 and AGREGADO > 0 and LOCAL = 2 and ESPECIE = 1"), 2);
    // The main row itself is the client's edit.
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM = 35 and AGREGADO = 0 and LOCAL = 1"), 1);

    Json mudado = principal;
    mudado["LOCAL"] = 2;
    Answer(*c, kAtivo, "GravaEspecieELocalNosAgregados", {Edicao(mudado, {{"ESPECIE", 2}})});
    EXPECT_EQ(Conta(*c, "AFX_BEM", "BEM = 35 and AGREGADO > 0 and LOCAL = 2 and ESPECIE = 2"), 2);
}

}  // namespace
