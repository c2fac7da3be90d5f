// The client-facing NF-e operations over the wire: the service check, the
// query by key, the number-range voiding, the events, the correction letter
// and the cancellation, against the fake tax authority (normal state and
// contingency state) and a local fiscal gateway.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/cipher.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "nfe_sessao.h"
#include "nfe_suite.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using dms::testing::AutoridadeFiscalFalsa;
using dms::testing::kAplicacao;
using dms::testing::kFG;
using dms::testing::ServidorHttpLocal;

// Access keys of branch 1 (CNPJ 11222333000181): model, emission type.
const std::string kChave = "35250311222333000181550010000001231000001238";
// The digits that set it apart from kChave are the serial number and the emission type, the 35th
// digit: 6 here, 1 in kChave. That 6 is what sends a cancellation to the contingency state's
// authority instead of SP's.
const std::string kChaveContingencia = "35250311222333000181550010000001246000001247";
// Digits 21 and 22 hold the model: 65 here against 55 in kChave. With USA_NFCE = 'S' the tests
// expect such a key at the gateway, not at the authority.
const std::string kChaveNFCe = "35250311222333000181650010000001251000001250";
// Stands in the argument list of ConsultaNfe where the method takes a callback; the tests do not
// look at what is done with it.
const Json kCallback = {{"$callback", "cbPfMensagem"}};
// Sent by Cancela as the protocol of the emission. The cancellation tests compare against it to
// tell the protocol that was sent from the new one that the authority answers.
const std::string kProtocoloEmissao = "135259999999999";
const std::string kJustificativa = "Cancelamento por erro de digitacao";

// Reads in binary so that the bytes on disk compare one for one with the text returned over the
// wire. A file that cannot be opened gives an empty string, not an error, so some tests assert
// that the file exists first.
std::string Le(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// Each test gets two fake authorities, one behind SP's web-service row and one behind AN's, and
// two local HTTP servers, for the integration address and the gateway. A test scripts their
// answers, calls the module through the session, then checks three sides: the call's in/out
// parameters, the requests the servers recorded and the files left in the folder. Rows changed by
// a test after SetUp reach the session's parameters through another Carrega.
class OperacoesNfeTest : public dms::testing::NfeSuite {
protected:
    // The order matters: the base class opens the session and restores the demo settings, the rows
    // are then pointed at the local servers, and Carrega comes last so that the session loads the
    // addresses just written.
    void SetUp() override {
        NfeSuite::SetUp();
        // The process id and the test's name keep apart runs that share the temporary directory.
        // The folder is removed but not created here, so a test that finds a file in it also shows
        // that the server makes the folder when it has something to keep.
        pasta = fs::temp_directory_path() / ("dms-nfe-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(pasta);
        ApontaServicos("SP", autoridade);
        ApontaServicos("AN", contingencia);
        ConfiguraRevenda(1);
        Carrega(1, "NFe");
    }
    // The overload with an error code does not throw when the removal fails, so the base class
    // still gets to close the session.
    void TearDown() override {
        std::error_code erro;
        fs::remove_all(pasta, erro);
        NfeSuite::TearDown();
    }

    // Every homologation address of a web-service row at that authority.
    void ApontaServicos(const std::string& uf, AutoridadeFiscalFalsa& a) {
        // Just the HOM_ columns are written, which go with the NFE_AMBIENTE = 2 set by
        // RestauraDemo. Cancellation, event, correction letter and manifestation all get the same
        // path, so a test tells which column was used by the authority that received the request,
        // not by its path.
        Dml("update GER_NFE_WEBSERVICE set HOM_NFERECEPCAO = '" + a.Url("NFeAutorizacao4") +
            "', HOM_NFERETRECEPCAO = '" + a.Url("NFeRetAutorizacao4") + "', HOM_NFECANCELAMENTO = '" +
            a.Url("NFeRecepcaoEvento4") + "', HOM_NFEINUTILIZACAO = '" + a.Url("NFeInutilizacao4") +
            "', HOM_NFECONSULTAPROTOCOLO = '" + a.Url("NFeConsultaProtocolo4") + "', HOM_NFESTATUSSERVICO = '" +
            a.Url("NFeStatusServico4") + "', HOM_NFEEVENTO = '" + a.Url("NFeRecepcaoEvento4") +
            "', HOM_CARTA_CORRECAO = '" + a.Url("NFeRecepcaoEvento4") + "', HOM_MANIFESTO_DEST = '" +
            a.Url("NFeRecepcaoEvento4") + "' where WS_UF = '" + uf + "'");
    }
    // The test certificate, the integration and gateway addresses and the
    // folder of issued NF-e of a branch.
    void ConfiguraRevenda(int revenda) {
        // The password goes into the row enciphered by kdt::Cript, which relies on the cipher key
        // that SetUpTestSuite sets. Branches configured in the same test share one folder of
        // issued NF-e.
        Dml("update GER_REVENDA set PATH_CERTIFICADO = '" + dms::testing::Certificados().clientePfx +
            "', PASSWORD_CERTIFICADO = '" + kdt::Cript(dms::testing::CertificadosTeste::SenhaCliente()) +
            "', WS_INTEGRACAO_NFE = '" + Local(integracao) + "', NFCE_ENDERECO = '" + Local(gateway) +
            "', PASTA_NFE_EMITIDA = '" + pasta.string() +
            "' where EMPRESA = 1 and REVENDA = " + std::to_string(revenda));
    }
    // The trailing slash belongs to the base address: the tests then see requests at paths such as
    // /NFe/Consulta.
    static std::string Local(ServidorHttpLocal& s) { return "http://127.0.0.1:" + std::to_string(s.Porta()) + "/"; }

    // Keeps the order of arrival, so back() is the latest event. The list covers the whole test
    // and is not emptied between the cases of a loop, which is why the looping tests compare
    // counts before and after or look at the last entry.
    std::vector<AutoridadeFiscalFalsa::Pedido> Eventos(AutoridadeFiscalFalsa& a) {
        std::vector<AutoridadeFiscalFalsa::Pedido> eventos;
        for (auto& p : a.Pedidos())
            if (p.raiz == "envEvento") eventos.push_back(p);
        return eventos;
    }

    // CancelaNFe of a key; the call's final parameters.
    static Json Cancela(dms::client::Client& s, const std::string& chave, const std::string& protocoloCancel,
                        const std::string& tipoEvento = "") {
        // Positions the tests read back from the returned parameters: 8 the message, 9 the
        // cancellation protocol, 10 the status, 11 the processed document and 13 the DANFE. The
        // protocol at 9 is both sent and returned, so its starting value changes the outcome.
        return s
            .Call(kFG, "CancelaNFe",
                  {1, 1, chave, kProtocoloEmissao, kJustificativa, "", "4.00", 12.0, "", protocoloCancel, 0, "", 3, "",
                   tipoEvento, 1})
            .params;
    }
    // Uses the fixture's own session; the static form takes any session, as the two-branch test
    // needs inside its thread.
    Json Cancela(const std::string& chave, const std::string& protocoloCancel, const std::string& tipoEvento = "") {
        return Cancela(*c, chave, protocoloCancel, tipoEvento);
    }
    // EventoNFe; the result and the final parameters.
    dms::client::CallResult Evento(const std::string& tipo, const std::string& chave, const std::string& motivo) {
        // The third argument is the event's sequence number, seen as 01 in the kept file's name.
        // Answers come back at 8 (message), 9 (protocol), 10 (status), 11 (processed document) and
        // 12 (the event's XML).
        return c->Call(kFG, "EventoNFe", {1, 1, 1, tipo, chave, "", motivo, 5.0, "", "", 0, "", "", 3, "", ""});
    }

    // Answers for SP, the normal state of the demo branches.
    AutoridadeFiscalFalsa autoridade;
    // Answers for AN, the state RestauraDemo sets as NFE_UF_CONTINGENCIA.
    AutoridadeFiscalFalsa contingencia;
    // Needs no scripted answer: the service check calls it once before anything else, and being
    // reachable is enough for the check to go on.
    ServidorHttpLocal integracao;
    // Accepts by default; a test that needs a refusal or a fiscal status replaces the answer with
    // Responde.
    ServidorHttpLocal gateway{R"({"codigo":"0000","mensagem":"OK"})"};
    fs::path pasta;
};

TEST_F(OperacoesNfeTest, ServiceCheckWithoutEmissionAnswersTrueWithoutAStatusQuery) {
    // Parameters 2 and 3 are in/out. They go in with recognisable texts so that the expectations
    // below show them untouched, not merely empty. The fifth argument, false here, says that the
    // check is not for an emission.
    const auto r = c->Call(kFG, "VerificaServidoNFeKDT", {1, 1, "antes", "A0", false, "NFe"});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[2], "antes");
    EXPECT_EQ(r.params[3], "A0");
    EXPECT_TRUE(autoridade.Pedidos().empty());
    // The check still reaches out once, to the integration address, to find out whether there is a
    // connection.
    EXPECT_EQ(integracao.Pedidos().size(), 1u);
}

TEST_F(OperacoesNfeTest, ServiceCheckForAnEmissionAnswersTheAuthoritysStatus) {
    // Any status other than the usual "in service" one would do: the point is that it is passed
    // on, with its text, while the result stays true.
    autoridade.CodigoStatus("108");
    const auto r = c->Call(kFG, "VerificaServidoNFeKDT", {1, 1, "", "", true, "NFe"});
    EXPECT_EQ(r.result, true);  // the caller judges the status
    EXPECT_EQ(r.params[3], "108");
    EXPECT_EQ(r.params[2], "Codigo 108");
    ASSERT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(autoridade.Pedidos()[0].raiz, "consStatServ");
    // An empty erro means that the fake authority noted no error in the request it received.
    EXPECT_EQ(autoridade.Pedidos()[0].erro, "");
}

TEST_F(OperacoesNfeTest, ServiceCheckWithTheIntegrationAddressDownAnswers9909) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection fails at
    // once. The row changes after SetUp's Carrega and is not loaded again by the test, yet the
    // check has to meet the new address.
    Dml("update GER_REVENDA set WS_INTEGRACAO_NFE = 'http://127.0.0.1:1/' where EMPRESA = 1 and REVENDA = 1");
    // Without a connection both kinds of check end the same way: the emission one must not go on
    // to query the authority, as the empty request list below confirms.
    for (const bool emissao : {false, true}) {
        const auto r = c->Call(kFG, "VerificaServidoNFeKDT", {1, 1, "", "", emissao, "NFe"});
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[2], "Sem acesso a internet.");
        EXPECT_EQ(r.params[3], "9909");
    }
    EXPECT_TRUE(autoridade.Pedidos().empty());
}

TEST_F(OperacoesNfeTest, NFCeServiceCheckAsksTheGatewayWithTheDummyKey) {
    Dml("update GER_REVENDA set USA_NFCE = 'S' where EMPRESA = 1 and REVENDA = 1");
    // The description is compared as a prefix because the text for an unreachable gateway goes on
    // after the part that is fixed here.
    struct Caso {
        const char* nome;
        int http;
        std::string resposta;
        bool esperado;
        std::string status;
        std::string descricao;  // prefix
    };
    // Three layers can fail. HTTP 503 gives 9000; a codigo other than 0000 is returned as the
    // status itself (M9999); with codigo 0000 the cStat decides: 999 gives false and status 999.
    // In the passing case, cStat 100, the caller's own "antes" and "texto" come back unchanged.
    const std::vector<Caso> casos = {
        {"gateway error", 200, R"({"codigo":"M9999","mensagem":"Certificado vencido"})", false, "M9999",
         "Vesk QEX-e Retornou: [Certificado vencido]"},
        {"gateway unreachable", 503, "indisponivel", false, "9000", "Vesk QEX-e Retornou: [Erro ao executar módulo"},
        {"gateway answers", 200, R"({"codigo":"0000","mensagem":"OK","cStat":"100","xMotivo":"Autorizado"})", true,
         "antes", "texto"},
        {"authority's failure through the gateway", 200,
         R"({"codigo":"0000","mensagem":"OK","cStat":"999","xMotivo":"Falha"})", false, "999",
         "Vesk QEX-e Retornou: [Falha]"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Forgets the requests of the case before, so that the size of 1 asserted below counts
        // this case alone.
        gateway.Limpa();
        gateway.Responde(caso.http, caso.resposta);
        // Taken right beside the call because the dummy key carries the current year and month,
        // and the key expected below is built from this value.
        const std::string mes = kdt::FormatDateTime("yymm", kdt::Now());
        const auto r = c->Call(kFG, "VerificaServidoNFeKDT", {1, 1, "texto", "antes", true, "NFCe"});
        EXPECT_EQ(r.result, caso.esperado);
        EXPECT_EQ(r.params[3], caso.status);
        // rfind with position 0 can match just at the start, so a result of 0 means "begins with".
        EXPECT_EQ(r.params[2].get<std::string>().rfind(caso.descricao, 0), 0u) << r.params[2];
        ASSERT_EQ(gateway.Pedidos().size(), 1u);
        EXPECT_EQ(gateway.Pedidos()[0].caminho, "/NFe/Consulta");
        const Json corpo = Json::parse(gateway.Pedidos()[0].corpo);
        // 35 is the state code of São Paulo, the same two digits that open the access keys above.
        EXPECT_EQ(corpo["chave"], dms::nfe::ChaveFicticiaNFCe(35, mes, "11222333000181"));
        EXPECT_EQ(corpo["ambiente"], 2);
    }
    EXPECT_TRUE(autoridade.Pedidos().empty());
}

TEST_F(OperacoesNfeTest, QueryByKeyAnswersStatusProtocolAndProcessingTime) {
    // Scripts the authority's answer for this one key. The message then follows the status: 100
    // gives "Codigo 100".
    autoridade.Roteiro(kChave, {"100"});
    const auto r = c->Call(kFG, "ConsultaNfe", {kChave, "", "", "", "", kCallback, 0});
    EXPECT_EQ(r.params[1], "100");
    EXPECT_EQ(r.params[2], "Codigo 100");
    // The protocol's value is the fake authority's own, so the test checks its shape: 15
    // characters, all digits.
    EXPECT_EQ(r.params[3].get<std::string>().size(), 15u);
    EXPECT_TRUE(kdt::IsNumber(r.params[3].get<std::string>()));
    EXPECT_EQ(r.params[4], "04/03/2025 10:00:00");
    ASSERT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(autoridade.Pedidos()[0].raiz, "consSitNFe");
    EXPECT_EQ(autoridade.Pedidos()[0].erro, "");
}

TEST_F(OperacoesNfeTest, QueryOfAnNFCeKeyGoesToTheGatewayAsMD) {
    Dml("update GER_REVENDA set USA_NFCE = 'S' where EMPRESA = 1 and REVENDA = 1");
    // USA_NFCE changed after SetUp loaded the parameters, so they are loaded again before the
    // query.
    Carrega(1, "NFe");
    // The JSON is cut in two raw strings around the key. The first ends just after the opening
    // quote of "chave", the second begins with the closing quote.
    gateway.Responde(200, R"({"codigo":"0000","mensagem":"OK","cStat":"100","xMotivo":"Autorizado","chave":")" +
                              kChaveNFCe + R"(","protocolo":"135250000000077","dataHora":"2025-03-04T11:12:13"})");
    const auto r = c->Call(kFG, "ConsultaNfe", {kChaveNFCe, "", "", "", "", kCallback, 0});
    EXPECT_EQ(r.params[1], "100");
    EXPECT_EQ(r.params[3], "135250000000077");
    // The gateway's ISO time is turned into day/month/year: 2025-03-04T11:12:13 becomes 04/03/2025
    // 11:12:13.
    EXPECT_EQ(r.params[4], "04/03/2025 11:12:13");
    ASSERT_EQ(gateway.Pedidos().size(), 1u);
    EXPECT_EQ(gateway.Pedidos()[0].caminho, "/NFe/Consulta");
    EXPECT_TRUE(autoridade.Pedidos().empty());
}

TEST_F(OperacoesNfeTest, VoidingARangeAnswers102AndTheProcessedDocument) {
    const auto r =
        c->Call(kFG, "InutilizaNFE", {2025, 55, 1, "Numeracao pulada por falha do sistema", 1.0, 10.0, "", "", "", ""});
    EXPECT_EQ(r.result, true);
    // Positions filled by the call: 6 the status, 8 the authority's protocol, 9 the processed
    // document.
    EXPECT_EQ(r.params[6], "102");
    EXPECT_EQ(r.params[8].get<std::string>().size(), 15u);
    const std::string proc = r.params[9];
    // ErroEsquema answers an empty string when the document fits the schema, and the schema's
    // complaint otherwise.
    EXPECT_EQ(dms::testing::ErroEsquema("procInutNFe_v4.00.xsd", proc), "");
    // The limits travel as the reals 1.0 and 10.0 but must appear in the XML as plain integers.
    EXPECT_NE(proc.find("<nNFIni>1</nNFIni><nNFFin>10</nNFFin>"), std::string::npos) << proc;
    ASSERT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(autoridade.Pedidos()[0].erro, "");
}

TEST_F(OperacoesNfeTest, VoidingWithTheCallersSettingsUsesThemInsteadOfTheSession) {
    // A status other than the 102 of a successful voiding, so that the value read back at position
    // 15 can be traced to this authority's answer. The result is still true: an answer arrived,
    // and the caller judges it.
    autoridade.CodigoInutilizacao("241");
    // The session's voiding address is wrong; the call's own is right.
    c->Call(kAplicacao, "SetWsNfeInutilizacao", {"http://127.0.0.1:1/"});
    const auto r = c->Call(
        kFG, "InutilizaNFEServer",
        {2025, 55, 2, "Numeracao pulada por falha do sistema", 20.0, 21.0, 35, 2, autoridade.Url("NFeInutilizacao4"),
         "1", Local(integracao), "11222333000262", "", dms::testing::Certificados().clientePfx,
         dms::testing::CertificadosTeste::SenhaCliente(), "", "", "", ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[15], "241");
    ASSERT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(autoridade.Pedidos()[0].erro, "");
    // The session belongs to branch 1, whose CNPJ ends in 000181. Finding the one ending in 000262
    // shows that the call's argument was used for the document and not the session's value.
    EXPECT_NE(autoridade.Pedidos()[0].documento.find("<CNPJ>11222333000262</CNPJ>"), std::string::npos);
}

// An empty HOM_MANIFESTO_DEST falls back to the event address. In this fixture that address is
// SP's authority, so the test points the manifest column at the other one to tell the two routes
// apart.
TEST_F(OperacoesNfeTest, ManifestationGoesToTheEventAddressWhenTheBranchHasNoManifestAddress) {
    struct Caso {
        const char* nome;
        const char* manifesto;  // HOM_MANIFESTO_DEST of the state's row
        bool normal;            // the event reaches the normal state's authority
    };
    const std::vector<Caso> casos = {{"no manifest address", "", true}, {"manifest address", "contingencia", false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // The table holds a marker instead of the address because the authority's URL is known
        // just at run time. The std::string makes this a comparison of contents, not of pointers.
        const std::string manifesto = std::string(caso.manifesto) == "contingencia"
                                          ? contingencia.Url("NFeRecepcaoEvento4")
                                          : std::string(caso.manifesto);
        Dml("update GER_NFE_WEBSERVICE set HOM_MANIFESTO_DEST = '" + manifesto + "' where WS_UF = 'SP'");
        // The manifest address is a session parameter, so the changed row has no effect until it
        // is loaded again.
        Carrega(1, "NFe");
        // Both authorities keep the events of earlier cases, so each case is judged by the
        // difference.
        const std::size_t antesNormal = Eventos(autoridade).size(), antesOutra = Eventos(contingencia).size();
        const auto r = Evento("210210", kChave, "");
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(Eventos(autoridade).size() - antesNormal, caso.normal ? 1u : 0u);
        EXPECT_EQ(Eventos(contingencia).size() - antesOutra, caso.normal ? 0u : 1u);
    }
    for (auto& p : Eventos(autoridade)) EXPECT_EQ(p.erro, "");
}

TEST_F(OperacoesNfeTest, AnEventIsKeptOnlyWhenAnsweredWithItsSavingStatus) {
    struct Caso {
        std::string codigo;
        bool resultado;
        int status;
        bool arquivo;
    };
    // Acceptance and keeping are separate decisions. 135 is accepted and kept; 573 is accepted,
    // with protocol and document returned, but not written to the folder; 999 is refused and
    // returns neither.
    const std::vector<Caso> casos = {{"135", true, 135, true}, {"573", true, 573, false}, {"999", false, 999, false}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.codigo);
        // Without this the file written for 135 would still be there and make the 573 and 999
        // cases look as if they had kept theirs.
        fs::remove_all(pasta);
        autoridade.Roteiro(kChave, {caso.codigo});
        const auto r = Evento("210200", kChave, "");
        EXPECT_EQ(r.result, caso.resultado);
        EXPECT_EQ(r.params[10], caso.status);
        EXPECT_EQ(r.params[8], "Codigo " + caso.codigo);
        // The name is the key, the event's sequence number in two digits and a suffix: "-eve" for
        // events, "-cce" for correction letters.
        EXPECT_EQ(fs::exists(pasta / (kChave + "01-eve.xml")), caso.arquivo);
        if (caso.resultado) {
            EXPECT_EQ(r.params[9].get<std::string>().size(), 15u);  // the event's protocol
            EXPECT_NE(r.params[12].get<std::string>().find("<tpEvento>210200</tpEvento>"), std::string::npos);
        } else {
            EXPECT_EQ(r.params[9], "");
            EXPECT_EQ(r.params[11], "");
        }
        // The kept file and the document handed to the caller must be the same bytes.
        if (caso.arquivo) EXPECT_EQ(Le(pasta / (kChave + "01-eve.xml")), r.params[11].get<std::string>());
    }
}

TEST_F(OperacoesNfeTest, CorrectionLetterAnswered135IsKeptAsCce) {
    autoridade.Roteiro(kChave, {"135"});
    const auto r =
        c->Call(kFG, "CartaCorrecaoNFe",
                {1, 1, 1, kChave, "  Correcao do endereco do destinatario  ", 9.0, "", "", 0, "", "", 3, ""});
    EXPECT_EQ(r.result, true);
    // This method has fewer leading arguments than EventoNFe, so the status is at 8, not 10, and
    // the processed document at 9.
    EXPECT_EQ(r.params[8], 135);
    const fs::path arquivo = pasta / (kChave + "01-cce.xml");
    ASSERT_TRUE(fs::exists(arquivo));
    EXPECT_EQ(Le(arquivo), r.params[9].get<std::string>());
    const auto eventos = Eventos(autoridade);
    ASSERT_EQ(eventos.size(), 1u);
    EXPECT_EQ(eventos[0].erro, "");
    EXPECT_NE(eventos[0].documento.find("<xCorrecao>Correcao do endereco do destinatario</xCorrecao>"),
              std::string::npos);
    EXPECT_NE(eventos[0].documento.find("<CNPJ>11222333000181</CNPJ>"), std::string::npos);
}

TEST_F(OperacoesNfeTest, TheOtherEventsAreKeptWhenAnswered128) {
    // The form in which a date parameter travels in the JSON of a call.
    const Json data = {{"$datetime", "2025-03-04T00:00:00.000"}};
    struct Caso {
        const char* tipo;
        // The arguments placed before the status move it. EventoProrrogSuspICMS takes one more
        // than EventoAtorInteressado, which gives 11 instead of 10; EventoCBSIBS takes two more,
        // which gives 12.
        int indiceStatus;  // of pStatus in the call's parameters
        // Held as a function so that the call happens inside the loop, after the folder is emptied
        // and the status scripted, and can be repeated for both codes.
        std::function<dms::client::CallResult()> chama;
    };
    const std::vector<Caso> casos = {
        {"110150", 10,
         [&] {
             return c->Call(
                 kFG, "EventoAtorInteressado",
                 {1, 1, 1, "110150", kChave, "", "", 3.0, "", "", 0, "", "", 3, "", "", "98765432000198", "1"});
         }},
        // clang-format off
        {"112110", 12,
         [&] {
             // This event is given its service address as an argument, so the test passes SP's
             // authority directly.
             return c->Call(kFG, "EventoCBSIBS",
                            {1, 1, 1, "112110", kChave, "1", autoridade.Url("NFeRecepcaoEvento4"), "  quitacao  ",
                             "135250000000321", 3.0, "", "", 0, "", "", 3, "", "", "UN", 1.5, 2.5, 1.0, 0.0, 0.0, data,
                             100.0, 0.0, 0.0, 1});
         }},
        {"110750", 10,
         [&] {
             return c->Call(kFG, "EventoECONF",
                            {1, 1, 1, "110750", kChave, "", "", 3.0, "", "", 0, "", "", 3, "", "", "03", "0",
                             "98765432000198", "SP", "12345678000195", "01", "AUT123", "11222333000181", "SP", 150.0,
                             data});
         }},
        // clang-format on
        {"111500", 11,
         [&] {
             return c->Call(kFG, "EventoProrrogSuspICMS",
                            {1, 1, 1, "111500", kChave, "", "  Pedido de Prorrogacao  ", "135250000000321", 3.0, "", "",
                             0, "", "", 3, "", ""});
         }},
    };
    for (const Caso& caso : casos) {
        // The saving status differs from that of EventoNFe and the correction letter: here 128 is
        // kept, while 135 still gives true but leaves no file.
        for (const std::string codigo : {"128", "135"}) {
            SCOPED_TRACE(std::string(caso.tipo) + " " + codigo);
            fs::remove_all(pasta);
            autoridade.Roteiro(kChave, {codigo});
            const auto r = caso.chama();
            EXPECT_EQ(r.result, true);
            EXPECT_EQ(r.params[caso.indiceStatus], std::stoi(codigo));
            EXPECT_EQ(fs::exists(pasta / (kChave + "01-eve.xml")), codigo == "128");
            const auto eventos = Eventos(autoridade);
            ASSERT_FALSE(eventos.empty());
            // The authority has by now the events of all the cases run so far; the last one
            // belongs to this case.
            EXPECT_NE(eventos.back().documento.find(std::string("<tpEvento>") + caso.tipo + "</tpEvento>"),
                      std::string::npos);
            EXPECT_EQ(eventos.back().erro, "");
        }
    }
}

TEST_F(OperacoesNfeTest, TheKeptDocumentIsTheUtf8TextAndStaysInTheFolder) {
    // NF-e through the maker's gateway: the processed document is the
    // gateway's own text.
    Dml("update GER_EMPRESA set TIPOINT_NFE = 'M' where EMPRESA = 1");
    // With this integration type the requests go to the integration address, so that address is
    // now the gateway instead of the plain server set by ConfiguraRevenda.
    Dml("update GER_REVENDA set WS_INTEGRACAO_NFE = '" + Local(gateway) + "' where EMPRESA = 1 and REVENDA = 1");
    Carrega(1, "NFe");
    // The accented letters take two bytes each in UTF-8. Comparing the file's bytes with this text
    // would show a conversion to another encoding on the way to the disk.
    const std::string processado =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><procEventoNFe><xCorrecao>Razão social: Ação Veículos "
        "Ltda</xCorrecao><nProt>135250000000888</nProt></procEventoNFe>";
    gateway.Responde(200, Json{{"codigo", "0000"},
                               {"mensagem", "OK"},
                               {"cStat", "135"},
                               {"xMotivo", "Evento registrado"},
                               {"xml", processado}}
                              .dump());
    struct Caso {
        std::string chave;
        fs::path arquivo;
    };
    // The second and third keys would lead out of the folder if joined to it unchecked. "../fora"
    // climbs to its parent, and "/tmp/fora", being absolute, replaces the folder altogether when
    // joined as a path. The expected paths are where such files would land.
    const std::vector<Caso> casos = {{kChave, pasta / (kChave + "01-cce.xml")},
                                     {"../fora", pasta.parent_path() / "fora01-cce.xml"},
                                     {"/tmp/fora", fs::path("/tmp/fora01-cce.xml")}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.chave);
        const auto r =
            c->Call(kFG, "CartaCorrecaoNFe", {1, 1, 1, caso.chave, "Razão social", 9.0, "", "", 0, "", "", 3, ""});
        // The event itself succeeds in all three cases; a key that leads out of the folder costs
        // just the kept file.
        EXPECT_EQ(r.params[8], 135);
        // The gateway's requests are not cleared between cases, hence the last one.
        EXPECT_EQ(gateway.Pedidos().back().caminho, "/NFe/CartaCorrecaoXML");
        if (caso.chave == kChave) {
            ASSERT_TRUE(fs::exists(caso.arquivo));
            EXPECT_EQ(Le(caso.arquivo), processado);
        } else {
            EXPECT_FALSE(fs::exists(caso.arquivo));
        }
    }
}

TEST_F(OperacoesNfeTest, NFCeAndSatKeysReachTheGatewayByTheMethodsRoute) {
    Dml("update GER_REVENDA set USA_NFCE = 'S' where EMPRESA = 1 and REVENDA = 1");
    Carrega(1, "NFe");
    // Like kChave but with model 59 in digits 21 and 22; the next one has model 57.
    const std::string cfe = "35250311222333000181590010000001261000001269";
    const std::string modelo57 = "35250311222333000181570010000001271000001270";
    // The gateway refuses: its code is no number.
    gateway.Responde(200, R"({"codigo":"M1234","mensagem":"Recusado"})");
    struct Caso {
        const char* nome;
        std::string metodo;
        std::string chave;
        bool gateway;
    };
    // The same model can go different ways by method. A CF-e key (59) reaches the gateway for a
    // correction letter and for EventoNFe, but the authority for the interested party. An NFC-e
    // key (65) reaches the gateway in both methods tried here, and model 57 goes to the authority
    // in both of its cases.
    const std::vector<Caso> casos = {
        {"correction letter of an NFC-e (route B)", "CartaCorrecaoNFe", kChaveNFCe, true},
        {"correction letter of a CF-e (route B)", "CartaCorrecaoNFe", cfe, true},
        {"correction letter of another model keeps the service type (route B)", "CartaCorrecaoNFe", modelo57, false},
        {"correction letter of an NF-e", "CartaCorrecaoNFe", kChave, false},
        {"interested party of an NFC-e (route C)", "EventoAtorInteressado", kChaveNFCe, true},
        {"interested party of a CF-e (route C)", "EventoAtorInteressado", cfe, false},
        {"event of a CF-e (route A)", "EventoNFe", cfe, true},
        {"event of another model (route A)", "EventoNFe", modelo57, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        gateway.Limpa();
        // The gateway's list is cleared for each case, so its size is checked directly; the
        // authority's grows, so a count is taken before the call.
        const std::size_t antes = Eventos(autoridade).size();
        Json params;
        // Right for EventoAtorInteressado and EventoNFe; the correction letter overrides it with
        // 8.
        int indiceStatus = 10;
        if (caso.metodo == "CartaCorrecaoNFe") {
            params = {1, 1, 1, caso.chave, "Correcao do endereco do destinatario", 9.0, "", "", 0, "", "", 3, ""};
            indiceStatus = 8;
        } else if (caso.metodo == "EventoAtorInteressado") {
            params = {1, 1, 1, "110150", caso.chave, "", "", 3.0, "", "", 0, "", "", 3, "", "", "98765432000198", "1"};
        } else {
            params = {1, 1, 1, "210200", caso.chave, "", "", 5.0, "", "", 0, "", "", 3, "", ""};
        }
        const auto r = c->Call(kFG, caso.metodo, params);
        EXPECT_EQ(gateway.Pedidos().size(), caso.gateway ? 1u : 0u);
        EXPECT_EQ(Eventos(autoridade).size() - antes, caso.gateway ? 0u : 1u);
        if (caso.gateway) {
            EXPECT_EQ(r.result, true);
            // M1234 cannot be turned into a number, so the integer status becomes 99. The
            // gateway's message is two positions before the status in each of the three methods: 6
            // for the letter, 8 for the others.
            EXPECT_EQ(r.params[indiceStatus], 99);
            EXPECT_EQ(r.params[indiceStatus - 2], "Recusado");
        }
    }
}

TEST_F(OperacoesNfeTest, DanfeSettingsAreTheBranchsLogoWithoutIntegration) {
    // The 7 and the two "antes" are there to be overwritten: the method has to reset them to 0 and
    // empty strings, not leave what the caller passed.
    const auto r = c->Call(kFG, "CriaImprimeDanfe", {1, 1, kChave, 7, "antes", "antes", true});
    EXPECT_EQ(r.params[3], 0);
    EXPECT_EQ(r.params[4], "");
    EXPECT_EQ(r.params[5], "");
}

TEST_F(OperacoesNfeTest, SatServiceCheckAsksTheGatewaysStatusAndRefusesOnlyMC009) {
    // The SAT status query goes to the integration address, so that one is pointed at the gateway
    // too.
    Dml("update GER_REVENDA set USA_NFCE = 'S', SISTEMA_SAT = 1, WS_INTEGRACAO_NFE = '" + Local(gateway) +
        "' where EMPRESA = 1 and REVENDA = 1");
    struct Caso {
        const char* codigo;
        bool esperado;
    };
    // Just MC009 turns the result to false. M1234 passes here although it is not 0000, unlike the
    // NFC-e check, where a codigo such as M9999 refuses. In each case the gateway's code is handed
    // back as the status.
    for (const Caso& caso : std::vector<Caso>{{"MC009", false}, {"M1234", true}, {"0000", true}}) {
        SCOPED_TRACE(caso.codigo);
        gateway.Limpa();
        gateway.Responde(200, Json{{"codigo", caso.codigo}, {"mensagem", "Resposta"}}.dump());
        const auto r = c->Call(kFG, "VerificaServidoNFeKDT", {1, 1, "", "", false, "NFCe"});
        EXPECT_EQ(r.result, caso.esperado);
        EXPECT_EQ(r.params[3], caso.codigo);
        ASSERT_EQ(gateway.Pedidos().size(), 1u);
        EXPECT_EQ(gateway.Pedidos()[0].caminho, "/Qex/Consulta_Status");
    }
    // The branch's row changed after SetUp's Carrega and the test does not load it again, so the
    // session's parameter is expected to follow the row through the check itself.
    EXPECT_EQ(Parametro("NfeTipoUtilizacao"), "SS");
}

TEST_F(OperacoesNfeTest, EventsAreDatedOnTheProcessingDate) {
    autoridade.Roteiro(kChave, {"135"});
    // The third argument is 2, which must appear both as nSeqEvento in the XML and as 02 in the
    // kept file's name.
    c->Call(kFG, "CartaCorrecaoNFe",
            {1, 1, 2, kChave, "Correcao do endereco do destinatario", 9.0, "", "", 0, "", "", 3, ""});
    const auto eventos = Eventos(autoridade);
    ASSERT_EQ(eventos.size(), 1u);
    // The date comes from the 15/06/2026 that Sessao sets as processing date, not from the clock.
    // The time of day is left out of the comparison.
    EXPECT_NE(eventos[0].documento.find("<dhEvento>2026-06-15T"), std::string::npos) << eventos[0].documento;
    EXPECT_NE(eventos[0].documento.find("-03:00</dhEvento>"), std::string::npos);
    EXPECT_NE(eventos[0].documento.find("<nSeqEvento>2</nSeqEvento>"), std::string::npos);
    EXPECT_TRUE(fs::exists(pasta / (kChave + "02-cce.xml")));
}

// Puts back, however the test that changed them ends, the authorised types
// of the web-service rows (their column dropped) and SP's cancellation organ.
// Each step is tried on its own; a step that fails is reported, never thrown.
class WebServicesDeVolta {
public:
    // Takes the old values by copy but the session by reference, so the object must be destroyed
    // before the session closes. As a local of the test body it is, since TearDown runs later.
    WebServicesDeVolta(dms::client::Client& c, std::string tipos, Json orgao)
        : c_(c), tipos_(std::move(tipos)), orgao_(std::move(orgao)) {}
    // A copy would run the restoring statements a second time from its own destructor.
    WebServicesDeVolta(const WebServicesDeVolta&) = delete;
    WebServicesDeVolta& operator=(const WebServicesDeVolta&) = delete;
    // The column was dropped: it is added back with its values.
    void ColunaRemovida() { colunaRemovida_ = true; }

    // The column has to exist before its values can be written, so when adding it back fails the
    // updates are skipped. The organ is restored in any case, since it does not depend on that
    // column.
    ~WebServicesDeVolta() {
        if (colunaRemovida_ && Executa("alter table GER_NFE_WEBSERVICE add TIPO_AUTORIZADO VARCHAR(4)")) {
            std::stringstream linhas(tipos_);
            for (std::string linha; std::getline(linhas, linha, ';');) {
                const auto igual = linha.find('=');
                // With tipos_ as "SP=SV;AN=", SP gets SV back, while AN has nothing after the
                // equals sign and stays null in the new column. A piece without an equals sign is
                // passed over as well.
                if (igual == std::string::npos || igual + 1 == linha.size()) continue;
                Executa("update GER_NFE_WEBSERVICE set TIPO_AUTORIZADO = '" + linha.substr(igual + 1) +
                        "' where WS_UF = '" + linha.substr(0, igual) + "'");
            }
        }
        // A JSON value that is not a string means that the organ was null, and null is written
        // back instead of a quoted text.
        Executa(orgao_.is_string() ? "update GER_NFE_WEBSERVICE set HOM_ORGAO_CANCEL = '" +
                                         orgao_.get<std::string>() + "' where WS_UF = 'SP'"
                                   : std::string("update GER_NFE_WEBSERVICE set HOM_ORGAO_CANCEL = null where WS_UF = "
                                                 "'SP'"));
    }

private:
    // Runs from the destructor, possibly while another exception is unwinding the stack, where a
    // second one would end the process. Each failure therefore becomes a reported test failure and
    // a false result.
    bool Executa(const std::string& sql) noexcept {
        try {
            if (c_.Call("TdmConexaoServer", "ExecutaDML", {sql, false}).result == true) return true;
            ADD_FAILURE() << "not put back: " << sql;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not put back: " << sql << ": " << e.what();
        } catch (...) {
            ADD_FAILURE() << "not put back: " << sql;
        }
        return false;
    }

    dms::client::Client& c_;
    std::string tipos_;
    Json orgao_;
    // Stays false until the test reports the drop, so a test that ends earlier does not try to add
    // a column that is still there.
    bool colunaRemovida_ = false;
};

TEST_F(OperacoesNfeTest, ACancellationThatFailsOnTheDatabasePutsTheAddressesBack) {
    // Read before the cancellation because it swaps the session's two addresses for the
    // contingency ones while it works; these are the values it has to leave behind.
    const std::string cancelamento = Parametro("WsNfeCancelamento"), evento = Parametro("WsNfeEvento");
    // The rows' authorised types and SP's organ, put back for the tests that follow.
    WebServicesDeVolta deVolta(
        *c,
        SqlText(*c, "select cast(list(WS_UF || '=' || coalesce(TIPO_AUTORIZADO, ''), ';') as varchar(4000)) "
                    "from GER_NFE_WEBSERVICE")
            .get<std::string>(),
        SqlText(*c, "select HOM_ORGAO_CANCEL from GER_NFE_WEBSERVICE where WS_UF = 'SP'"));
    // The organ's column cannot be read any more.
    Dml("alter table GER_NFE_WEBSERVICE drop TIPO_AUTORIZADO");
    deVolta.ColunaRemovida();
    // An organ of '0' makes the cancellation look at TIPO_AUTORIZADO to choose the organ, which is
    // the column just dropped, so its query fails.
    Dml("update GER_NFE_WEBSERVICE set HOM_ORGAO_CANCEL = '0' where WS_UF = 'SP'");
    // The database error has to reach the client as an exception; the addresses are checked
    // afterwards on the same session.
    EXPECT_THROW(Cancela(kChaveContingencia, ""), dms::client::ServerError);
    EXPECT_EQ(Parametro("WsNfeCancelamento"), cancelamento);
    EXPECT_EQ(Parametro("WsNfeEvento"), evento);
    // The failure comes before anything is sent.
    EXPECT_TRUE(Eventos(contingencia).empty());
}

TEST_F(OperacoesNfeTest, ContingencyCancellationGoesToTheContingencyStateAndPutsTheAddressesBack) {
    const std::string cancelamento = Parametro("WsNfeCancelamento"), evento = Parametro("WsNfeEvento");
    // Just the contingency authority is scripted for this key; the empty list of SP's authority
    // below confirms that it is not asked.
    contingencia.Roteiro(kChaveContingencia, {"135"});
    const Json p = Cancela(kChaveContingencia, "");
    EXPECT_EQ(p[10], 135);
    EXPECT_EQ(Eventos(autoridade).size(), 0u);
    ASSERT_EQ(Eventos(contingencia).size(), 1u);
    EXPECT_EQ(Eventos(contingencia)[0].erro, "");
    EXPECT_EQ(Parametro("WsNfeCancelamento"), cancelamento);
    EXPECT_EQ(Parametro("WsNfeEvento"), evento);

    // Also when the contingency state's row cannot be read.
    Dml("update GER_REVENDA set NFE_UF_CONTINGENCIA = 'ZZ' where EMPRESA = 1 and REVENDA = 1");
    // No web-service row has the state 'ZZ'. Unlike the failing query of the test above, this ends
    // without an exception, as status 9000, and the addresses must be put back on this path too.
    const Json semLinha = Cancela(kChaveContingencia, "");
    EXPECT_EQ(semLinha[10], 9000);
    EXPECT_EQ(Parametro("WsNfeCancelamento"), cancelamento);
    EXPECT_EQ(Parametro("WsNfeEvento"), evento);
}

TEST_F(OperacoesNfeTest, CancellationOrganComesFromTheStatesRow) {
    struct Caso {
        const char* orgao;
        const char* tipoAutorizado;
        const char* cOrgao;
    };
    // A filled organ wins: 43 is used even with the type SV. With '0' or an empty organ the
    // authorised type decides: SV gives 90, and without a type it is 35, the state's own code.
    const std::vector<Caso> casos = {{"0", "SV", "90"}, {"0", "", "35"}, {"", "SV", "90"}, {"43", "SV", "43"}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.orgao) + "/" + caso.tipoAutorizado);
        // No Carrega follows, so the organ has to be read from the row at the time of the
        // cancellation.
        Dml(std::string("update GER_NFE_WEBSERVICE set HOM_ORGAO_CANCEL = '") + caso.orgao + "', TIPO_AUTORIZADO = '" +
            caso.tipoAutorizado + "' where WS_UF = 'SP'");
        autoridade.Roteiro(kChave, {"135"});
        Cancela(kChave, "");
        const auto eventos = Eventos(autoridade);
        ASSERT_FALSE(eventos.empty());
        EXPECT_NE(eventos.back().documento.find(std::string("<cOrgao>") + caso.cOrgao + "</cOrgao>"), std::string::npos)
            << eventos.back().documento;
        EXPECT_EQ(eventos.back().erro, "");
    }
}

TEST_F(OperacoesNfeTest, CancellationWithoutItsProtocolSendsTheEmissionProtocolAndAnswersTheNewOne) {
    // The word "null" as text counts as no protocol, just as an empty string does.
    for (const char* anterior : {"null", ""}) {
        SCOPED_TRACE(anterior);
        autoridade.Roteiro(kChave, {"135"});
        const Json p = Cancela(kChave, anterior);
        EXPECT_NE(Eventos(autoridade).back().documento.find("<nProt>" + kProtocoloEmissao + "</nProt>"),
                  std::string::npos);
        // Position 9 went in without a protocol and must come back with the cancellation's own.
        // Comparing it with the emission protocol rules out that the value sent was merely echoed.
        const std::string novo = p[9];
        EXPECT_EQ(novo.size(), 15u);
        EXPECT_NE(novo, kProtocoloEmissao);
    }
    // A protocol given is sent and kept.
    autoridade.Roteiro(kChave, {"135"});
    // With a protocol already given, the same parameter is what goes out as nProt, and the one
    // answered by the authority does not replace it.
    const Json p = Cancela(kChave, "135250000000555");
    EXPECT_NE(Eventos(autoridade).back().documento.find("<nProt>135250000000555</nProt>"), std::string::npos);
    EXPECT_EQ(p[9], "135250000000555");
}

TEST_F(OperacoesNfeTest, CancellationIsKeptOnlyForTheAcceptingStatuses) {
    struct Caso {
        std::string codigo;
        bool arquivo;
    };
    // 155 and 135 are kept; 573 is reported to the caller with its message but leaves no file.
    for (const Caso& caso : std::vector<Caso>{{"155", true}, {"135", true}, {"573", false}}) {
        SCOPED_TRACE(caso.codigo);
        fs::remove_all(pasta);
        autoridade.Roteiro(kChave, {caso.codigo});
        const Json p = Cancela(kChave, "");
        EXPECT_EQ(p[10], std::stoi(caso.codigo));
        EXPECT_EQ(p[8], "Codigo " + caso.codigo);
        // The file's name has no sequence number, unlike those of events and correction letters:
        // the key is followed directly by "-can.xml".
        EXPECT_EQ(fs::exists(pasta / (kChave + "-can.xml")), caso.arquivo);
        if (caso.arquivo) EXPECT_EQ(Le(pasta / (kChave + "-can.xml")), p[11].get<std::string>());
    }
}

TEST_F(OperacoesNfeTest, NFCeCancellationGoesToTheGatewayAsMD) {
    Dml("update GER_REVENDA set USA_NFCE = 'S' where EMPRESA = 1 and REVENDA = 1");
    // Loads USA_NFCE = 'S' into the session before the cancellation.
    Carrega(1, "NFe");
    const std::string processado =
        "<procEventoNFe><retEvento><cStat>135</cStat><nProt>135250000000999</nProt></retEvento></procEventoNFe>";
    gateway.Responde(200, Json{{"codigo", "0000"},
                               {"mensagem", "OK"},
                               {"cStat", "135"},
                               {"xMotivo", "Evento registrado"},
                               {"chave", kChaveNFCe},
                               {"protocolo", "135250000000999"},
                               {"xml", processado},
                               {"danfe", "DANFE-NFCE"}}
                              .dump());
    const Json p = Cancela(kChaveNFCe, "");
    EXPECT_EQ(p[10], 135);
    EXPECT_EQ(p[9], "135250000000999");
    EXPECT_EQ(p[13], "DANFE-NFCE");
    // For an NFC-e the processed document comes back compressed, so it is expanded before
    // comparing. For an NF-e, in the test above, the same position holds the plain text that is in
    // the file.
    EXPECT_EQ(rzfuncoesgerais01::DecompressNfe(p[11].get<std::string>()), processado);
    ASSERT_EQ(gateway.Pedidos().size(), 1u);
    EXPECT_EQ(gateway.Pedidos()[0].caminho, "/NFe/CancelaXML");
    EXPECT_EQ(Json::parse(gateway.Pedidos()[0].corpo)["chave"], kChaveNFCe);
    EXPECT_TRUE(autoridade.Pedidos().empty());
    // The caller gets the document, but nothing is written to the branch's folder, though the
    // status is one that keeps an NF-e's cancellation.
    EXPECT_FALSE(fs::exists(pasta / (kChaveNFCe + "-can.xml")));
}

TEST_F(OperacoesNfeTest, TwoBranchesCancellingTogetherEachUseTheirOwnContingency) {
    // Branch 2's contingency state is another authority.
    AutoridadeFiscalFalsa outra;
    Dml("insert into GER_NFE_WEBSERVICE (WS_UF, VERSAO, TIPO_SINCRONIA, HOM_NFECANCELAMENTO, HOM_NFEEVENTO) values "
        "('RS', '4.00', '1', '" +
        outra.Url("NFeRecepcaoEvento4") + "', '" + outra.Url("NFeRecepcaoEvento4") + "')");
    Dml("update GER_REVENDA set NFE_UF_CONTINGENCIA = 'RS' where EMPRESA = 1 and REVENDA = 2");
    ConfiguraRevenda(2);
    // A second session with its own parameters; both go through the same server at the same time.
    auto c2 = Sessao(2);
    c2->Call(kFG, "CarregaParamNfeRevenda", {1, 2, "NFe"});
    // Markers instead of addresses. The cancellation replaces this parameter while it runs and
    // then puts it back, so finding the right marker in each session at the end shows that neither
    // restored the other's value.
    c->Call(kAplicacao, "SetWsNfeCancelamento", {"sessao-1"});
    c2->Call(kAplicacao, "SetWsNfeCancelamento", {"sessao-2"});
    // Built like kChaveContingencia, with emission type 6 but branch 2's CNPJ, so it takes the
    // contingency route as well.
    const std::string chave2 = "35250311222333000262550010000000016000000011";
    contingencia.Roteiro(kChaveContingencia, {"135"});
    outra.Roteiro(chave2, {"135"});

    Json p1, p2;
    // Each thread uses its own session and writes its own result variable, so they need no lock
    // between them; the results are read after both joins. Three rounds give the calls more
    // chances to overlap.
    std::thread t1([&] {
        for (int i = 0; i < 3; ++i) p1 = Cancela(*c, kChaveContingencia, "");
    });
    std::thread t2([&] {
        for (int i = 0; i < 3; ++i)
            p2 = c2->Call(
                       kFG, "CancelaNFe",
                       {1, 2, chave2, "135250000000002", kJustificativa, "", "4.00", 1.0, "", "", 0, "", 3, "", "", 1})
                     .params;
    });
    t1.join();
    t2.join();
    EXPECT_EQ(p1[10], 135);
    EXPECT_EQ(p2[10], 135);
    const auto eventos1 = Eventos(contingencia), eventos2 = Eventos(outra);
    // Three events at each authority, each with the key of its own branch: a mixed-up address
    // would show as a wrong count or a foreign key.
    ASSERT_EQ(eventos1.size(), 3u);
    ASSERT_EQ(eventos2.size(), 3u);
    for (const auto& e : eventos1) EXPECT_NE(e.documento.find(kChaveContingencia), std::string::npos);
    for (const auto& e : eventos2) EXPECT_NE(e.documento.find(chave2), std::string::npos);
    EXPECT_EQ(Parametro(*c, "WsNfeCancelamento"), "sessao-1");
    EXPECT_EQ(Parametro(*c2, "WsNfeCancelamento"), "sessao-2");
}

}  // namespace
