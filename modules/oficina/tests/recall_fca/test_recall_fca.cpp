// The FCA recall query against a local server playing the automaker: the
// FIAT (SOAP 1.2) and Jeep (SOAP 1.1) envelopes and headers, the transcoding
// request of known model codes, the campaign lists of the answer as rows of
// OFI_RECALL and OFI_RECALL_VEICULO (dates, fallbacks, a warning that keeps
// a recorded date), the request and answer logs and the failures.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pacote_teste.h"
#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/oficina_server.h"
#include "dms/server_interface.h"
#include "dms/testing/module_suite.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/dates.h"

namespace {

namespace fs = std::filesystem;
using dms::TdmOficinaServer;
using dms::client::Client;
using dms::client::ServerError;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;

// Calls VerificaRecallFCA on a session whose service address points at an HTTP server inside the
// test, then checks both ends: the requests that server received and the rows left in the recall
// tables. SetUp renews the session, the settings and the server's answer before each test. It does
// not empty the recall tables, so every test works with its own chassis and campaign numbers.
// Failures of the call reach the tests as ServerError.
constexpr const char* kOficina = "TdmOficinaServer";
// The envelope namespace tells the request kinds apart: SOAP 1.1 for the Jeep query and the
// transcoding request, SOAP 1.2 for the FIAT query by chassis.
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
// Description recorded for a campaign whose entry comes with an empty one, as I01 does below.
constexpr const char* kPadrao = "Para este Recall/Campanha, consultar os detalhes no SIGI ou Mopar Service Center";

// An answer of the service holding the lists given (already XML).
std::string Resposta(const std::string& listas) {
    // The lists are inserted as they are, without escaping, so the caller must pass well-formed
    // XML. With an empty text the answer is valid but holds no campaign.
    return std::string("<soap:Envelope xmlns:soap=\"") + kSoap12 +
           "\"><soap:Body><InfoTelaioFCAResponse xmlns=\"http://tempuri.org/\"><InfoTelaioFCAResult>" + listas +
           "</InfoTelaioFCAResult></InfoTelaioFCAResponse></soap:Body></soap:Envelope>";
}
// Builds an entry with the tag names of ElencoCampagne only; the complete and incomplete lists use
// NumCampagna and Descrizione, so the tests write those out. The date has the form 05-MAR-23, with
// Italian month names, and is empty for an undated entry.
std::string Elenco(const std::string& numero, const std::string& descricao, const std::string& data) {
    return "<Campagna><CampagnaNumero>" + numero + "</CampagnaNumero><CampagnaDescrizione>" + descricao +
           "</CampagnaDescrizione><CampagnaDataEsecuzione>" + data + "</CampagnaDataEsecuzione></Campagna>";
}

// The HTTP server is shared by all tests of the class, while the client session belongs to one
// test.
class RecallFcaTest : public dms::testing::ModuleSuite {
protected:
    // Starts every test as a FIAT branch with a complete FCA_PARAMETRO row. The row is written
    // each time because the server's port is known only at run time.
    void SetUp() override {
        c_ = Session({{"TdmGeralServer", Json::array({""})}, {kOficina}});
        c_->Call("TAplicacaoServer", "SetEmpresa", {1});
        c_->Call("TAplicacaoServer", "SetRevenda", {1});
        Marca("FIAT");
        // Blanks around the address and the client id are trimmed.
        Dml(fmt::format("update or insert into FCA_PARAMETRO (EMPRESA, REVENDA, URL_RECALL, CLIENT_ID) values (1, 1, "
                        "'  http://127.0.0.1:{}/recall  ', '  cli-123  ') matching (EMPRESA, REVENDA)",
                        http_.Porta()));
        // Without these rows no log folder is configured and the Jeep brand has no branch
        // settings. Tests that need them insert them, and deleting them here keeps one test's rows
        // from reaching the next.
        Dml("delete from FIA_PARAMETRO where EMPRESA = 1 and REVENDA = 1");
        Dml("delete from CHR_PARAMETROS where EMPRESA = 1 and REVENDA = 1");
        http_.Limpa();
        // A test that sets no answer of its own gets a successful one without campaigns.
        http_.Responde(200, Resposta(""));
    }
    // Can be called again in the middle of a test to change the brand of the same session. The
    // module is checked for null first, since the lambda uses it directly.
    void Marca(const std::string& marca) {
        auto* m = dms::oficina::teste::ModuloDaSessao<TdmOficinaServer>(c_->SessionId(), kOficina);
        ASSERT_NE(m, nullptr);
        InSession(c_->SessionId(), [&] { m->Aplicacao->SetMarca(marca); });
    }
    void Dml(const std::string& sql) { ASSERT_TRUE(RunDml(*c_, sql)); }
    // The second argument is the same in all calls, so differences between the tests come from the
    // chassis, the settings, the brand and the answer.
    bool Verifica(const std::string& chassi) {
        return c_->Call(kOficina, "VerificaRecallFCA", {chassi, "MODELO"}).result.get<bool>();
    }
    std::string Texto(const std::string& sql) { return SqlText(*c_, sql).get<std::string>(); }
    // "description|kind" of the campaign; empty when absent.
    std::string Campanha(const std::string& numero) {
        // Description and kind are joined in one text, so a single comparison checks both, as in
        // "Airbag|O".
        return Texto("select DES_RECALL || '|' || TIPO_CAMPANHA from OFI_RECALL where EMPRESA = 1 and CAMPANHA = '" +
                     numero + "'");
    }
    // "branch|date" of the chassis' campaign ("<null>" without date; "" when absent).
    std::string Veiculo(const std::string& chassi, const std::string& numero) {
        // The coalesce keeps two cases apart: a row without date reads "1|<null>", a missing row
        // reads "". The inner cast drops the time of day, and the outer one writes the date as
        // 2023-03-05.
        return Texto("select cast(REVENDA as varchar(5)) || '|' || coalesce(cast(cast(DATA as date) as varchar(10)), "
                     "'<null>') from OFI_RECALL_VEICULO where EMPRESA = 1 and CAMPANHA = '" +
                     numero + "' and CHASSI = '" + chassi + "'");
    }
    // Returns the whole log file, including what earlier tests wrote, so a search in it needs a
    // text that belongs to the test, such as its chassis.
    static std::string ServerLog() {
        std::ifstream in(Server().ServerInterface().Log().Path());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A fresh folder, with the file that asks for logs when marcada.
    static fs::path Pasta(const std::string& nome, bool marcada) {
        // Process id, name and clock count together keep the folder apart from those of other runs
        // and tests, so it starts out empty.
        const fs::path p = fs::temp_directory_path() /
                           fmt::format("recall_fca_{}_{}_{}", ::getpid(), nome,
                                       std::chrono::steady_clock::now().time_since_epoch().count());
        fs::create_directories(p);
        // Only the presence of this file matters, so it is left empty. The temporary stream closes
        // it at the end of the statement, before the server looks for it.
        if (marcada) std::ofstream(p / "RECALL_FCA_LOG.TXT") << "";
        return p;
    }
    // The log files of the folder, their texts in name order.
    static std::vector<std::string> Logs(const fs::path& pasta) {
        std::vector<fs::path> arquivos;
        // The marker file is skipped, so the result holds just the logs. A directory is read in no
        // fixed order, hence the sort that follows.
        for (const auto& e : fs::directory_iterator(pasta))
            if (e.path().filename() != "RECALL_FCA_LOG.TXT") arquivos.push_back(e.path());
        std::sort(arquivos.begin(), arquivos.end());
        std::vector<std::string> textos;
        for (const auto& a : arquivos) {
            // The name checks are EXPECTs, so a misnamed file is reported and its text still
            // returned.
            EXPECT_EQ(a.filename().string().rfind("XML_", 0), 0u) << a;
            EXPECT_EQ(a.extension(), ".log") << a;
            std::ifstream in(a);
            textos.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return textos;
    }

    static ServidorHttpLocal http_;
    std::unique_ptr<Client> c_;
};

ServidorHttpLocal RecallFcaTest::http_;

// One answer carries every kind of list, and each entry has its own campaign number, so each
// recorded row can be traced to its list.
TEST_F(RecallFcaTest, FiatEnvelopeAndHeadersAndEveryListOfTheAnswerRecorded) {
    const std::string chassi = "9BD11111AB0000001";
    // E01 has no date, E02 has one, I01 has an empty description, C01 is complete with a repair
    // date, and the first warning names W55 after "Rapid Response Transmittal 22A".
    http_.Responde(
        200, Resposta("<ElencoCampagne>" + Elenco("E01", "Airbag", "") + Elenco("E02", "Freio", "05-MAR-23") +
                      "</ElencoCampagne><CampagneIncomplete><Campagna><NumCampagna>I01</NumCampagna><Descrizione>"
                      "</Descrizione></Campagna></CampagneIncomplete><CampagneComplete><Campagna><NumCampagna>C01"
                      "</NumCampagna><Descrizione>Cinto</Descrizione><DataRipar>17-DIC-22</DataRipar></Campagna>"
                      "</CampagneComplete><MessaggiAvviso><Messaggio>Rapid Response Transmittal 22A W55 ver "
                      "detalhes</Messaggio><Messaggio>Outro aviso qualquer</Messaggio></MessaggiAvviso>"));
    EXPECT_TRUE(Verifica(chassi));

    const auto pedidos = http_.Pedidos();
    // Stops the test here if nothing was sent, because the next line reads the first request.
    ASSERT_EQ(pedidos.size(), 1u);
    const auto& p = pedidos[0];
    EXPECT_EQ(p.metodo, "POST");
    EXPECT_EQ(p.caminho, "/recall");
    EXPECT_EQ(p.Cabecalho("Content-Type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(p.Cabecalho("Accept"), "text/xml");
    // The setting was stored as '  cli-123  ', so this also proves that the blanks are removed
    // before the header is built.
    EXPECT_EQ(p.Cabecalho("x-ibm-client-id"), "cli-123");
    EXPECT_EQ(p.autorizacao, "");
    // rfind with position 0 tests the start of the text: the FIAT body begins with the envelope
    // itself, without the XML declaration that the Jeep body has.
    EXPECT_EQ(p.corpo.rfind("<soap:Envelope ", 0), 0u) << p.corpo;
    EXPECT_NE(p.corpo.find(std::string("xmlns:soap=\"") + kSoap12 + "\""), std::string::npos);
    EXPECT_NE(p.corpo.find("<soap:Header/><soap:Body><InfoTelaioFCA><fcainput><vin>" + chassi +
                           "</vin><lingua>L</lingua></fcainput></InfoTelaioFCA></soap:Body></soap:Envelope>"),
              std::string::npos)
        << p.corpo;

    // Only the undated entry of the campaign list records the campaign.
    EXPECT_EQ(Campanha("E01"), "Airbag|O");
    // E02 has no row in OFI_RECALL, yet its chassis row is recorded with the date a few lines
    // below.
    EXPECT_EQ(Campanha("E02"), "");
    EXPECT_EQ(Campanha("I01"), std::string(kPadrao) + "|O");
    EXPECT_EQ(Campanha("C01"), "Cinto|O");
    // The description is built from the warning's words: "22A W55" is taken over into a fixed
    // sentence, and W55 alone becomes the campaign number.
    EXPECT_EQ(Campanha("W55"), "CAMPANHA 22A W55 DEVE SER REALIZADA.|O");
    EXPECT_EQ(Veiculo(chassi, "E01"), "1|<null>");
    EXPECT_EQ(Veiculo(chassi, "E02"), "1|2023-03-05");
    EXPECT_EQ(Veiculo(chassi, "I01"), "1|<null>");
    // 17-DIC-22 becomes 2022-12-17; DIC is the Italian December.
    EXPECT_EQ(Veiculo(chassi, "C01"), "1|2022-12-17");
    EXPECT_EQ(Veiculo(chassi, "W55"), "1|<null>");
}

TEST_F(RecallFcaTest, RowsAlreadyThereKeepTheirCampaignAndOnlyAWarningKeepsTheirDate) {
    const std::string chassi = "9BD22222AB0000002";
    // K01 exists with another description and kind 'M', so an overwrite by the answer's "Nova" and
    // 'O' would show.
    Dml("insert into OFI_RECALL (EMPRESA, CAMPANHA, DES_RECALL, TIPO_CAMPANHA) values (1, 'K01', 'Antiga', 'M')");
    // The rows belong to branch 2 while the session works in branch 1. The expected texts starting
    // with "2|" show that an existing row keeps its branch.
    for (const char* campanha : {"K01", "K02", "K03", "K04"})
        Dml(fmt::format("insert into OFI_RECALL_VEICULO (EMPRESA, CAMPANHA, CHASSI, REVENDA, DATA) values (1, '{}', "
                        "'{}', 2, '2024-01-10')",
                        campanha, chassi));
    // K01 comes undated, K02 dated, K03 as incomplete and K04 in a warning, which here is written
    // in capitals and must be recognised all the same.
    http_.Responde(200, Resposta("<ElencoCampagne>" + Elenco("K01", "Nova", "") + Elenco("K02", "x", "01-FEB-25") +
                                 "</ElencoCampagne><CampagneIncomplete><Campagna><NumCampagna>K03</NumCampagna>"
                                 "<Descrizione>y</Descrizione></Campagna></CampagneIncomplete><MessaggiAvviso>"
                                 "<Messaggio>RAPID RESPONSE TRANSMITTAL 22B K04 aviso</Messaggio></MessaggiAvviso>"));
    EXPECT_TRUE(Verifica(chassi));
    EXPECT_EQ(Campanha("K01"), "Antiga|M");
    // A dated entry, and an incomplete campaign, set the date (also to none);
    // the warning leaves the recorded date in place.
    EXPECT_EQ(Veiculo(chassi, "K01"), "2|<null>");
    EXPECT_EQ(Veiculo(chassi, "K02"), "2|2025-02-01");
    EXPECT_EQ(Veiculo(chassi, "K03"), "2|<null>");
    // K04 still has the date 2024-01-10 inserted above, although its warning carries none.
    EXPECT_EQ(Veiculo(chassi, "K04"), "2|2024-01-10");
}

TEST_F(RecallFcaTest, DatesOfTheAnswerWithTheirFallbacks) {
    struct Caso {
        const char* campanha;
        const char* data;
        const char* esperado;
        bool logada;
    };
    // Two-digit years fall in the 2000s, so 99 gives 2099 and 00 gives 2000. An unreadable day
    // becomes 1 (xx-MAG-23 is 2023-05-01) and an unreadable year becomes 2022 (10-GIU-ab is
    // 2022-06-10). Only these two fallbacks are expected in the log.
    const std::vector<Caso> casos{
        {"D01", "05-MAR-23", "2023-03-05", false},
        {"D02", "31-DIC-99", "2099-12-31", false},
        {"D03", "01-GEN-00", "2000-01-01", false},
        {"D04", "xx-MAG-23", "2023-05-01", true},
        {"D05", "10-GIU-ab", "2022-06-10", true},
    };
    const std::string chassi = "9BD33333AB0000003";
    std::string entradas;
    // All cases travel in one answer, so a fallback in D04 must not keep D05 from being recorded.
    for (const Caso& caso : casos) entradas += Elenco(caso.campanha, "d", caso.data);
    http_.Responde(200, Resposta("<ElencoCampagne>" + entradas + "</ElencoCampagne>"));
    EXPECT_TRUE(Verifica(chassi));
    const std::string log = ServerLog();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.campanha);
        EXPECT_EQ(Veiculo(chassi, caso.campanha), std::string("1|") + caso.esperado);
        // Chassis and date are each searched in the whole log, not in one line. As the cases share
        // the chassis, it is the date text that separates a logged case from an unlogged one.
        const bool naLinha = log.find(chassi) != std::string::npos && log.find(caso.data) != std::string::npos;
        EXPECT_EQ(naLinha, caso.logada) << log;
    }
}

// Unlike a bad day or year, a bad month has no fallback. Entries are recorded one after another,
// and the failure does not take back the earlier ones.
TEST_F(RecallFcaTest, AnUnknownMonthEndsTheCallKeepingWhatWasRecordedBefore) {
    const std::string chassi = "9BD44444AB0000004";
    // M02 with the month XYZ stands between two good entries: M01 shows what is kept, M03 that
    // nothing after the failure is handled.
    http_.Responde(200, Resposta("<ElencoCampagne>" + Elenco("M01", "a", "") + Elenco("M02", "b", "05-XYZ-23") +
                                 Elenco("M03", "c", "") + "</ElencoCampagne>"));
    EXPECT_THROW(Verifica(chassi), ServerError);
    EXPECT_EQ(Veiculo(chassi, "M01"), "1|<null>");
    EXPECT_EQ(Veiculo(chassi, "M02"), "");
    EXPECT_EQ(Campanha("M03"), "");
}

TEST_F(RecallFcaTest, KnownModelCodesOfAnUnknownFiatChassisGetTheTranscodingRequest) {
    struct Caso {
        const char* chassi;
        std::size_t pedidos;
        const char* recordada;
        const char* ignorada;
    };
    // Characters 4 to 6: "159" is a transcoded model, "999" is not.
    const std::vector<Caso> casos{{"9BD15906AB1234567", 2, "T2", "T1"}, {"9BD99906AB7654321", 1, "T1", "T2"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.chassi);
        // Forgets the requests of the previous case, so the count below belongs to this chassis
        // alone.
        http_.Limpa();
        // The first answer reports an unknown chassis but also lists T1; the second lists T2. The
        // recorded campaign therefore tells which answer was used: T2 after transcoding for model
        // 159, T1 when model 999 leads to no second request.
        http_.EnfileiraResposta(
            200, Resposta("<Errore>Telaio Inesistente</Errore><ElencoCampagne>" + Elenco("T1", "a", "") +
                          "</ElencoCampagne>"));
        http_.EnfileiraResposta(200, Resposta("<ElencoCampagne>" + Elenco("T2", "b", "") + "</ElencoCampagne>"));
        EXPECT_TRUE(Verifica(caso.chassi));
        const auto pedidos = http_.Pedidos();
        // Has to be an ASSERT, since the second request is read by index below.
        ASSERT_EQ(pedidos.size(), caso.pedidos);
        EXPECT_NE(Veiculo(caso.chassi, caso.recordada), "");
        EXPECT_EQ(Veiculo(caso.chassi, caso.ignorada), "");
        if (caso.pedidos == 2) {
            const auto& p = pedidos[1];
            EXPECT_EQ(p.Cabecalho("x-ibm-client-id"), "cli-123");
            EXPECT_EQ(p.Cabecalho("Content-Type"), "text/xml; charset=UTF-8");
            EXPECT_NE(p.corpo.find(std::string("xmlns:soap=\"") + kSoap11 + "\""), std::string::npos);
            // For 9BD15906AB1234567 the model is 159, characters 4 to 6, and the telaio is the
            // last seven digits, 1234567, with a zero in front to make eight.
            EXPECT_NE(p.corpo.find("<soap:Header/><soap:Body><InfoTelaioFCA><fcainput><modello>159</modello>"
                                   "<telaio>01234567</telaio><lingua>L</lingua></fcainput></InfoTelaioFCA>"),
                      std::string::npos)
                << p.corpo;
        }
    }
}

TEST_F(RecallFcaTest, ChryslerAndJeepNeedTheirBranchRowAndGetTheSoap11Envelope) {
    Marca("JEEP");
    const std::string chassi = "1C4HJXEG0MW000005";
    // No CHR_PARAMETROS row: no settings, nothing sent.
    EXPECT_TRUE(Verifica(chassi));
    // The call still returns true when the settings are missing, so only the empty request list
    // shows that nothing was sent.
    EXPECT_TRUE(http_.Pedidos().empty());

    // The row needs no more than company and branch; address and client id still come from
    // FCA_PARAMETRO, as the header check below shows.
    Dml("insert into CHR_PARAMETROS (EMPRESA, REVENDA) values (1, 1)");
    EXPECT_TRUE(Verifica(chassi));
    const auto pedidos = http_.Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    const std::string& corpo = pedidos[0].corpo;
    EXPECT_EQ(corpo.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope ", 0), 0u) << corpo;
    // Each part is searched on its own, so the order of the namespace attributes is left open.
    for (const std::string parte :
         {std::string("xmlns:soap=\"") + kSoap11 + "\"",
          std::string("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
          std::string("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""), std::string("<soap:Body><InfoTelaioCJD xmlns=\""),
          "<cjdinput><vin>" + chassi + "</vin></cjdinput></InfoTelaioCJD></soap:Body></soap:Envelope>"})
        EXPECT_NE(corpo.find(parte), std::string::npos) << parte << "\n" << corpo;
    EXPECT_EQ(pedidos[0].Cabecalho("x-ibm-client-id"), "cli-123");

    // Another brand posts an empty body.
    Marca("VW");
    // Removes the Jeep request from the server's list; otherwise the count below would be 2.
    http_.Limpa();
    EXPECT_TRUE(Verifica(chassi));
    ASSERT_EQ(http_.Pedidos().size(), 1u);
    EXPECT_EQ(http_.Pedidos()[0].corpo, "");
}

TEST_F(RecallFcaTest, LogsGoOnlyToFoldersThatAskAndTwoOfOneSecondAreBothKept) {
    // Two folders, of which only the first holds the marker file, show that each folder is judged
    // by itself.
    const fs::path marcada = Pasta("marcada", true);
    const fs::path livre = Pasta("livre", false);
    const std::string chassi = "9BD55555AB0000005";
    const std::string resposta = Resposta("<ElencoCampagne>" + Elenco("L01", "a", "") + "</ElencoCampagne>");
    http_.Responde(200, resposta);

    // DIR_SAIDA receives the request log and DIR_ENTRADA the answer log. The answer's folder has
    // no marker, so only the request is written.
    Dml(fmt::format("insert into FIA_PARAMETRO (EMPRESA, REVENDA, DIR_SAIDA, DIR_ENTRADA) values (1, 1, '{}', '{}')",
                    marcada.string(), livre.string()));
    EXPECT_TRUE(Verifica(chassi));
    // Kept for both halves of the test: the second call has the same chassis and settings and must
    // send the same body.
    const std::string pedido = http_.Pedidos().at(0).corpo;
    EXPECT_EQ(Logs(marcada), std::vector<std::string>{"REQUEST:\n" + pedido + "\n"});
    EXPECT_TRUE(Logs(livre).empty());

    // Request and answer into one folder where logs of this second and the
    // next ones stand already: nothing overwrites another log.
    const fs::path ambas = Pasta("ambas", true);
    const double agora = kdt::Now();
    // A day is 1.0 in these times, so s / 86400.0 adds s seconds. The four files take the names of
    // this second and the next three, which makes the call meet names already in use even if the
    // clock moves on.
    for (int s = 0; s < 4; ++s)
        std::ofstream(ambas / ("XML_" + kdt::FormatDateTime("yyyy_mm_dd_hh_nn_ss", agora + s / 86400.0) + ".log"))
            << "anterior\n";
    // Both settings name the same folder, so request and answer logs of one call also compete for
    // a name.
    Dml(fmt::format("update FIA_PARAMETRO set DIR_SAIDA = '{0}', DIR_ENTRADA = '{0}' where EMPRESA = 1 and REVENDA = 1",
                    ambas.string()));
    EXPECT_TRUE(Verifica(chassi));
    std::vector<std::string> textos = Logs(ambas);
    // Sorts by content, because the file names depend on the clock. Capitals come before small
    // letters, which puts REQUEST and RESPONSE ahead of the four "anterior" texts; six entries in
    // all mean that none was overwritten.
    std::sort(textos.begin(), textos.end());
    EXPECT_EQ(textos, (std::vector<std::string>{"REQUEST:\n" + pedido + "\n", "RESPONSE:\n" + resposta + "\n",
                                                "anterior\n", "anterior\n", "anterior\n", "anterior\n"}));
    for (const auto& p : {marcada, livre, ambas}) fs::remove_all(p);
}

TEST_F(RecallFcaTest, BlankSettingsSendNothingAndFailuresRecordNothing) {
    const std::string chassi = "9BD66666AB0000006";
    // A client id of blanks only is trimmed to nothing and counts as not set; the call returns
    // true without sending a request.
    Dml("update FCA_PARAMETRO set CLIENT_ID = '   ' where EMPRESA = 1 and REVENDA = 1");
    EXPECT_TRUE(Verifica(chassi));
    EXPECT_TRUE(http_.Pedidos().empty());

    Dml("update FCA_PARAMETRO set CLIENT_ID = 'cli' where EMPRESA = 1 and REVENDA = 1");
    // The XML breaks off after the campaign number, with its elements still open, so the call must
    // fail before F01 is recorded.
    http_.Responde(200, "<ElencoCampagne><Campagna><CampagnaNumero>F01</CampagnaNumero>");
    EXPECT_THROW(Verifica(chassi), ServerError);
    // This answer is well formed and lists F01, so the status 500 alone has to make the call fail.
    http_.Responde(500, Resposta("<ElencoCampagne>" + Elenco("F01", "a", "") + "</ElencoCampagne>"));
    EXPECT_THROW(Verifica(chassi), ServerError);
    // Checked after both failures: neither the broken answer nor the one with the error status
    // left a row for F01.
    EXPECT_EQ(Veiculo(chassi, "F01"), "");
    EXPECT_EQ(Campanha("F01"), "");
}

}  // namespace
