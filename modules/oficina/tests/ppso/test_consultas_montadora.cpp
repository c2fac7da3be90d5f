// The automaker queries of the second workshop module as a desktop client
// meets them: the parts-and-service queries reach a local server playing the
// automaker, the recall query waits for the integrator's row, and the
// signature removal reaches a local DMS API without ever failing the call.
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/module_suite.h"
#include "suite_oficina2.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/base64.h"

namespace {

using dms::client::ServerError;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;
using dms::oficina::teste::kOf2;

// Checks the automaker queries through a client session while one local HTTP server, shared by the
// suite, plays the automaker. The suite setup starts that server, points the DMS_PPS_ variables at
// its port and seeds the tables; the setup before each test clears the recorded requests and
// restores a plain reply. The query tests compare what a call hands back with what the server
// received. The recall tests leave HTTP aside and work on INT_CHAMADA_RECALL, where a second
// session writes the answer while the first is blocked in its call.
ServidorHttpLocal* gPps = nullptr;

class ConsultasMontadoraTest : public dms::oficina::teste::SuiteOficina2 {
public:
    // The server has to exist before the URL can be built, since its port is read from the object.
    // The variables are set before the module suite starts, so that it starts with them in place.
    static void SetUpTestSuite() {
        gPps = new ServidorHttpLocal("<RespostaPPS/>");
        // The base ends in a slash and the operation name follows it: ConsultaPPS arrives at
        // /pps/ConsultaPPS, the path the chassis test compares.
        const std::string base = "http://127.0.0.1:" + std::to_string(gPps->Porta()) + "/pps/";
        ::setenv("DMS_PPS_URL", base.c_str(), 1);
        ::setenv("DMS_PPS_USUARIO", "DEALER01", 1);
        ::setenv("DMS_PPS_SENHA", "s3gredo", 1);
        ::setenv("DMS_PPS_CONNECT_TIMEOUT_MS", "500", 1);
        ::setenv("DMS_PPS_TIMEOUT_MS", "3000", 1);
        // These rows are inserted once for the suite, so a test that changes HON_PARAMETRO has to
        // put it back. The recall row carries a stale status besides the old key, which the
        // third-read test needs to show that an old answer is not taken for a new one.
        ModuleSuite::SetUpTestSuite([](const std::string& database) {
            RunStatements(database, {
                                        "insert into HON_PARAMETRO (EMPRESA, REVENDA, NUMERO_DN, USUARIO, "
                                        "CHAVE_ACESSO, NUM_OPCAO, TIPO_SERVICO_OSRECALL) values (1, 1, '1234', "
                                        "'HONDA1', 'CHAVE-NOVA', '2', '7')",
                                        // A chassis asked before, with an old key and option.
                                        "insert into INT_CHAMADA_RECALL (CHASSI, CHAVE_ACESSO, NUM_OPCAO, "
                                        "NUMERO_DN, STATUS_CONSISTENCIA) values ('93HGK5850KZ000001', "
                                        "'CHAVE-VELHA', '9', '0001', 'RESPOSTA ANTIGA')",
                                    });
        });
    }
    // Takes the module suite down while the local server still exists, then frees the server,
    // which the suite owns through the raw pointer.
    static void TearDownTestSuite() {
        ModuleSuite::TearDownTestSuite();
        delete gPps;
        gPps = nullptr;
    }

protected:
    // Tests compare the number of recorded requests exactly and some set a failing reply, so
    // neither may carry over from one test to the next.
    void SetUp() override {
        ModuleSuite::SetUp();
        gPps->Limpa();
        gPps->Responde(200, "<RespostaPPS/>");
    }
};

// --- parts-and-service queries -------------------------------------------------------------

TEST_F(ConsultasMontadoraTest, ChassisQueryPostsItsRequestWithTheCredentialsAndAnswersTheReply) {
    auto c = Oficina2();
    const std::string resposta = "<RespostaPPS><Item><Codigo>5U0807221</Codigo></Item></RespostaPPS>";
    gPps->Responde(200, resposta);
    // The chassis goes in lower case with blanks around it to show that it is normalised; the
    // empty second argument is the slot where the sent XML comes back. The flags differ, true then
    // false, so Amarok S and PrecoSiteVW N cannot be swapped unnoticed.
    const auto r = c->Call(kOf2, "ConsultaPPSChassi", {" 9bwzzz377vt004251 ", "", 10, 2, true, false});
    EXPECT_EQ(r.result.get<std::string>(), resposta);
    EXPECT_EQ(r.params[0].get<std::string>(), "9BWZZZ377VT004251");
    const std::string enviado = r.params[1].get<std::string>();
    const auto pedidos = gPps->Pedidos();
    // Must be an ASSERT: the lines below index the first request, which an empty list does not
    // have.
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].metodo, "POST");
    EXPECT_EQ(pedidos[0].caminho, "/pps/ConsultaPPS");
    EXPECT_EQ(pedidos[0].autorizacao, "Basic " + kdt::Base64Encode("DEALER01:s3gredo"));
    EXPECT_EQ(pedidos[0].corpo, enviado);
    for (const char* parte : {"<ConsultaPPS tipo=\"chassi\">", "<Chassi>9BWZZZ377VT004251</Chassi>",
                              "<Contato>10</Contato>", "<Solicitacao>2</Solicitacao>", "<Amarok>S</Amarok>",
                              "<PrecoSiteVW>N</PrecoSiteVW>"})
        EXPECT_NE(enviado.find(parte), std::string::npos) << parte << " in " << enviado;
    // The three arguments the module always passes as none are not sent.
    EXPECT_EQ(enviado.find("Opcao"), std::string::npos) << enviado;
}

TEST_F(ConsultasMontadoraTest, ParameterQuerySendsEveryArgumentEscaped) {
    auto c = Oficina2();
    // 05/03/2023 in days since 30/12/1899.
    const auto r = c->Call(kOf2, "ConsultaPPSParametros",
                           {"", "GOL & CIA <1.6>", "MS1", "EA111", "FLEX", "MANUAL", "HATCH", 44990.0, 2020, 2021,
                            2021, 2022, 10, 3, true, true});
    // The output slot is the first argument here, while the chassis query uses the second.
    const std::string enviado = r.params[0].get<std::string>();
    ASSERT_EQ(gPps->Pedidos().size(), 1u);
    EXPECT_EQ(gPps->Pedidos()[0].corpo, enviado);
    // The date checks out by hand: 44927 is 01/01/2023 and 63 days remain, 31 for January, 28 for
    // February and 4 more, giving 05/03/2023. Of the four years, 2020 and 2022 are looked for
    // because they occur once in the arguments, unlike 2021.
    for (const char* parte :
         {"<ConsultaPPS tipo=\"parametros\">", "<ModeloVeiculo>GOL &amp; CIA &lt;1.6&gt;</ModeloVeiculo>",
          "<Motor>EA111</Motor>", "<DataFabricacao>05/03/2023</DataFabricacao>",
          "<AnoFabricacaoInicial>2020</AnoFabricacaoInicial>", "<AnoModeloFinal>2022</AnoModeloFinal>",
          "<Economico>S</Economico>", "<PrecoSiteVW>S</PrecoSiteVW>"})
        EXPECT_NE(enviado.find(parte), std::string::npos) << parte << " in " << enviado;
}

TEST_F(ConsultasMontadoraTest, VersionCommunicationAndSystemInformation) {
    // The steps depend on one another: 7.1 is remembered as current and answers the second call,
    // then the forced call replaces it with 7.2, which the information text must show later.
    auto c = Oficina2();
    gPps->Responde("/pps/VersaoPPS", 200, "<VersaoPPS><Versao>7.1</Versao><Atualizada>S</Atualizada></VersaoPPS>");
    EXPECT_TRUE(c->Call(kOf2, "ConsultaVersaoPPS", {false}).result.get<bool>());
    // A current version is not asked again unless forced.
    EXPECT_TRUE(c->Call(kOf2, "ConsultaVersaoPPS", {false}).result.get<bool>());
    EXPECT_EQ(gPps->Pedidos().size(), 1u);
    gPps->Responde("/pps/VersaoPPS", 200, "<VersaoPPS><Versao>7.2</Versao><Atualizada>N</Atualizada></VersaoPPS>");
    EXPECT_FALSE(c->Call(kOf2, "ConsultaVersaoPPS", {true}).result.get<bool>());
    EXPECT_EQ(gPps->Pedidos().size(), 2u);

    // The last version reply said N, yet the check answers OK: it tells whether the service
    // replies, not whether the version is current.
    EXPECT_EQ(c->Call(kOf2, "TestaComunicacaoPPS").result.get<std::string>(), "OK");
    const std::string info = c->Call(kOf2, "InformacaoSistemaPPS").result.get<std::string>();
    EXPECT_NE(info.find("/pps"), std::string::npos) << info;
    EXPECT_NE(info.find("DEALER01"), std::string::npos) << info;
    EXPECT_NE(info.find("7.2"), std::string::npos) << info;
    EXPECT_EQ(info.find("s3gredo"), std::string::npos) << info;

    gPps->Responde("/pps/VersaoPPS", 503, "fora do ar");
    const std::string falha = c->Call(kOf2, "TestaComunicacaoPPS").result.get<std::string>();
    // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
    // detail after the colon open. The failure comes back as text, not as a ServerError.
    EXPECT_EQ(falha.rfind("Falha na comunicação com o serviço PPS: ", 0), 0u) << falha;
    // A query the service refuses is an error of the call.
    gPps->Responde(500, "erro");
    EXPECT_THROW(c->Call(kOf2, "ConsultaPPSChassi", {"9BW1", "", 1, 1, false, false}), ServerError);
}

TEST_F(ConsultasMontadoraTest, AnAnswerBecomesADataPacketWithItsFieldsInOrder) {
    auto c = Oficina2();
    const std::string xml =
        "<?xml version=\"1.0\"?><RespostaPPS><Status>OK</Status>"
        "<Item><Codigo>5U0807221</Codigo><Descricao>PARA-CHOQUE &amp; GRADE</Descricao><Valor>1250,40</Valor></Item>"
        "<Item><Codigo>06A115561B</Codigo><Tempo>0,5</Tempo></Item></RespostaPPS>";
    // Fields are gathered across the Item elements in order of first appearance: Codigo, Descricao
    // and Valor from the first, then Tempo from the second. Status sits outside Item and adds no
    // field.
    const Json pacote = Json::parse(c->Call(kOf2, "XMLToDataset", {xml}).result.get<std::string>());
    ASSERT_EQ(pacote["fields"].size(), 4u);
    const char* nomes[] = {"Codigo", "Descricao", "Valor", "Tempo"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pacote["fields"][i]["name"], nomes[i]);
        EXPECT_EQ(pacote["fields"][i]["type"], "string");
    }
    // The size follows the longest value: 5U0807221 has 9 characters, 06A115561B has 10.
    EXPECT_EQ(pacote["fields"][0]["size"], 10);
    ASSERT_EQ(pacote["rows"].size(), 2u);
    // Values stay text, so 1250,40 keeps its decimal comma, while the ampersand entity is decoded.
    // A field absent from an Item is null, not an empty string.
    EXPECT_EQ(pacote["rows"][0], Json::parse(R"(["5U0807221", "PARA-CHOQUE & GRADE", "1250,40", null])"));
    EXPECT_EQ(pacote["rows"][1], Json::parse(R"(["06A115561B", null, null, "0,5"])"));
    EXPECT_THROW(c->Call(kOf2, "XMLToDataset", {"<RespostaPPS><Item>"}), ServerError);
}

// --- recall wait ------------------------------------------------------------------------------

TEST_F(ConsultasMontadoraTest, RecallAnswersWithoutWaitingWhenThereIsNothingToAsk) {
    auto c = Oficina2();
    struct Caso {
        const char* chassi;
        const char* opcao;
        const char* esperado;
    };
    // A blank chassis gives 9999, the same result as a wait that runs out; option 0 gives 7, the
    // TIPO_SERVICO_OSRECALL seeded for the branch. The fourth argument goes in as x to prove that
    // it is cleared.
    for (const Caso& caso : {Caso{"   ", "1", "9999"}, Caso{"93HGK5850KZ000777", "0", "7"}}) {
        const auto r = c->Call(kOf2, "ConsultaRecall", {caso.chassi, caso.opcao, "", "x"});
        EXPECT_EQ(r.result.get<std::string>(), caso.esperado) << caso.chassi;
        EXPECT_EQ(r.params[3].get<std::string>(), "") << caso.chassi;
    }
    // Asking means having a row in this table, so a count of 0 shows that the call returned before
    // inserting one.
    EXPECT_EQ(Valor(*c, "select count(*) from INT_CHAMADA_RECALL where CHASSI = '93HGK5850KZ000777'"), "0");
    // Incomplete parameters: no request either.
    for (const char* sql : {"update HON_PARAMETRO set NUM_OPCAO = '' where EMPRESA = 1 and REVENDA = 1",
                            "update HON_PARAMETRO set NUM_OPCAO = '2', NUMERO_DN = null where EMPRESA = 1"}) {
        // The second update restores the option before removing the dealer number, so each pass
        // lacks one parameter and not two.
        ASSERT_TRUE(RunDml(*c, sql));
        EXPECT_EQ(c->Call(kOf2, "ConsultaRecall", {"93HGK5850KZ000777", "1", "", ""}).result.get<std::string>(),
                  "9999");
    }
    EXPECT_EQ(Valor(*c, "select count(*) from INT_CHAMADA_RECALL where CHASSI = '93HGK5850KZ000777'"), "0");
    // The seed is not repeated between tests, and the give-up test expects dealer 1234 in the row
    // it causes.
    ASSERT_TRUE(RunDml(*c, "update HON_PARAMETRO set NUMERO_DN = '1234' where EMPRESA = 1"));
}

TEST_F(ConsultasMontadoraTest, RecallIsAnsweredByTheIntegratorRowAtTheThirdRead) {
    auto c = Oficina2();
    // The first client is busy until ConsultaRecall returns, so the integrator's update needs a
    // session of its own.
    auto integrador = Session();
    const std::string chassi = "93HGK5850KZ000001";
    // A deferred launch would not start the call until get, after the update, hence launch::async.
    // The lambda borrows c and chassi; consulta is declared after both, so its destructor, which
    // waits for the call, runs first even when an assertion leaves the test early.
    auto consulta = std::async(std::launch::async, [&] {
        return c->Call(kOf2, "ConsultaRecall", {chassi, "1", "", ""});
    });
    // Between the second read (about 1 s) and the third (about 2 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // By now the call must have cleared the seeded RESPOSTA ANTIGA, or one of the first two reads
    // would have returned it. An update sent before that clearing could be lost.
    ASSERT_TRUE(RunDml(*integrador, "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'RECALL 23V-001' "
                                    "where CHASSI = '" + chassi + "'"));
    const auto r = consulta.get();
    EXPECT_EQ(r.result.get<std::string>(), "RECALL 23V-001");
    // The countdown comes back with the answer: two waits after 20 it stands at 18, and it reaches
    // 0 when the wait runs out.
    EXPECT_EQ(r.params[3].get<std::string>(), "18 seg");
    // The row asked before got the new key; its option and dealer stay.
    EXPECT_EQ(Valor(*c, "select CHAVE_ACESSO || '/' || NUM_OPCAO || '/' || NUMERO_DN from INT_CHAMADA_RECALL "
                        "where CHASSI = '" + chassi + "'"),
              "CHAVE-NOVA/9/0001");
}

TEST_F(ConsultasMontadoraTest, RecallWithoutAnAnswerGivesUpAfterTwentyReads) {
    auto c = Oficina2();
    auto integrador = Session();
    // This chassis is not in the seed, so the call has to insert a row, where the previous test
    // had one updated.
    const std::string chassi = "93HGK5850KZ000002";
    const auto inicio = std::chrono::steady_clock::now();
    auto consulta = std::async(std::launch::async, [&] {
        return c->Call(kOf2, "ConsultaRecall", {chassi, "1", "", ""});
    });
    // A status of blanks is no answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(RunDml(*integrador, "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = '   ' where CHASSI = '" +
                                        chassi + "'"));
    const auto r = consulta.get();
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_EQ(r.result.get<std::string>(), "9999");
    EXPECT_EQ(r.params[3].get<std::string>(), "0 seg");
    // Twenty reads have nineteen waits of about a second between them, and the cast drops the
    // fraction, so 19 is the lower bound. No upper bound is set that a slow machine could break.
    EXPECT_GE(segundos, 19);
    // In an inserted row the key, option and dealer all come from HON_PARAMETRO.
    EXPECT_EQ(Valor(*c, "select CHAVE_ACESSO || '/' || NUM_OPCAO || '/' || NUMERO_DN from INT_CHAMADA_RECALL "
                        "where CHASSI = '" + chassi + "'"),
              "CHAVE-NOVA/2/1234");
}

}  // namespace
