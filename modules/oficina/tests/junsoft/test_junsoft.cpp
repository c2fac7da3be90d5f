// Cancelling an entry invoice of a branch linked to Junsoft: each of the
// invoice's queued movements gets a reversing exit movement and loses its
// link, and the reversing movements come back as the document for Junsoft.
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"

namespace {

using Json = nlohmann::ordered_json;

// Names the module both when the session is opened and in each Remove call, so the two can't drift
// apart.
constexpr const char* kOficina = "TdmOficinaServer";

// Builds one queued entry movement for company 1, branch 1. The invoice number goes into both
// DOCUMENTO and NUMERO_NOTA_FISCAL, and the sequence into both SEQUENCIA and ORDEM. Series '1',
// transaction 'E01' and counter 0 are fixed because Remove asks for exactly these. The quantity
// and value are pasted in as bare SQL numbers, so they need a decimal point, as in "320.50".
std::string Movimento(int sequencia, int item, const char* quantidade, const char* valor, int nota) {
    return "insert into JUN_MOVIMENTO_ESTOQUE (EMPRESA, REVENDA, SEQUENCIA, ID_MOVIMENTO_JUNSOFT, ITEM_ESTOQUE, "
           "TIPO_OPERACAO, QUANTIDADE, VAL_TOTAL_ITEM, DOCUMENTO, OBSERVACAO, STATUS_ENVIO_JUNSOFT, TIPO_MOVIMENTO, "
           "NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, CONTADOR, ORDEM) values (1, 1, " +
           std::to_string(sequencia) + ", 900, " + std::to_string(item) + ", 'E', " + quantidade + ", " + valor +
           ", " + std::to_string(nota) + ", 'ENTRADA', 'S', 'E', " + std::to_string(nota) + ", '1', 'E01', 0, " +
           std::to_string(sequencia) + ")";
}

class JunsoftTest : public dms::testing::ModuleSuite {
public:
    // GoogleTest runs this once, before the first test of the suite, so the tests divide the rows
    // by invoice: 5001 is cancelled whole, 5002 fails halfway, and 5009 must stay as it is.
    static void SetUpTestSuite() {
        // Item 990101 has brand 3 and group 12, which JUN_GRUPO_PECAS maps to '77'; item 990102
        // has group 40, which has no mapping. The counter starts at 100, so the first reversals
        // are 101 and 102. Only branch 1 gets a JUN_PARAMETRO row, and the empty-answer test
        // relies on branch 2 having none here.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(
                database,
                {
                    "insert into JUN_PARAMETRO (EMPRESA, REVENDA, CODIGO_EMPRESA_JUNSOFT, ID_MARCA_ITENS_JUNSOFT) "
                    "values (1, 1, 55, 9)",
                    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, "
                    "GRUPO, UNIDADE_MEDIDA) values (1, 990101, 'PF-1', 'PASTILHA DE FREIO', '3', 12, 'PC')",
                    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, CODIGO_ITEM_JUNSOFT) values "
                    "(1, 1, 990101, 4401)",
                    // An item of no Junsoft group.
                    "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, MARCA, "
                    "GRUPO, UNIDADE_MEDIDA) values (1, 990102, 'OL-1', 'OLEO 5W30', '3', 40, 'LT')",
                    "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, CODIGO_ITEM_JUNSOFT) values "
                    "(1, 1, 990102, 4402)",
                    "insert into JUN_GRUPO_PECAS (EMPRESA, REVENDA, SEQUENCIA, MARCA, GRUPO, CODIGO_GRUPO_JUNSOFT, "
                    "DES_GRUPO_JUNSOFT) values (1, 1, 1, 3, 12, '77', 'FREIOS')",
                    "insert into GER_NUMERADOR (EMPRESA, REVENDA, TABELA, NUMERADOR, ULTIMO) values (1, 1, "
                    "'JUN_MOVIMENTO_ESTOQUE', 'SEQUENCIA', 100)",
                    Movimento(10, 990101, "4", "320.50", 5001),
                    Movimento(11, 990102, "2.5", "99.90", 5001),
                    Movimento(12, 990101, "1", "80", 5009),
                    Movimento(20, 990101, "1", "80", 5002),
                    Movimento(21, 990102, "1", "40", 5002),
                    Movimento(22, 990101, "1", "80", 5002),
                    // Takes the number the second reversal of invoice 5002 draws.
                    Movimento(302, 990101, "1", "1", 7777),
                });
        });
    }

protected:
    // The company and branch set here match the seeded rows. Remove sends its own branch as well,
    // so a test can ask for branch 2 from a session that stands in branch 1.
    static std::unique_ptr<dms::client::Client> Oficina() {
        auto c = Session({{"TdmGeralServer", nlohmann::json::array({""})},
                          {"TdmFuncoesGeraisServer", nlohmann::json::array({""})},
                          {"TdmPecaServer"},
                          {kOficina}});
        c->Call("TAplicacaoServer", "SetEmpresa", {1});
        c->Call("TAplicacaoServer", "SetRevenda", {1});
        return c;
    }
    // The answer is a JSON string inside the call's result, so it is parsed a second time here.
    // Only the branch and the invoice number vary; the other arguments repeat what Movimento
    // writes.
    static Json Remove(dms::client::Client& c, int revenda, int nota) {
        const auto r = c.Call(kOficina, "RemoveVinculoNfEntradaJunsoft", {nullptr, 1, revenda, nota, "1", "E01", 0});
        return Json::parse(r.result.get<std::string>());
    }
    // Returns a string as it is and dumps everything else, so a number compares as its digits and
    // a null would show up as "null" instead of throwing.
    static std::string Valor(dms::client::Client& c, const std::string& sql) {
        const nlohmann::json v = SqlText(c, sql);
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
};

TEST_F(JunsoftTest, EachMovementIsReversedUnlinkedAndAnswered) {
    auto c = Oficina();
    Json doc = Remove(*c, 1, 5001);
    ASSERT_EQ(doc["itens"].size(), 2u) << doc.dump();
    // Needs milliseconds and a numeric offset, as in 2026-01-10T08:05:00.123-03:00; a time ending
    // in "Z" would not match.
    const std::regex data(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}[+-]\d{2}:\d{2})");
    for (auto& item : doc["itens"]) {
        EXPECT_TRUE(std::regex_match(item["data"].get<std::string>(), data)) << item["data"];
        // The time changes with each run, so once its form is checked it is overwritten in doc
        // itself, and the whole document can then be compared with a fixed text.
        item["data"] = "D";
    }
    // The group code joins brand and group: 3 and 12 give "3.12", 3 and 40 give "3.40". The second
    // is still sent although it has no mapping, with cdGrupoErp 0 and an empty description. The
    // movement code joins company, branch and the new sequence, so the first draw after 100 gives
    // "1.1.101".
    const Json esperado = Json::parse(R"({"erro":false,"mensagemErro":"","itens":[
      {"id":0,"cdEmpresa":55,"item":{"id":4401,"descricao":"PASTILHA DE FREIO",
         "grupo":{"cdGrupoErp":77,"descricao":"FREIOS","cdGrupoTessal":"3.12"},"idMarca":9,"unMedida":"PC",
         "cdItemTessal":990101},
       "data":"D","tpOperacao":"TIPOOPERACAO_SAIDA","qtd":4.0,"valor":320.5,"documento":5001,
       "observacao":"Cancelamento de NF 5001-1 no Vesk DMS.","cdMovtoEstoqueTessal":"1.1.101"},
      {"id":0,"cdEmpresa":55,"item":{"id":4402,"descricao":"OLEO 5W30",
         "grupo":{"cdGrupoErp":0,"descricao":"","cdGrupoTessal":"3.40"},"idMarca":9,"unMedida":"LT",
         "cdItemTessal":990102},
       "data":"D","tpOperacao":"TIPOOPERACAO_SAIDA","qtd":2.5,"valor":99.9,"documento":5001,
       "observacao":"Cancelamento de NF 5001-1 no Vesk DMS.","cdMovtoEstoqueTessal":"1.1.102"}]})");
    // Json is ordered_json here, whose objects compare as sequences, so this checks the order of
    // the keys as well as their values.
    EXPECT_EQ(doc, esperado) << doc.dump();

    // The reversing rows, then the unlinked ones; the other invoice's row stays linked.
    EXPECT_EQ(Valor(*c, "select list(SEQUENCIA || ':' || ID_MOVIMENTO_JUNSOFT || ':' || CODIGO_ITEM_JUNSOFT || ':' || "
                        "ITEM_ESTOQUE || ':' || TIPO_OPERACAO || ':' || cast(QUANTIDADE as numeric(15,2)) || ':' || "
                        "VAL_TOTAL_ITEM || ':' || STATUS_ENVIO_JUNSOFT || ':' || TIPO_MOVIMENTO || ':' || OBSERVACAO "
                        "|| ':' || coalesce(NUMERO_NOTA_FISCAL, 0), '|') from (select * from JUN_MOVIMENTO_ESTOQUE "
                        "where SEQUENCIA in (101, 102) and DTA_MOVIMENTO is not null and DTA_ENVIO_JUNSOFT is not "
                        "null order by SEQUENCIA)"),
              "101:0:4401:990101:S:4.00:320.50:N:E:Cancelamento de NF 5001-1 no Vesk DMS.:0|"
              "102:0:4402:990102:S:2.50:99.90:N:E:Cancelamento de NF 5001-1 no Vesk DMS.:0");
    // A row counts only if it meets every condition, so one link column left filled in either row
    // would give "1" instead of "2".
    EXPECT_EQ(Valor(*c, "select count(*) from JUN_MOVIMENTO_ESTOQUE where SEQUENCIA in (10, 11) and "
                        "NUMERO_NOTA_FISCAL is null and SERIE_NOTA_FISCAL is null and TIPO_TRANSACAO is null and "
                        "CONTADOR is null and ORDEM is null and OBSERVACAO = 'Cancelamento de NF 5001-1 no Vesk DMS.'"),
              "2");
    // Row 12 has the same item as row 10 but belongs to invoice 5009. Joining a null yields null
    // in SQL, so a lost invoice number could not pass for this text.
    EXPECT_EQ(Valor(*c, "select NUMERO_NOTA_FISCAL || OBSERVACAO from JUN_MOVIMENTO_ESTOQUE where SEQUENCIA = 12"),
              "5009ENTRADA");
}

// Having nothing to cancel is not an error: both cases answer erro false with an empty list and
// write no row.
TEST_F(JunsoftTest, NothingToReverseAnswersAnEmptyDocument) {
    auto c = Oficina();
    // Counted now instead of fixed in the code, because reversals made by other tests may already
    // have added rows.
    const std::string antes = Valor(*c, "select count(*) from JUN_MOVIMENTO_ESTOQUE");
    const Json vazio = Json::parse(R"({"erro":false,"mensagemErro":"","itens":[]})");
    EXPECT_EQ(Remove(*c, 1, 4242), vazio);  // no movements of that invoice
    EXPECT_EQ(Remove(*c, 2, 5001), vazio);  // a branch without Junsoft
    EXPECT_EQ(Valor(*c, "select count(*) from JUN_MOVIMENTO_ESTOQUE"), antes);
}

TEST_F(JunsoftTest, AFailedReversalStopsWithTheItemsDoneSoFar) {
    auto c = Oficina();
    // Moves the counter so that the reversals of 5002 draw 301, which is free, and then 302, which
    // the seeded row of invoice 7777 already holds. The second insert therefore fails.
    ASSERT_TRUE(RunDml(*c, "update GER_NUMERADOR set ULTIMO = 300 where TABELA = 'JUN_MOVIMENTO_ESTOQUE'"));
    const Json doc = Remove(*c, 1, 5002);
    EXPECT_TRUE(doc["erro"].get<bool>());
    // rfind with position 0 returns 0 only when the text starts with this prefix; whatever follows
    // the prefix is left unchecked.
    EXPECT_EQ(doc["mensagemErro"].get<std::string>().rfind(
                  "Erro ao inserir registro de Saida na Jun_Movimento_Estoque. ", 0),
              0u)
        << doc.dump();
    ASSERT_EQ(doc["itens"].size(), 1u);
    EXPECT_EQ(doc["itens"][0]["cdMovtoEstoqueTessal"], "1.1.301");
    // The first movement's reversal and unlink stay; the others are untouched.
    EXPECT_EQ(Valor(*c, "select count(*) from JUN_MOVIMENTO_ESTOQUE where SEQUENCIA = 301 and TIPO_OPERACAO = 'S'"),
              "1");
    // Row 20 lost its link and reads 0 through coalesce; without it the null would drop out of the
    // list. Row 21 keeps 5002 because its reversal failed, and row 22 because the work stopped
    // before it. The inner select fixes the order in which list joins the rows.
    EXPECT_EQ(Valor(*c, "select list(SEQUENCIA || '=' || coalesce(NUMERO_NOTA_FISCAL, 0), ',') from (select * from "
                        "JUN_MOVIMENTO_ESTOQUE where SEQUENCIA between 20 and 22 order by SEQUENCIA)"),
              "20=0,21=5002,22=5002");
}

}  // namespace
