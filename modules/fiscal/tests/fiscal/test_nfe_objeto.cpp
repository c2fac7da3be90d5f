// The operation objects over a recorded library: how each class reads the
// reply envelope, its success rule, and the calls it does or does not make.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dms/nfe_operacoes.h"
#include "kdt/dates.h"
#include "nfe_teste.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace {

using dms::testing::Envelope;

// One operation class run through its Executa, with its base for reading.
struct Operacao {
    // Doubles as a key: the tests compare it with "Dome", "ConsultaServico" and "AssinaNFe" to
    // choose what they expect, so a renamed entry in Operacoes silently gets the expectations of
    // the general case.
    const char* nome;
    // Hands the object to the checker after the operation has run and returns the operation's own
    // result, so that one call can test both the state read and the success rule.
    std::function<bool(std::function<void(const dms::TNfeObjeto&)>)> executa;
};

// Hides the class behind a common signature so that unrelated operations fit in one vector. The
// method defaults to Executa; a class with a second entry point, such as ExecutaDome, passes it
// explicitly.
template <class T>
Operacao Op(const char* nome, bool (T::*metodo)() = &T::Executa) {
    // The method pointer is captured by value because the lambda outlives this call. Each run
    // builds its own object, so no status or XML from an earlier run can satisfy a check.
    // TipoServico is "1" since signing answers "MI" and "SS" without calling the library.
    return {nome, [metodo](std::function<void(const dms::TNfeObjeto&)> confere) {
                T objeto;
                objeto.TipoServico = "1";
                const bool ok = (objeto.*metodo)();
                // The reference is good only during this call, since the object dies when the
                // lambda returns; a checker must not store it.
                confere(objeto);
                return ok;
            }};
}

// Eight entries over seven classes: TDistribuicaoDFe appears twice, once for each entry point. The
// sale start and the reconciliation stay out because they keep a bare error text instead of
// reading the envelope; they have their own test below.
std::vector<Operacao> Operacoes() {
    return {Op<dms::TConsultaNFe>("ConsultaNFe"),
            Op<dms::TRecepcaoNFe>("RecepcaoNFe"),
            Op<dms::TRetRecepcaoNFe>("RetRecepcaoNFe"),
            Op<dms::TConsultaServico>("ConsultaServico"),
            Op<dms::TAssinaNFe>("AssinaNFe"),
            Op<dms::TDistribuicaoDFe>("DistribuicaoDFe"),
            Op<dms::TDistribuicaoDFe>("Dome", &dms::TDistribuicaoDFe::ExecutaDome),
            Op<dms::TDistribuicaoCTe>("DistribuicaoCTe")};
}

// Gives the suite its name and adds nothing to the base. A reply set with Responde or a failure
// set with Falha stays in force over several calls, which is why one setting serves a whole loop,
// and chamadas lists the calls that reached the library.
class NfeObjetoTest : public dms::testing::NfeTest {};

// The failure text travels through the same envelope as a normal reply, so Status, Motivo and
// Detalhe are filled by the ordinary reading, and 9000 must fail the success rule of each entry.
TEST_F(NfeObjetoTest, AFailingCallGivesTheErrorEnvelopeToEveryClass) {
    Falha("Falha de conexão com o servidor");
    for (const auto& op : Operacoes()) {
        SCOPED_TRACE(op.nome);
        // ExecutaDome is the one entry whose module text differs, by the word DOME; the rest of
        // the reason is the same.
        const bool dome = std::string(op.nome) == "Dome";
        const bool ok = op.executa([&](const dms::TNfeObjeto& o) {
            EXPECT_EQ(o.Status(), "9000");
            const std::string motivo =
                dome ? "Erro ao executar módulo DOME [VeskDmsNfeCon]" : "Erro ao executar módulo [VeskDmsNfeCon]";
            // The reason keeps the CDATA markers; the detail loses them.
            EXPECT_EQ(o.Motivo(), motivo + "]: <![CDATA[Falha de conexão com o servidor]]>");
            EXPECT_EQ(o.Detalhe(), "Falha de conexão com o servidor");
            // Empty because the error envelope has no NfeXml element, the one this text is read
            // from.
            EXPECT_EQ(o.XmlRetorno(), "");
            EXPECT_EQ(o.XmlEnvio(), "");
        });
        EXPECT_FALSE(ok);
    }
}

TEST_F(NfeObjetoTest, TheErrorEnvelopeIsTheDocumentTheLibraryContractNames) {
    // Compared character by character, so line breaks, the two-space indents and the lack of a
    // final line break all count. The first argument becomes NfeMotivo as it stands, while the
    // second goes inside CDATA, so markup in an error message does not break the document.
    EXPECT_EQ(dms::EnvelopeErroNfe(dms::kErroModuloNfe, "x"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<VeskDmNfeRet>\n"
              "  <NfeStatus>9000</NfeStatus>\n"
              "  <NfeMotivo>Erro ao executar módulo [VeskDmsNfeCon]</NfeMotivo>\n"
              "  <NfeDetalhe><![CDATA[x]]></NfeDetalhe>\n</VeskDmNfeRet>");
}

TEST_F(NfeObjetoTest, AGatewayReplyWithoutCompactDocumentReadsCStatAndXMotivo) {
    // One reply and the pair expected from it. The elements go inside the envelope, and the loop
    // adds the same NfeXml to each.
    struct Caso {
        std::string elementos;
        std::string status, motivo;
    };
    // Status and reason fall back separately. In the first case 0000 gives way to 100 and
    // "Processado" to the NfeXMotivo text. In the second an empty NfeCStat leaves 0000 in place.
    // In the third an empty NfceXmlComp counts as no compact document, and 204 replaces the status
    // while the reason stays "Processado" for want of an NfeXMotivo.
    const Caso casos[] = {
        {"<NfeStatus>0000</NfeStatus><NfeMotivo>Processado</NfeMotivo><NfeCStat>100</NfeCStat>"
         "<NfeXMotivo>Autorizado o uso da NF-e</NfeXMotivo>",
         "100", "Autorizado o uso da NF-e"},
        {"<NfeStatus>0000</NfeStatus><NfeMotivo>Processado</NfeMotivo><NfeCStat></NfeCStat>", "0000", "Processado"},
        {"<NfeStatus>0000</NfeStatus><NfeMotivo>Processado</NfeMotivo><NfceXmlComp></NfceXmlComp>"
         "<NfeCStat>204</NfeCStat>",
         "204", "Processado"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.elementos);
        Responde(Envelope(c.elementos + "<NfeXml><![CDATA[<nfeProc/>]]></NfeXml>"));
        dms::TConsultaNFe consulta;
        // The result is not checked, as the subject here is which element wins and not the success
        // rule.
        consulta.Executa();
        EXPECT_EQ(consulta.Status(), c.status);
        EXPECT_EQ(consulta.Motivo(), c.motivo);
        EXPECT_EQ(consulta.XmlRetorno(), "<nfeProc/>");
    }
}

TEST_F(NfeObjetoTest, AGatewayReplyOfModel65ReadsItsExpandedDocumentOrTheRawReply) {
    // The model is digits 21 and 22 of the key, after state (2), year and month (4) and CNPJ (14):
    // here 65. The key of the last case differs from this one only in those two digits, which read
    // 55.
    const std::string chave65 = "35251212345678000195650010000000011000000010";
    const std::string compacto = rzfuncoesgerais01::CompressNfe(
        "<Retorno><NfeCStat>150</NfeCStat><NfeXMotivo>Autorizado fora de prazo</NfeXMotivo></Retorno>");
    // NfeCStat 999 is a decoy: a status of 150 can only come from the expanded compact document,
    // so the test fails if the outer element is read instead.
    Responde(Envelope("<NfeStatus>0000</NfeStatus><NfeMotivo>OK</NfeMotivo><NfeChave>" + chave65 +
                      "</NfeChave><NfceXmlComp><![CDATA[" + compacto +
                      "]]></NfceXmlComp><NfeCStat>999</NfeCStat><NfeXml>doc</NfeXml>"));
    dms::TConsultaNFe expandido;
    EXPECT_TRUE(expandido.Executa());
    EXPECT_EQ(expandido.Status(), "150");
    EXPECT_EQ(expandido.Motivo(), "Autorizado fora de prazo");
    EXPECT_EQ(expandido.XmlRetorno(), "doc");

    // A compact document that does not expand: the raw reply's NfeCStat and NfeXMotivo.
    Responde(Envelope("<NfeStatus>0000</NfeStatus><NfeMotivo>OK</NfeMotivo><NfeChave>" + chave65 +
                      "</NfeChave><NfceXmlComp>não é base64</NfceXmlComp><NfeCStat>539</NfeCStat>"
                      "<NfeXMotivo>Duplicidade</NfeXMotivo><NfeXml>doc</NfeXml>"));
    // A compact document that cannot be expanded does not fail the query: no exception leaves
    // Executa, the answer is still true, and NfeXml is read as before.
    dms::TConsultaNFe bruto;
    EXPECT_TRUE(bruto.Executa());
    EXPECT_EQ(bruto.Status(), "539");
    EXPECT_EQ(bruto.Motivo(), "Duplicidade");
    EXPECT_EQ(bruto.XmlRetorno(), "doc");

    // Model 55: cStat and xMotivo of the compact text as it stands.
    Responde(
        Envelope("<NfeStatus>0000</NfeStatus><NfeMotivo>OK</NfeMotivo><NfeChave>"
                 "35251212345678000195550010000000011000000010</NfeChave><NfceXmlComp><![CDATA[<protNFe><cStat>"
                 "100</cStat><xMotivo>Autorizado</xMotivo></protNFe>]]></NfceXmlComp><NfeCStat>1</NfeCStat>"));
    // The compact text is plain XML here, not compressed, and its tags have no Nfe prefix. The
    // outer NfeCStat of 1 shows that the inner cStat wins for this model too.
    dms::TConsultaNFe modelo55;
    modelo55.Executa();
    EXPECT_EQ(modelo55.Status(), "100");
    EXPECT_EQ(modelo55.Motivo(), "Autorizado");
}

TEST_F(NfeObjetoTest, AReplyWithoutStatusPassesOnlyTheRulesThatAllowAnEmptyStatus) {
    Responde(Envelope("<NfeMotivo>sem status</NfeMotivo>"));
    // The reason is present but the status is not, so Status() must stay empty and not be filled
    // from elsewhere. Six of the eight entries accept that as success.
    for (const auto& op : Operacoes()) {
        SCOPED_TRACE(op.nome);
        const std::string nome = op.nome;
        // The service status wants three characters; signing wants "0000".
        const bool esperado = nome != "ConsultaServico" && nome != "AssinaNFe";
        EXPECT_EQ(op.executa([](const dms::TNfeObjeto& o) { EXPECT_EQ(o.Status(), ""); }), esperado);
    }
    // The service status rule goes by length: "107" has three characters and passes, "1070" has
    // four and fails, and the empty status above failed for the same reason.
    Responde(Envelope("<NfeStatus>107</NfeStatus>"));
    dms::TConsultaServico servico;
    EXPECT_TRUE(servico.Executa());
    Responde(Envelope("<NfeStatus>1070</NfeStatus>"));
    dms::TConsultaServico quatro;
    EXPECT_FALSE(quatro.Executa());
}

TEST_F(NfeObjetoTest, SigningSkipsSignedDocumentsAndTheGatewayTypes) {
    // Set although the first three cases must not use it: a call made by mistake would bring back
    // the "assinada" text and show in XmlRetorno as well as in chamadas.
    Responde(Envelope("<NfeStatus>0000</NfeStatus><NfeXml><![CDATA[<NFe>assinada</NFe>]]></NfeXml>"));
    const std::string assinada = "<NFe><infNFe/><Signature><KeyInfo><X509Data>x</X509Data></KeyInfo></Signature></NFe>";
    struct Caso {
        std::string tipo, xml;
    };
    // Two separate reasons to skip: the first document already carries a signature under an
    // ordinary type, the other two are unsigned but have a type that is not signed here.
    for (const Caso& c : {Caso{"1", assinada}, Caso{"MI", "<NFe/>"}, Caso{"SS", "<NFe/>"}}) {
        SCOPED_TRACE(c.tipo);
        dms::TAssinaNFe assina;
        assina.TipoServico = c.tipo;
        assina.XmlNfe = c.xml;
        // Skipping counts as success although the status stays empty, which the rule for a reply
        // would refuse. The caller gets its own document back and can go on as if it had been
        // signed.
        EXPECT_TRUE(assina.Executa());
        EXPECT_EQ(assina.XmlRetorno(), c.xml);
        EXPECT_EQ(assina.Status(), "");
    }
    EXPECT_TRUE(chamadas.empty());

    // The counterpart of the skipped types: "MD" with an unsigned document does reach the library,
    // and XmlRetorno then holds the reply's document in place of the input.
    dms::TAssinaNFe md;
    md.TipoServico = "MD";
    md.XmlNfe = "<NFe/>";
    EXPECT_TRUE(md.Executa());
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].funcao, "AssinaNfe");
    EXPECT_EQ(md.XmlRetorno(), "<NFe>assinada</NFe>");
}

TEST_F(NfeObjetoTest, TheCnpjSetterFillsToFourteenButTheSaleStartKeepsItsOwn) {
    dms::TDistribuicaoDFe dfe;
    // Eleven digits get three zeros on the left: 12345678901 becomes 00012345678901. A value that
    // already has fourteen digits is left alone, as the end of the test shows.
    dfe.SetCnpj("12345678901");
    EXPECT_EQ(dfe.Cnpj(), "00012345678901");
    Responde(Envelope("<NfeStatus>138</NfeStatus>"));
    dfe.Executa();
    ASSERT_EQ(chamadas.size(), 1u);
    // The filled value, not the one given to the setter, is what the library receives.
    EXPECT_EQ(chamadas[0].documento, "00012345678901");
    dfe.SetCnpj("12345678000195");
    EXPECT_EQ(dfe.Cnpj(), "12345678000195");
}

TEST_F(NfeObjetoTest, ADomeReplyOfNullAnswersFalseUnread) {
    // A reply of the bare word null is no envelope. ExecutaDome answers false before reading any
    // element, so Status stays empty, yet XmlRetorno keeps the raw text. The call itself was made,
    // with DomeCorpoJson passed on unchanged.
    Responde("null");
    dms::TDistribuicaoDFe dome;
    dome.DomeCorpoJson = "{\"cnpj\":\"1\"}";
    EXPECT_FALSE(dome.ExecutaDome());
    EXPECT_EQ(dome.Status(), "");
    EXPECT_EQ(dome.XmlRetorno(), "null");
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].documento, "{\"cnpj\":\"1\"}");

    // Any other DOME reply goes through the usual reading: NfeCStat 100 takes the place of 0000.
    Responde(Envelope("<NfeStatus>0000</NfeStatus><NfeCStat>100</NfeCStat>"));
    dms::TDistribuicaoDFe lida;
    EXPECT_TRUE(lida.ExecutaDome());
    EXPECT_EQ(lida.Status(), "100");
}

TEST_F(NfeObjetoTest, ASubmissionReadsItsOwnElementsAndTheProtocolOfItsCompactDocument) {
    const std::string chave = "35251212345678000195650010000000011000000010";
    // This protocol ends in 99 and the envelope's NfeProtocolo in 01, so the check on Protocolo
    // tells which of the two was used: the compact document's wins.
    const std::string nfce = "<nfeProc><protNFe><infProt><nProt>135250000000099</nProt></infProt></protNFe></nfeProc>";
    // RetornoSAT has three possible sources in this test, each with its own text: the caller, the
    // library's output and the envelope. Only the envelope's "sat" may remain at the end.
    biblioteca->retornoSat = "alterado pela biblioteca";
    Responde(
        Envelope("<NfeStatus>100</NfeStatus><NfeMotivo>Autorizado o uso da NF-e</NfeMotivo>"
                 "<NfeProtocolo>135250000000001</NfeProtocolo><NfeRecibo>351000000000001</NfeRecibo>"
                 "<NfeDtHrProcessamento>2025/03/04 10:20:30</NfeDtHrProcessamento><NfeChave>" +
                 chave +
                 "</NfeChave><NfceDanfe><![CDATA[danfe]]></NfceDanfe><NfceUrl>http://q</NfceUrl>"
                 "<NfceXmlComp>" +
                 rzfuncoesgerais01::CompressNfe(nfce) +
                 "</NfceXmlComp><NfcenCFe>12</NfcenCFe><NfcenSerieSAT>9</NfcenSerieSAT>"
                 "<NfceRetornoSAT><![CDATA[sat]]></NfceRetornoSAT><NfeEnv><![CDATA[<NFe/>]]></NfeEnv>"));
    dms::TRecepcaoNFe envio;
    envio.XmlNfe = "<NFe/>";
    envio.RetornoSAT = "do chamador";
    EXPECT_TRUE(envio.Executa());
    EXPECT_EQ(envio.Status(), "100");
    EXPECT_EQ(envio.Protocolo, "135250000000099");
    EXPECT_EQ(envio.NroRecibo, "351000000000001");
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", envio.DtHrRecebimento), "2025-03-04 10:20:30");
    EXPECT_EQ(envio.ChaveNfe, chave);
    EXPECT_EQ(envio.Danfe, "danfe");
    EXPECT_EQ(envio.UrlDanfe, "http://q");
    EXPECT_EQ(envio.nCFe, "12");
    EXPECT_EQ(envio.nSerieSAT, "9");
    EXPECT_EQ(envio.RetornoSAT, "sat");
    // Model 65: the compact document ends expanded.
    EXPECT_EQ(envio.XmlCompactado, nfce);
    EXPECT_EQ(envio.XmlEnvio(), "<NFe/>");
}

TEST_F(NfeObjetoTest, QueryAndBatchResultReadProtocolAndDate) {
    Responde(
        Envelope("<NfeStatus>100</NfeStatus><NfeProtocolo>135250000000002</NfeProtocolo>"
                 "<NfeDtHrProcessamento>2025/12/31 23:59:58</NfeDtHrProcessamento>"
                 "<NfeChave>35251212345678000195550010000000011000000010</NfeChave>"));
    dms::TConsultaNFe consulta;
    // A placeholder that the reply must overwrite: after the query ChaveNfe holds the key from
    // NfeChave.
    consulta.ChaveNfe = "x";
    EXPECT_TRUE(consulta.Executa());
    EXPECT_EQ(consulta.Protocolo, "135250000000002");
    EXPECT_EQ(consulta.ChaveNfe, "35251212345678000195550010000000011000000010");
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", consulta.DtHrProcessamento), "2025-12-31 23:59:58");
    dms::TRetRecepcaoNFe lote;
    lote.NroRecibo = "351000000000001";
    EXPECT_TRUE(lote.Executa());
    EXPECT_EQ(lote.Protocolo, "135250000000002");
    // Both operations read the same reply. The second recorded call belongs to the batch result,
    // which sends its receipt number as the document.
    ASSERT_EQ(chamadas.size(), 2u);
    EXPECT_EQ(chamadas[1].documento, "351000000000001");
    // A malformed date reads as zero.
    Responde(Envelope("<NfeStatus>100</NfeStatus><NfeDtHrProcessamento>31/12/2025</NfeDtHrProcessamento>"));
    // Day-first order is not the yyyy/mm/dd the reader expects. The date becomes zero without an
    // exception, so a caller has to treat zero as no date.
    dms::TRetRecepcaoNFe malformada;
    malformada.Executa();
    EXPECT_EQ(malformada.DtHrProcessamento, 0);
}

TEST_F(NfeObjetoTest, SaleStartAndReconciliationAnswerByTheirOutputsAndKeepABareErrorText) {
    // These two classes are judged by the output values the library fills, not by an NfeStatus.
    // The reply is plain JSON, which comes back in XmlRetorno untouched.
    biblioteca->idPagamento = "77";
    biblioteca->idReferencia = "ref-1";
    Responde("{\"ok\":true}");
    dms::TIniciaVendaQexSat venda;
    // Three digits must come out as three digits: unlike the setter of TDistribuicaoDFe, nothing
    // is filled with zeros here.
    venda.Cnpj = "123";
    EXPECT_TRUE(venda.Executa());
    EXPECT_EQ(venda.IdPagamento, "77");
    EXPECT_EQ(venda.IdReferenciaClient, "ref-1");
    EXPECT_EQ(venda.Cnpj, "123");
    EXPECT_EQ(venda.XmlRetorno(), "{\"ok\":true}");

    biblioteca->respostaConciliacao = "{\"Chave\":\"x\"}";
    dms::TConciliarCFeMFE concilia;
    EXPECT_TRUE(concilia.Executa());
    EXPECT_EQ(concilia.Retorno, "{\"Chave\":\"x\"}");

    Falha("integrador fora");
    // Both outputs are emptied because success is read from them and the recorded library would
    // still hold the values of the first half. idPagamento keeps its 77.
    biblioteca->idReferencia.clear();
    biblioteca->respostaConciliacao.clear();
    dms::TIniciaVendaQexSat falha;
    EXPECT_FALSE(falha.Executa());
    // Only the module text is left: no envelope around it and no trace of "integrador fora".
    EXPECT_EQ(falha.XmlRetorno(), "Erro ao executar módulo [VeskDmsNfeCon]");
    dms::TConciliarCFeMFE semResposta;
    EXPECT_FALSE(semResposta.Executa());
    EXPECT_EQ(semResposta.XmlRetorno(), "Erro ao executar módulo [VeskDmsNfeCon]");
}

TEST_F(NfeObjetoTest, InternetAccessAndServiceStatusRoutines) {
    // The old text proves that a successful check clears the message. "S" is the answer for access
    // and "N" the one for none.
    std::string mensagem = "antiga";
    Responde("S");
    EXPECT_TRUE(dms::VerificaAcessoInternet("MI", "https://gw", mensagem));
    EXPECT_EQ(mensagem, "");
    Responde("N");
    EXPECT_FALSE(dms::VerificaAcessoInternet("MI", "https://gw", mensagem));
    Falha("sem rede");
    EXPECT_FALSE(dms::VerificaAcessoInternet("MI", "https://gw", mensagem));
    // This routine joins module text and error with a colon and no CDATA, unlike the reason that
    // ConsultaStatusServico gives below for the same failure.
    EXPECT_EQ(mensagem, "Erro ao executar módulo [VeskDmsNfeCon]: sem rede");

    std::string status, motivo;
    // The failure set above is still in force, so the two outputs receive the status and reason of
    // the error envelope. The next call reuses the same variables and must overwrite both.
    dms::ConsultaStatusServico("4.00", "https://sefaz", 2, 35, "", "1", "", "", "", "1", status, motivo);
    EXPECT_EQ(status, "9000");
    EXPECT_EQ(motivo, "Erro ao executar módulo [VeskDmsNfeCon]]: <![CDATA[sem rede]]>");
    Falha("");
    Responde(Envelope("<NfeStatus>107</NfeStatus><NfeMotivo>Servico em Operacao</NfeMotivo>"));
    dms::ConsultaStatusServico("4.00", "https://sefaz", 2, 35, "", "1", "", "", "", "1", status, motivo);
    EXPECT_EQ(status, "107");
    EXPECT_EQ(motivo, "Servico em Operacao");
}

TEST(NfeCompactada, ExpandsWhatItCompactedAndRefusesOtherTexts) {
    // The accented letters make the round trip cover bytes outside ASCII, which must come back
    // unchanged.
    const std::string documento = "<NFe>ção</NFe>";
    EXPECT_EQ(rzfuncoesgerais01::DecompressNfe(rzfuncoesgerais01::CompressNfe(documento)), documento);
    // Valid base64 is not enough: the decoded bytes must also be compressed data. Text outside the
    // base64 alphabet and empty text are refused by exception too, never returned as they came.
    EXPECT_ANY_THROW(rzfuncoesgerais01::DecompressNfe("PE5GZS8+"));  // base64 of plain text
    EXPECT_ANY_THROW(rzfuncoesgerais01::DecompressNfe("%%%"));
    EXPECT_ANY_THROW(rzfuncoesgerais01::DecompressNfe(""));
}

TEST(NfeCompactada, Modulo11OfTheAccessKey) {
    // The standard's worked example: sum 644, remainder 6, digit 5.
    EXPECT_EQ(rzfuncoesgerais01::Modulo11("5206043300991100250655012000000780026730161"), 5);
    // Remainders 0 and 1 give 0.
    EXPECT_EQ(rzfuncoesgerais01::Modulo11("0"), 0);
    // One digit takes weight 2, so the sum is 6 x 2 = 12. The plain subtraction would give 10,
    // which does not fit in one digit, hence the 0.
    EXPECT_EQ(rzfuncoesgerais01::Modulo11("6"), 0);  // 12 % 11 = 1
}

}  // namespace
