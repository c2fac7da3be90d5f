// The event-log statement of the second workshop module: composed on the
// server with the descriptions it needs, run by the client on Firebird, and
// the signature removal it asks of the maker's DMS API.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "suite_oficina2.h"
#include "dms/testing/servidor_http_local.h"

namespace {

using dms::client::ServerError;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;
using dms::oficina::teste::kOf2;

// Checks the event-log statement by asking the server to compose it, running it as the client
// would and reading back the newest row of the attendance. Other tests look at the text itself,
// for quoting, column order and refused numbers, and at the sequence counted per contact. The last
// one points the session at a local HTTP server and watches which events request the signature
// removal while the statement is being composed. The tests use different contacts, 7001 to 7005,
// so the rows of one do not disturb another.
const std::string kTipoLongo1(66, 'A');  // with "801- " 71 characters
// With its prefix of 5 this makes 82 characters, past the cut at 68. Both accented letters fall
// before the cut, so a cut counted in UTF-8 bytes would end two letters early and fail the
// comparison.
const std::string kTipoLongo2 = "REVISÃO PROGRAMADA DE QUARENTA MIL QUILÔMETROS COM TROCA DE FLUIDOS E FILTROS";

class LogLancamentoTest : public dms::oficina::teste::SuiteOficina2 {
public:
    static void SetUpTestSuite() {
        // Number 801 is both a service type and a mechanic, so the event type has to choose the
        // table: R and C turn it into the long type text, M into JOAO DA SILVA. Item 990002 has a
        // null description for the case without one.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(database,
                          {
                              "insert into OFI_SOLICITACAO (EMPRESA, REVENDA, CONTATO, SOLICITACAO, NRO_SOLICITACAO, "
                              "DES_SOLICITACAO, SITUACAO) values (1, 1, 7001, 1, 1, 'TROCA D''OLEO', 1)",
                              "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, "
                              "DES_ITEM_ESTOQUE) values (1, 990001, 'FO-1', 'FILTRO DE OLEO')",
                              "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, "
                              "DES_ITEM_ESTOQUE) values (1, 990002, 'SEM-DESC', null)",
                              "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, DES_TIPO_SERVICO) "
                              "values (1, 1, 801, '" + kTipoLongo1 + "')",
                              "insert into OFI_TIPO_SERVICO (EMPRESA, REVENDA, TIPO_SERVICO, DES_TIPO_SERVICO) "
                              "values (1, 1, 802, '" + kTipoLongo2 + "')",
                              "insert into OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME) values (1, 1, 801, "
                              "'JOAO DA SILVA')",
                          });
        });
    }

protected:
    // The statement for the arguments (origin, contact, line, line
    // description, request, request description, old value, new value,
    // order, type).
    static std::string Sql(dms::client::Client& c, const std::vector<std::string>& a) {
        // The arguments travel as text, the numeric ones too, so it is the server that has to
        // refuse a contact or order that is no whole number. The result is just the statement; the
        // caller has to run it to store the event.
        Json p = Json::array();
        for (const auto& v : a) p.push_back(v);
        return c.Call(kOf2, "SQLLogLancamento", p).result.get<std::string>();
    }
    // A column of the attendance's newest row.
    static std::string Ultima(dms::client::Client& c, int contato, const std::string& coluna) {
        // The coalesce makes a null readable as <null>, distinct from a stored empty text. The
        // column is pasted into the SQL, so it may be an expression; a numeric column has to be
        // cast to varchar to stand beside the text.
        return Valor(c, "select coalesce(" + coluna + ", '<null>') from GER_LOG_LANCAMENTO where EMPRESA = 1 and "
                        "REVENDA = 1 and CONTATO = " + std::to_string(contato) +
                        " and SEQUENCIA = (select max(SEQUENCIA) from GER_LOG_LANCAMENTO where EMPRESA = 1 and "
                        "REVENDA = 1 and CONTATO = " + std::to_string(contato) + ")");
    }
};

TEST_F(LogLancamentoTest, EachEventStoresItsTextsAndValues) {
    auto c = Oficina2();
    struct Caso {
        std::vector<std::string> args;
        std::string alteracao, resumida, anterior, atual;
    };
    // The R event keeps 68 characters: the prefix of 5 and 63 of the 66 letters. The C event
    // stores the same text whole, at 71.
    const std::string cortado1 = ("801- " + kTipoLongo1).substr(0, 68);
    // Several cases pin down near twins. An M event without an old mechanic stores an empty text
    // for a service but a dash and a blank for a part. F leaves both values null, where other
    // events store empty texts. T from origin P has no wording, yet its statement still inserts a
    // row.
    const std::vector<Caso> casos{
        {{"S", "7001", "", "", "", "", "", "", "6101", "A"}, "ABERTURA DA O.S. <6101>.", "O.S. ABERTA", "", ""},
        // The part's description and the request's are looked up; the quote
        // of the request's description survives the statement.
        {{"P", "7001", "3", "990001", "1", "", "", "", "", "I"},
         "ADICIONADA PEÇA <3 - FILTRO DE OLEO FO-1> NA SOLICITAÇÃO <1 - TROCA D'OLEO>.", "INCLUSÃO DE PEÇA", "", ""},
        // An item without description logs no public code alone.
        {{"P", "7001", "4", "990002", "1", "DESC", "", "", "", "R"}, "REQUISIÇÃO DA PEÇA <4 - >.",
         "REQUISIÇÃO DE PEÇA", "", ""},
        {{"S", "7001", "2", "ALINHAMENTO", "1", "REVISAO", "801", "802", "", "R"},
         "ALTERADO O TIPO DE SERVIÇO DA SOLICITAÇÃO <1 - REVISAO>.", "ALTERAÇÃO DO TIPO DE SERVIÇO DA SOLICITAÇÃO",
         cortado1, "802- REVISÃO PROGRAMADA DE QUARENTA MIL QUILÔMETROS COM TROCA DE FLU"},
        {{"S", "7001", "2", "ALINHAMENTO", "1", "REVISAO", "801", "802", "", "C"},
         "ALTERADO O TIPO DE SERVIÇO DO SERVIÇO <2 - ALINHAMENTO> DA SOLICITAÇÃO <1 - REVISAO>.",
         "ALTERAÇÃO DO TIPO DE SERVIÇO DE SERVIÇO", "801- " + kTipoLongo1, "802- " + kTipoLongo2},
        {{"S", "7001", "2", "ALINHAMENTO", "1", "REVISAO", "", "801", "", "M"},
         "ALTERADO O MECÂNICO DO SERVIÇO <2 - ALINHAMENTO> DA SOLICITAÇÃO <1 - REVISAO>.",
         "ALTERAÇÃO DE MECÂNICO DE SERVIÇO", "", "801- JOAO DA SILVA"},
        {{"P", "7001", "5", "BUCHA", "1", "X", "", "801", "", "M"},
         "ALTERADO O MECÂNICO DA PEÇA <5 - BUCHA> DA SOLICITAÇÃO <1 - X>.", "ALTERAÇÃO DE MECÂNICO DE PEÇA", "- ",
         "801- JOAO DA SILVA"},
        {{"P", "7001", "6", "BUCHA", "1", "X", "", "", "", "F"},
         "PEÇA <6 - BUCHA> EXCLUÍDA DA SOLICITACAO <1 - X>.", "EXCLUSÃO DA PEÇA PELO CANCELAMENTO DO ORÇAMENTO",
         "<null>", "<null>"},
        {{"S", "7001", "7", "LAVAGEM", "1", "X", "", "6200", "", "O"}, "PEÇA <LAVAGEM> TRANSFERIDA PARA A O.S. <6200>.",
         "PEÇA <7> TRANSFERIDA PARA A O.S. <6200>.", "", "6200"},
        {{"P", "7001", "7", "LAVAGEM", "1", "X", "", "", "", "T"}, "", "", "", ""},
    };
    for (const Caso& caso : casos) {
        const std::string sql = Sql(*c, caso.args);
        // Must succeed before Ultima is called, which reads the row with the highest SEQUENCIA:
        // without the insert it would show the previous case's row.
        ASSERT_TRUE(RunDml(*c, sql)) << sql;
        EXPECT_EQ(Ultima(*c, 7001, "DES_ALTERACAO"), caso.alteracao) << sql;
        EXPECT_EQ(Ultima(*c, 7001, "DES_RESUMIDA"), caso.resumida) << sql;
        EXPECT_EQ(Ultima(*c, 7001, "VAL_ANTERIOR"), caso.anterior) << sql;
        EXPECT_EQ(Ultima(*c, 7001, "VAL_ATUAL"), caso.atual) << sql;
    }
}

TEST_F(LogLancamentoTest, TheStatementQuotesTextsAndKeepsTheColumnOrderOfItsShape) {
    auto c = Oficina2();
    // This shape has no value columns and puts NRO_OS before the date; the T shape below puts it
    // after the texts, followed by both values. An insert pairs columns and values by position, so
    // a change to one list has to be made in the other.
    const std::string exclusao = Sql(*c, {"S", "7002", "1", "PINO D'AGUA", "2", "X", "", "", "6101", "E"});
    EXPECT_NE(exclusao.find("(SEQUENCIA, EMPRESA, REVENDA, CONTATO, USUARIO, NRO_OS, DTA_ALTERACAO, DES_ALTERACAO, "
                            "DES_RESUMIDA) values ("),
              std::string::npos)
        << exclusao;
    // The doubled apostrophe keeps D'AGUA inside the literal; a single one would end it early.
    EXPECT_NE(exclusao.find("'SERVIÇO <1 - PINO D''AGUA> EXCLUÍDO DA SOLICITAÇÃO <2 - X>.'"), std::string::npos)
        << exclusao;
    // As a literal, the time is fixed when the statement is composed, not when the client runs it.
    EXPECT_NE(exclusao.find("TIMESTAMP '"), std::string::npos) << exclusao;
    EXPECT_EQ(exclusao.find("VAL_ANTERIOR"), std::string::npos) << exclusao;
    const std::string tempo = Sql(*c, {"S", "7002", "1", "X", "2", "Y", "1,0", "2,0", "6101", "T"});
    EXPECT_NE(tempo.find("DES_ALTERACAO, DES_RESUMIDA, NRO_OS, VAL_ANTERIOR, VAL_ATUAL) values"), std::string::npos)
        << tempo;
    // A contact or order that is not a whole number never reaches the text.
    EXPECT_THROW(Sql(*c, {"S", "1); delete from GER_LOG_LANCAMENTO; --", "", "", "", "", "", "", "", "A"}),
                 ServerError);
    // The contact is valid here, so the refusal comes from the order number alone.
    EXPECT_THROW(Sql(*c, {"S", "7002", "", "", "", "", "", "", "6101 or 1=1", "A"}), ServerError);
}

TEST_F(LogLancamentoTest, SequenceCountsPerAttendanceWhateverTheOrder) {
    auto c = Oficina2();
    // Contact 7003 counts 1, 2 and 3 although 7004 comes in between and starts at 1. Both have an
    // event for order 6101, which shows that the order plays no part in the count.
    const std::vector<std::pair<std::vector<std::string>, std::string>> eventos{
        {{"S", "7003", "", "", "", "", "", "", "6101", "A"}, "1"},
        {{"S", "7003", "", "", "", "", "", "", "6102", "A"}, "2"},
        {{"S", "7004", "", "", "", "", "", "", "6101", "A"}, "1"},
        {{"S", "7003", "1", "X", "", "", "", "", "", "X"}, "3"},
    };
    for (const auto& [args, sequencia] : eventos) {
        // Each statement is run before the next is composed, so the count can take in the earlier
        // rows.
        ASSERT_TRUE(RunDml(*c, Sql(*c, args)));
        EXPECT_EQ(Ultima(*c, std::stoi(args[1]), "cast(SEQUENCIA as varchar(10))"), sequencia);
    }
    // The last event of 7003 passed an empty order, which has to be stored as null and not as
    // zero.
    EXPECT_EQ(Ultima(*c, 7003, "cast(NRO_OS as varchar(10))"), "<null>");
}

TEST_F(LogLancamentoTest, LineChangesAskTheApiToDropTheSignatureAndNeverFail) {
    // Declared before the client, so it is destroyed after it and can answer for as long as the
    // session lives.
    ServidorHttpLocal api("{}");
    auto c = Oficina2();
    c->Call("TAplicacaoServer", "SetURL_API_VESK", {"http://127.0.0.1:" + std::to_string(api.Porta()) + "/api"});
    c->Call("TAplicacaoServer", "SetLoginUsuario", {"GERENTE"});
    c->Call("TAplicacaoServer", "SetsPbSenhaUsuario", {"segredo"});
    struct Caso {
        const char* origem;
        const char* tipo;
        bool pede;
    };
    // The decision depends on the event type: E and U from origin S and F and V from origin P send
    // a request, while A, M, R, the T of a part and an empty type do not.
    for (const Caso& caso : {Caso{"S", "E", true}, Caso{"S", "U", true}, Caso{"S", "A", false}, Caso{"S", "M", false},
                             Caso{"P", "F", true}, Caso{"P", "V", true}, Caso{"P", "T", false}, Caso{"P", "R", false},
                             Caso{"S", "", false}}) {
        // Drops the previous case's request, since the count below is compared with exactly one or
        // none.
        api.Limpa();
        // The returned statement is discarded on purpose: the request goes out during composing,
        // whether or not the insert is run afterwards.
        Sql(*c, {caso.origem, "7005", "1", "X", "1", "Y", "", "", "", caso.tipo});
        const auto pedidos = api.Pedidos();
        ASSERT_EQ(pedidos.size(), caso.pede ? 1u : 0u) << caso.origem << caso.tipo;
        if (!caso.pede) continue;
        EXPECT_EQ(pedidos[0].metodo, "POST");
        EXPECT_EQ(pedidos[0].caminho, "/api/Mobile/ExcluirAssinaturaAtendimento");
        // The contact went in as text and must arrive as a JSON number; company and branch are
        // those set on the session.
        EXPECT_EQ(pedidos[0].corpo, R"({"Empresa":1,"Revenda":1,"Contato":7005})");
    }
    // The API failing or missing does not fail the call.
    api.Responde(500, "falhou");
    EXPECT_NO_THROW(Sql(*c, {"S", "7005", "1", "X", "1", "Y", "", "", "", "E"}));
    // Port 1 serves as an address where nothing is expected to listen, so the connection itself
    // fails, a different failure from the 500 answered above.
    c->Call("TAplicacaoServer", "SetURL_API_VESK", {"http://127.0.0.1:1/api"});
    EXPECT_NO_THROW(Sql(*c, {"P", "7005", "1", "X", "1", "Y", "", "", "", "D"}));
}

}  // namespace
