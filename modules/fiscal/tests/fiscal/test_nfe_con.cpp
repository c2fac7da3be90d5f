// The NF-e client library's stand-in end to end: the operation objects over
// HTTPS with a client certificate against the fake tax authority, and over
// the gateway's and the SAT/MFE integrator's JSON against local servers.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dms/net/tls_options.h"
#include "dms/nfe_dpec.h"
#include "dms/nfe_evento.h"
#include "dms/nfe_inutilizacao.h"
#include "dms/nfe_operacoes.h"
#include "dms/nfe_proc.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/servidor_http_local.h"
#include "dms/vesk_dms_nfe_con.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "nfe_teste.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace {

using dms::testing::AutoridadeFiscalFalsa;

// Runs the operation objects against servers inside the test process and checks both ends: the
// fields each object fills from the answer, and the request as the server received it. The fixture
// binds the library, the CA and a data folder; Configura then gives an object the branch's
// settings, the test adds the service URL and calls Executa. The authority answers from a script
// of status codes set with Roteiro before the requests, so the order of calls matters. This key
// ties script, documents and queries together.
const std::string kChave = "35250312345678000195550010000001231000001238";

// Read in binary so the bytes stay as stored, and trimmed so no line break surrounds the document.
// A file that cannot be opened gives an empty string rather than an error, which then shows up
// when signing.
std::string Fixture() {
    std::ifstream entrada(DMS_FIXTURES_DIR "/nfe_55.xml", std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return kdt::Trim(texto.str());
}

class NfeConTest : public ::testing::Test {
protected:
    // The authority's certificate is issued by the tests' own CA, which the client has to accept
    // before a request can get through. The setting is global, hence the reset after the suite.
    static void SetUpTestSuite() { dms::net::SetDefaultCaFile(dms::testing::Certificados().ca); }
    static void TearDownTestSuite() { dms::net::SetDefaultCaFile(""); }
    // No recorded library is bound here, so the operations make real requests to the local
    // servers. The previous binding is kept and handed back in TearDown.
    void SetUp() override { anterior_ = dms::TrocaBibliotecaNfeCon(nullptr); }
    void TearDown() override { dms::TrocaBibliotecaNfeCon(std::move(anterior_)); }

    // The branch's settings of every call: certificate, environment, UF.
    template <class T>
    void Configura(T& o) {
        // Tests that need something else overwrite the field after this call, as the gateway test
        // does with TipoServico and the certificate test with the password.
        o.PathCertificado = dms::testing::Certificados().clientePfx;
        o.PasswordCertificado = dms::testing::CertificadosTeste::SenhaCliente();
        o.TipoServico = "1";
        o.Versao = "4.00";
        o.Ambiente = 2;
        // State 35 and the CNPJ below agree with kChave, which holds the state in its first two
        // digits and the CNPJ in digits 7 to 20.
        o.CodigoUF = 35;
        o.SetCnpj("12345678000195");
    }
    std::string Assinada() {
        dms::TAssinaNFe assina;
        Configura(assina);
        assina.XmlNfe = Fixture();
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. After
        // a failed signature the test goes on with whatever XmlRetorno holds.
        EXPECT_TRUE(assina.Executa()) << assina.Motivo();
        return assina.XmlRetorno();
    }
    // A cancellation of kChave to the authority's event service.
    void Cancelamento(dms::TEvento& evento, const std::string& justificativa) {
        Configura(evento);
        evento.UrlEvento = autoridade.Url("NFeRecepcaoEvento4");
        evento.TipoEvento = "110111";
        evento.ChaveNfe = kChave;
        evento.FusoLocal = 3;
        evento.DtHrRequisicao = kdt::EncodeDateTime(2025, 3, 4, 10, 20, 30, 0);
        evento.Lote = 1;
        evento.Protocolo = "135250000000123";
        // This text travels as the event's xJust, the element the schema check names when it is
        // too short.
        evento.MotivoOUCorrecao = justificativa;
    }
    void TudoAceito() {
        // The authority notes in erro what it found wrong with a request. With no requests the
        // loop checks nothing, so this adds to a test's own assertions and does not replace them.
        for (const auto& p : autoridade.Pedidos()) EXPECT_EQ(p.erro, "") << p.raiz << ": " << p.documento;
    }

    AutoridadeFiscalFalsa autoridade;
    // As a fixture member it is built while the test is already current, which it needs because
    // the folder's name includes the running test's name.
    dms::testing::PastaDeDados dados;

private:
    std::unique_ptr<dms::VeskDmsNfeCon> anterior_;
};

TEST_F(NfeConTest, ASynchronousSubmissionAuthorisedGivesTheProcessedDocument) {
    // One code per request for this key: the submission below takes the "100". Signing happens
    // locally and uses none.
    autoridade.Roteiro(kChave, {"100"});
    dms::TRecepcaoNFe envio;
    Configura(envio);
    envio.urlRecepcao = autoridade.Url("NFeAutorizacao4");
    envio.XmlNfe = Assinada();
    envio.Sincronia = "1";
    envio.Lote = 7;
    // Fatal, since the fields checked next are only meaningful after an answer was read.
    ASSERT_TRUE(envio.Executa()) << envio.Motivo() << " " << envio.Detalhe();
    EXPECT_EQ(envio.Status(), "100");
    EXPECT_EQ(envio.ChaveNfe, kChave);
    EXPECT_EQ(envio.Protocolo.size(), 15u);
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", envio.DtHrRecebimento), "2025-03-04 10:00:00");
    // ErroEsquema answers the validator's message, so an empty string is the passing result.
    // XmlRetorno is validated as the joined document, not as the authority's bare reply.
    EXPECT_EQ(dms::testing::ErroEsquema("procNFe_v4.00.xsd", envio.XmlRetorno()), "");
    EXPECT_EQ(kdt::SeparaTagXml(envio.XmlEnvio(), "idLote"), "7");
    TudoAceito();
}

TEST_F(NfeConTest, AReceiptAnsweredLaterFillsProtocolReceiptKeyAndDates) {
    // The script runs across services: 103 answers the submission, 105 the first query of the
    // batch and 100 the second.
    autoridade.Roteiro(kChave, {"103", "105", "100"});
    dms::TRecepcaoNFe envio;
    Configura(envio);
    envio.urlRecepcao = autoridade.Url("NFeAutorizacao4");
    // An XML declaration may only open a document, so this one must not end up inside the batch
    // that wraps the NF-e. TudoAceito at the end confirms the authority had no objection.
    envio.XmlNfe = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Assinada();
    envio.Sincronia = "1";
    ASSERT_TRUE(envio.Executa()) << envio.Motivo();
    // Executa is true with 103 as well: the batch was received, though the document is not yet
    // authorised.
    EXPECT_EQ(envio.Status(), "103");
    EXPECT_EQ(envio.NroRecibo.size(), 15u);
    EXPECT_EQ(envio.ChaveNfe, kChave);
    EXPECT_NE(envio.DtHrRecebimento, 0);

    // The batch result asked twice: still in process, then authorised.
    const auto resultado = [&](dms::TRetRecepcaoNFe& lote) {
        Configura(lote);
        lote.urlRetRecepcao = autoridade.Url("NFeRetAutorizacao4");
        // The receipt number of the submission is what links the query to its batch.
        lote.NroRecibo = envio.NroRecibo;
        // Holds for both queries, so a batch still in process counts as a successful call; the
        // caller has to look at Status.
        EXPECT_TRUE(lote.Executa());
    };
    dms::TRetRecepcaoNFe lote;
    resultado(lote);
    EXPECT_EQ(lote.Status(), "105");
    EXPECT_EQ(lote.Protocolo, "");
    // A new object, so its protocol and date can only come from the second answer.
    dms::TRetRecepcaoNFe depois;
    resultado(depois);
    EXPECT_EQ(depois.Status(), "100");
    EXPECT_EQ(depois.Protocolo.size(), 15u);
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", depois.DtHrProcessamento), "2025-03-04 10:00:00");
    TudoAceito();
}

TEST_F(NfeConTest, TheSituationQueryAnswersTheDocumentsOwnStatusAndJoinsItsProtocol) {
    // Signed once and reused, as only the authority's answer differs between the cases.
    const std::string nfe = Assinada();
    struct Caso {
        std::string situacao;   // the authority's status of the document
        std::string protocolo;  // the status its authorisation protocol holds ("" none)
        std::string status;     // what the query answers
    };
    // A cancelled document keeps its authorisation protocol (100, 150): the
    // query still answers the cancellation.
    for (const Caso& c : {Caso{"100", "100", "100"}, Caso{"101", "100", "101"}, Caso{"151", "150", "151"},
                          Caso{"110", "110", "110"}, Caso{"217", "", "217"}}) {
        SCOPED_TRACE(c.situacao);
        // Each case sets its own one-code script before its single query.
        autoridade.Roteiro(kChave, {c.situacao});
        dms::TConsultaNFe consulta;
        Configura(consulta);
        consulta.UrlConsultaNfe = autoridade.Url("NFeConsultaProtocolo4");
        consulta.ChaveNfe = kChave;
        EXPECT_TRUE(consulta.Executa());
        EXPECT_EQ(consulta.Status(), c.status);
        // The motive follows the document's situation too: for 101 it reads "Codigo 101", although
        // the protocol inside holds 100.
        EXPECT_EQ(consulta.Motivo(), "Codigo " + c.situacao);
        EXPECT_EQ(dms::testing::ErroEsquema("retConsSitNFe_v4.00.xsd", consulta.XmlRetorno()), "");
        // Only situation 217 comes without a protocol, and the field then stays empty.
        EXPECT_EQ(consulta.Protocolo.size(), c.protocolo.empty() ? 0u : 15u);
        const std::string proc = dms::MontaNfeProc(nfe, consulta.XmlRetorno());
        // protNFe is cut out first so that the cStat read is the protocol's own. For 151 the query
        // answers 151 while this gives 150. For 217 there is no protNFe, and the empty text
        // matches the empty protocolo.
        EXPECT_EQ(kdt::SeparaTagXml(kdt::SeparaTagXml(proc, "protNFe"), "cStat"), c.protocolo);
        if (!c.protocolo.empty()) {
            EXPECT_EQ(dms::testing::ErroEsquema("procNFe_v4.00.xsd", proc), "");
        }
    }
    TudoAceito();
}

TEST_F(NfeConTest, ACancelledDocumentsSituationCarriesTheCancelEventAsSent) {
    // 135 registers the cancellation and 101 answers the query after it, so the two operations
    // must run in this order.
    autoridade.Roteiro(kChave, {"135", "101"});
    dms::TEvento cancela;
    Cancelamento(cancela, "Cancelamento por erro de digitacao");
    ASSERT_TRUE(cancela.Executa()) << cancela.Motivo();
    // Fatal, because without a registered event the query below would have none to carry.
    ASSERT_EQ(cancela.Status(), "135");

    dms::TConsultaNFe consulta;
    Configura(consulta);
    consulta.UrlConsultaNfe = autoridade.Url("NFeConsultaProtocolo4");
    consulta.ChaveNfe = kChave;
    EXPECT_TRUE(consulta.Executa());
    EXPECT_EQ(consulta.Status(), "101");
    EXPECT_EQ(dms::testing::ErroEsquema("retConsSitNFe_v4.00.xsd", consulta.XmlRetorno()), "");
    // The event out of the answer, in the namespace it was signed in.
    const std::string evento = kdt::SubstituiStr(kdt::SeparaTagXml(consulta.XmlRetorno(), "procEventoNFe", true),
                                                 "<procEventoNFe ",
                                                 "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" ");
    EXPECT_NE(evento.find("<tpEvento>110111</tpEvento>"), std::string::npos) << evento;
    EXPECT_NE(evento.find("<cStat>135</cStat>"), std::string::npos);
    // The signature covers the canonical form of infEvento, which includes the namespace it
    // inherits. Cut out of the answer without that namespace, the event would give another digest
    // and fail here even though it is unchanged.
    EXPECT_EQ(dms::testing::VerificaAssinatura(evento, "infEvento"), "");
    TudoAceito();
}

TEST_F(NfeConTest, ServiceStatusVoidingAndDistribution) {
    std::string status, motivo;
    dms::ConsultaStatusServico("4.00", autoridade.Url("NFeStatusServico4"), 2, 35, "", "12345678000195", "",
                               dms::testing::Certificados().clientePfx, dms::testing::CertificadosTeste::SenhaCliente(),
                               "1", status, motivo);
    // The authority answers 107 until CodigoStatus sets another code for the queries that follow.
    EXPECT_EQ(status, "107");
    autoridade.CodigoStatus("108");
    dms::ConsultaStatusServico("4.00", autoridade.Url("NFeStatusServico4"), 2, 35, "", "12345678000195", "",
                               dms::testing::Certificados().clientePfx, dms::testing::CertificadosTeste::SenhaCliente(),
                               "1", status, motivo);
    EXPECT_EQ(status, "108");

    dms::TInutilizaNfe inutiliza;
    Configura(inutiliza);
    inutiliza.urlInutilizacao = autoridade.Url("NFeInutilizacao4");
    inutiliza.Setano(2025);
    inutiliza.modNF = 55;
    inutiliza.serie = 1;
    // A range with both ends given: numbers 1 to 10 of series 1.
    inutiliza.nNFIni = 1;
    inutiliza.nNFFin = 10;
    inutiliza.xJust = "Numeracao pulada por falha do sistema";
    EXPECT_TRUE(inutiliza.Executa()) << inutiliza.Motivo();
    EXPECT_EQ(inutiliza.Status(), "102");
    EXPECT_EQ(inutiliza.Protocolo().size(), 15u);
    // Checked as the processed document, request and answer joined, not as the reply alone.
    EXPECT_EQ(dms::testing::ErroEsquema("procInutNFe_v4.00.xsd", inutiliza.XmlInutilizacao), "")
        << inutiliza.XmlInutilizacao;

    // Two documents are queued under NSU 5 and 9. The first must not come back below, because the
    // query says 5 was already received.
    autoridade.Distribui(5, "resNFe_v1.01.xsd", rzfuncoesgerais01::CompressNfe("<resNFe/>"));
    autoridade.Distribui(9, "procNFe_v4.00.xsd", rzfuncoesgerais01::CompressNfe("<nfeProc/>"));
    dms::TDistribuicaoDFe dfe;
    Configura(dfe);
    dfe.urlDistribuicaoDFe = autoridade.Url("NFeDistribuicaoDFe");
    // The last number already held, not the first one wanted: with 5, only the document under 9 is
    // due.
    dfe.ultNSU = 5;
    EXPECT_TRUE(dfe.Executa());
    EXPECT_EQ(dfe.Status(), "138");
    // The number comes back padded to 15 digits. A caller passes it on as the next ultNSU, as the
    // second query does with 9.
    EXPECT_EQ(kdt::SeparaTagXml(dfe.XmlRetorno(), "ultNSU"), "000000000000009");
    // The zipped content shows which document was sent: "<nfeProc/>" is the one under 9,
    // "<resNFe/>" the one under 5.
    EXPECT_EQ(rzfuncoesgerais01::DecompressNfe(kdt::SeparaTagXml(dfe.XmlRetorno(), "docZip")), "<nfeProc/>");
    dms::TDistribuicaoDFe nada;
    Configura(nada);
    nada.urlDistribuicaoDFe = autoridade.Url("NFeDistribuicaoDFe");
    nada.ultNSU = 9;
    // Nothing lies beyond 9, yet the call still succeeds: 137 is an answer, not a failure.
    EXPECT_TRUE(nada.Executa());
    EXPECT_EQ(nada.Status(), "137");
    TudoAceito();
}

TEST_F(NfeConTest, EventsAreSignedValidatedAndRegistered) {
    // Three codes for the first three cases, in the order of casos. The fourth takes none, as its
    // 215 comes from the authority's check of the document.
    autoridade.Roteiro(kChave, {"135", "155", "573"});
    struct Caso {
        std::string justificativa, status;
    };
    // The last justification is shorter than the schema allows: 215 with the
    // validator's message (a schema check: skipped without the schemas).
    std::vector<Caso> casos{Caso{"Cancelamento por erro de digitacao", "135"}, Caso{"Cancelamento fora do prazo", "155"},
                            Caso{"Cancelamento por duplicidade", "573"}};
    // Added last so it does not shift the scripted codes. "curta" has only five characters.
    if (dms::testing::EsquemasNfeDisponiveis()) casos.push_back(Caso{"curta", "215"});
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status);
        dms::TEvento evento;
        Cancelamento(evento, c.justificativa);
        // True for the rejections 573 and 215 as well: Executa tells that an answer was read, and
        // Status tells what it was.
        EXPECT_TRUE(evento.Executa()) << evento.Motivo();
        EXPECT_EQ(evento.Status(), c.status);
        EXPECT_NE(evento.XmlEnvio().find("<verEvento>1.00</verEvento>"), std::string::npos);
        const bool aceito = c.status != "215";
        // The last request is the one this round sent. For 215 its erro must be filled, which is
        // why this test does not end with TudoAceito.
        EXPECT_EQ(autoridade.Pedidos().back().erro.empty(), aceito);
        if (aceito)
            EXPECT_EQ(evento.ProtocoloEvento.size(), 15u);
        else
            EXPECT_NE(evento.Motivo().find("xJust"), std::string::npos) << evento.Motivo();
    }
}

TEST_F(NfeConTest, ADpecWithAFourCharacterStatusAnswersFalseDespiteItsRegistration) {
    // Four characters instead of the usual three; the same service answers "124" further down, and
    // the call then succeeds.
    autoridade.CodigoDpec("9000");
    dms::TRecepcaoDpec dpec;
    Configura(dpec);
    dpec.urlRecepcaoDpec = autoridade.Url("RecepcaoDPEC");
    dpec.chNFe = kChave;
    // Eleven digits, so a CPF rather than the 14-digit CNPJ that Configura sets.
    dpec.SetCpfCnpj("12345678909");
    dpec.UF = "SP";
    dpec.verProc = "DMS";
    dpec.IEEmitente = "110042490114";
    // The result and the fields disagree on purpose: the call answers false while the registration
    // number and date are still filled from the reply.
    EXPECT_FALSE(dpec.Executa());
    EXPECT_EQ(dpec.Status(), "9000");
    EXPECT_EQ(dpec.NroRegDpec().size(), 15u);
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", dpec.DtHrRegDpec()), "2025-03-04 10:00:00");
    autoridade.CodigoDpec("124");
    dms::TRecepcaoDpec aceito;
    Configura(aceito);
    aceito.urlRecepcaoDpec = autoridade.Url("RecepcaoDPEC");
    aceito.chNFe = kChave;
    EXPECT_TRUE(aceito.Executa());
    TudoAceito();
}

TEST_F(NfeConTest, AClientWithoutTheCertificateGetsTheErrorEnvelopeWithTheTlsReason) {
    dms::TConsultaServico servico;
    Configura(servico);
    // Only the client's certificate is taken away. The CA stays set, so the failure concerns the
    // client's identity and not trust in the server.
    servico.PathCertificado.clear();
    servico.PasswordCertificado.clear();
    servico.UrlConsultaServico = autoridade.Url("NFeStatusServico4");
    EXPECT_FALSE(servico.Executa());
    // The library's own status for a call that brought no usable answer, with the cause in
    // Detalhe.
    EXPECT_EQ(servico.Status(), "9000");
    EXPECT_FALSE(servico.Detalhe().empty());
    // Under TLS 1.3 the refusal arrives after the handshake, so the client
    // reads either the TLS alert or the reset of the connection it causes
    // (or finds the connection already gone).
    const std::string detalhe = kdt::UpperCase(servico.Detalhe());
    EXPECT_TRUE(detalhe.find("SSL") != std::string::npos || detalhe.find("TLS") != std::string::npos ||
                detalhe.find("RESET") != std::string::npos || detalhe.find("NOT CONNECTED") != std::string::npos)
        << servico.Detalhe();
    // The refusal happens below HTTP, so the authority never registered a request.
    EXPECT_TRUE(autoridade.Pedidos().empty());

    // A wrong password: the certificate cannot be used either.
    dms::TConsultaServico senha;
    Configura(senha);
    // Set after Configura, which would otherwise put the right password back; the certificate file
    // itself stays valid.
    senha.PasswordCertificado = "errada";
    senha.UrlConsultaServico = autoridade.Url("NFeStatusServico4");
    EXPECT_FALSE(senha.Executa());
    EXPECT_EQ(senha.Status(), "9000");
}

TEST_F(NfeConTest, TheGatewayAnswersAnNfceReadByTheModel65Rules) {
    // The same key as kChave with model 65 in place of 55 (digits 21 and 22) and another check
    // digit at the end.
    const std::string chave65 = "35250312345678000195650010000001231000001230";
    const std::string proc =
        "<nfeProc versao=\"4.00\"><protNFe><infProt><nProt>135250000000321</nProt><cStat>100"
        "</cStat></infProt></protNFe></nfeProc>";
    dms::testing::ServidorHttpLocal gateway;
    nlohmann::json resposta = {{"codigo", "0000"},
                               {"mensagem", "Processado"},
                               {"cStat", "100"},
                               {"xMotivo", "Autorizado o uso da NFC-e"},
                               {"chave", chave65},
                               {"protocolo", "135250000000321"},
                               {"dataHora", "2025-03-04T10:05:00"},
                               {"xml", proc},
                               {"danfe", "JVBERi0="},
                               {"urlConsulta", "https://qr"}};
    gateway.Responde("/NFe/Autoriza", 200, resposta.dump());
    dms::TRecepcaoNFe envio;
    Configura(envio);
    // This value sends the operation to the gateway's JSON at UrlWebService instead of the
    // authority's service.
    envio.TipoServico = "MD";
    envio.UrlWebService = "http://127.0.0.1:" + std::to_string(gateway.Porta());
    envio.XmlNfe = "<NFe/>";
    ASSERT_TRUE(envio.Executa()) << envio.Motivo() << envio.Detalhe();
    EXPECT_EQ(envio.Status(), "100");
    EXPECT_EQ(envio.Motivo(), "Autorizado o uso da NFC-e");
    EXPECT_EQ(envio.Protocolo, "135250000000321");
    EXPECT_EQ(envio.ChaveNfe, chave65);
    // The xml of the reply arrives unchanged, and so do the danfe text and the consultation URL
    // below.
    EXPECT_EQ(envio.XmlCompactado, proc);
    EXPECT_EQ(envio.Danfe, "JVBERi0=");
    EXPECT_EQ(envio.UrlDanfe, "https://qr");
    // Fatal because the next line indexes the first request.
    ASSERT_EQ(gateway.Pedidos().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(gateway.Pedidos()[0].corpo)["xml"], "<NFe/>");

    // A gateway code other than "0000" is the status itself.
    gateway.Responde("/NFe/Autoriza", 200, R"({"codigo":"9101","mensagem":"Certificado vencido"})");
    // A fresh object, so no field of the authorised call can be mistaken for part of this answer.
    dms::TRecepcaoNFe recusa;
    Configura(recusa);
    recusa.TipoServico = "MD";
    recusa.UrlWebService = "http://127.0.0.1:" + std::to_string(gateway.Porta());
    EXPECT_FALSE(recusa.Executa());
    EXPECT_EQ(recusa.Status(), "9101");
    // No answer at all (no code): the error envelope.
    gateway.Responde("/NFe/Autoriza", 200, "{}");
    dms::TRecepcaoNFe muda;
    Configura(muda);
    muda.TipoServico = "MD";
    muda.UrlWebService = "http://127.0.0.1:" + std::to_string(gateway.Porta());
    EXPECT_FALSE(muda.Executa());
    EXPECT_EQ(muda.Status(), "9000");
}

TEST_F(NfeConTest, SaleStartReconciliationDomeAndInternetAccessThroughLocalServers) {
    // The reply given here serves whatever path is asked, until Responde replaces it.
    dms::testing::ServidorHttpLocal integrador(R"({"IdPagamento":"7781","IdReferenciaClient":"REF-1"})");
    dms::TIniciaVendaQexSat venda;
    venda.UrlServico = "http://127.0.0.1:" + std::to_string(integrador.Porta()) + "/Integrador/IniciaVenda";
    venda.Cnpj = "12345678000195";
    venda.ValorTotalVenda = 99.9;
    EXPECT_TRUE(venda.Executa());
    EXPECT_EQ(venda.IdPagamento, "7781");
    EXPECT_EQ(venda.IdReferenciaClient, "REF-1");
    // The sale's fields are read back from the body the server received. The amount must be a JSON
    // number, as get<double> would throw on a string.
    const auto corpo = nlohmann::json::parse(integrador.Pedidos().at(0).corpo);
    EXPECT_EQ(corpo["Cnpj"], "12345678000195");
    EXPECT_DOUBLE_EQ(corpo["ValorTotalVenda"].get<double>(), 99.9);

    integrador.Responde(200, R"({"Chave":"x","Situacao":"Conciliado"})");
    dms::TConciliarCFeMFE concilia;
    // The address ends in "chaveAcesso=" because the operation appends the key directly to it,
    // which the path checked below confirms.
    concilia.UrlGetConciliacao = "http://127.0.0.1:" + std::to_string(integrador.Porta()) +
                                 "/Integrador/GetRetornoConciliacaoByChaveNota?chaveAcesso=";
    concilia.Chave = kChave;
    EXPECT_TRUE(concilia.Executa());
    // The body comes back as raw text, not parsed into fields.
    EXPECT_EQ(concilia.Retorno, R"({"Chave":"x","Situacao":"Conciliado"})");
    EXPECT_EQ(integrador.Pedidos().back().caminho,
              "/Integrador/GetRetornoConciliacaoByChaveNota?chaveAcesso=" + kChave);

    // An empty body with HTTP 200: the Dome call then answers false and gives "null" as its
    // result, although the request was sent.
    integrador.Responde(200, "");
    dms::TDistribuicaoDFe dome;
    dome.UrlWebService = "http://127.0.0.1:" + std::to_string(integrador.Porta()) + "/Dome";
    dome.DomeCorpoJson = R"({"empresa":1})";
    EXPECT_FALSE(dome.ExecutaDome());
    EXPECT_EQ(dome.XmlRetorno(), "null");
    EXPECT_EQ(integrador.Pedidos().back().corpo, R"({"empresa":1})");

    std::string mensagem;
    EXPECT_TRUE(dms::VerificaAcessoInternet("MI", "http://127.0.0.1:" + std::to_string(integrador.Porta()), mensagem));
    // Reaching a server is what counts: even a 404 proves there is access.
    integrador.Responde(404, "nada");
    EXPECT_TRUE(dms::VerificaAcessoInternet("MI", "http://127.0.0.1:" + std::to_string(integrador.Porta()), mensagem));
    // Nothing is expected to listen on port 1 of the local machine, so the connection itself
    // fails, and only that gives false.
    EXPECT_FALSE(dms::VerificaAcessoInternet("MI", "http://127.0.0.1:1", mensagem));
}

}  // namespace
