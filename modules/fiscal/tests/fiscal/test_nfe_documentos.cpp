// The voiding, DPEC and processed NF-e documents: hand-written requests,
// processed documents accepted by the standard's schemas, the DPEC reply
// file, and the text files of the fiscal documents.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "dms/aplicacao.h"
#include "dms/assinatura_xml.h"
#include "dms/nfe_dpec.h"
#include "dms/nfe_inutilizacao.h"
#include "dms/nfe_proc.h"
#include "dms/testing/esquema_xml.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "nfe_teste.h"

namespace {

namespace fs = std::filesystem;
using dms::testing::Envelope;

// Reads as UF 35, month 2503, CNPJ 12345678000195, model 55, series 001, number 000000123,
// emission type 1, code 00000123 and check digit 8, 44 digits together. The DPEC reply file is
// named after it, so the tests build that name from this constant.
const std::string kChave = "35250312345678000195550010000001231000001238";
const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// Reads in binary mode so that line ends reach the comparisons as the bytes on disk. A file that
// cannot be opened gives an empty string, not an error, so a wrong path shows up as a mismatch.
std::string Le(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// Signs the element named by tag with the test client's certificate. The schemas of the processed
// documents require the signature inside the request or NF-e, so an unsigned text would fail them.
std::string Assina(const std::string& xml, const std::string& tag) {
    const auto& cert = dms::testing::Certificados();
    return dms::AssinaXml(xml, tag, cert.clientePfx, dms::testing::CertificadosTeste::SenhaCliente());
}

class DocumentosTest : public dms::testing::NfeTest {
protected:
    dms::testing::PastaDeDados dados;
    // A reference into dados, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const fs::path& pasta = dados.pasta;
};

void PreencheInutilizacao(dms::TInutilizaNfe& i) {
    i.CodigoUF = 35;
    i.Setano(2025);
    i.SetCnpj("12345678000195");
    i.modNF = 55;
    i.serie = 1;
    i.nNFIni = 1;
    i.nNFFin = 10;
    i.Ambiente = 2;
    i.xJust = "Numeração pulada por falha do sistema";
}

TEST_F(DocumentosTest, VoidingBuildsItsRequestAndTheProcessedDocumentTheSchemaAccepts) {
    dms::TInutilizaNfe i;
    PreencheInutilizacao(i);
    EXPECT_EQ(i.ano(), 25);
    // The key is UF 35, year 25, the CNPJ, model 55, then series 001 and the range 000000001 to
    // 000000010, padded to 3, 9 and 9 digits: 41 digits in all.
    EXPECT_EQ(i.ChaveDeAcesso(), "35251234567800019555001000000001000000010");
    // The Id pads the series and the range while the elements carry them bare: 001 against 1. The
    // justification loses the tilde of its "ã" but keeps its "ç", so "Numeração" becomes
    // "Numeraçao".
    const std::string infInut =
        "<infInut Id=\"ID35251234567800019555001000000001000000010\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ>"
        "<cUF>35</cUF><ano>25</ano><CNPJ>12345678000195</CNPJ><mod>55</mod><serie>1</serie><nNFIni>1</nNFIni>"
        "<nNFFin>10</nNFFin><xJust>Numeraçao pulada por falha do sistema</xJust></infInut>";
    EXPECT_EQ(i.MontaXmlInutilizacao(), infInut);

    // The class hands over the bare infInut, as the check on chamadas shows; the signed inutNFe
    // exists only in the reply. The test therefore has to sign it here for the processed document
    // to pass its schema.
    const std::string enviado = Assina("<inutNFe " + kNs + " versao=\"4.00\">" + infInut + "</inutNFe>", "infInut");
    const std::string recebido =
        "<retInutNFe versao=\"4.00\" " + kNs +
        "><infInut><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
        "<cStat>102</cStat><xMotivo>Inutilizacao de numero homologado</xMotivo><cUF>35</cUF><ano>25</ano>"
        "<CNPJ>12345678000195</CNPJ><mod>55</mod><serie>1</serie><nNFIni>1</nNFIni><nNFFin>10</nNFFin>"
        "<dhRecbto>2025-03-04T10:00:00-03:00</dhRecbto><nProt>135250000000555</nProt></infInut></retInutNFe>";
    // CDATA keeps the two inner documents as plain text, so their own tags do not become elements
    // of the envelope. The date comes with slashes and no offset, unlike dhRecbto in the
    // authority's document.
    Responde(
        Envelope("<NfeStatus>102</NfeStatus><NfeMotivo>Inutilizacao de numero homologado</NfeMotivo>"
                 "<NfeProtocolo>135250000000555</NfeProtocolo><NfeDtHrProcessamento>2025/03/04 10:00:00"
                 "</NfeDtHrProcessamento><NfeEnv><![CDATA[" +
                 enviado + "]]></NfeEnv><NfeXml><![CDATA[" + recebido + "]]></NfeXml>"));
    EXPECT_TRUE(i.Executa());
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].documento, infInut);
    EXPECT_EQ(i.Status(), "102");
    EXPECT_EQ(i.Protocolo(), "135250000000555");
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn", i.DtHrRecebimento()), "2025-03-04 10:00");
    EXPECT_EQ(dms::testing::ErroEsquema("procInutNFe_v4.00.xsd", i.XmlInutilizacao), "") << i.XmlInutilizacao;
    // Searching backwards from position 0 can match only at the start, so this is a test of the
    // prefix. It pins the declaration and the capital P of the root element.
    EXPECT_EQ(i.XmlInutilizacao.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\"", 0), 0u);
}

TEST_F(DocumentosTest, AFailedVoidingStillBuildsTheProcessedDocumentWithEmptyParts) {
    Falha("certificado vencido");
    dms::TInutilizaNfe i;
    PreencheInutilizacao(i);
    EXPECT_FALSE(i.Executa());
    EXPECT_EQ(i.Status(), "9000");
    // Both wrappers are written with their namespace and version even when the call brought
    // nothing back, so a document that is not empty is no sign of success; the answer of Executa
    // and the status are.
    EXPECT_EQ(i.XmlInutilizacao, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProcInutNFe versao=\"4.00\" " + kNs +
                                     "><inutNFe " + kNs + " versao=\"4.00\"></inutNFe><retInutNFe versao=\"4.00\" " +
                                     kNs + "></retInutNFe></ProcInutNFe>");
}

TEST_F(DocumentosTest, TheYearKeepsItsLastTwoDigits) {
    dms::TInutilizaNfe i;
    // The pairs fit the remainder of a division by 100: 2025 gives 25, 5 stays 5 and 2000 gives 0.
    for (const auto& [ano, guardado] : {std::pair{2025, 25}, {2024, 24}, {5, 5}, {2000, 0}}) {
        i.Setano(ano);
        EXPECT_EQ(i.ano(), guardado) << ano;
    }
    // The stored number is 5, but the element needs two digits, so the padding to 05 happens when
    // the XML is built.
    i.Setano(2005);
    EXPECT_NE(i.MontaXmlInutilizacao().find("<ano>05</ano>"), std::string::npos);
}

void PreencheDpec(dms::TRecepcaoDpec& d) {
    d.CodigoUF = 35;
    d.Ambiente = 2;
    d.SetCnpj("12345678000195");
    d.verProc = "DMS 1.0";
    d.IEEmitente = "110042490114";
    d.chNFe = kChave;
    d.SetCpfCnpj("12345678909");
    d.UF = "SP";
    d.vNF = 1500.5;
    d.vICMS = 180.06;
    d.vST = 0;
}

TEST_F(DocumentosTest, DpecSendsItsRequestKeepsTheReplyAndReadsTheRegistration) {
    dms::TRecepcaoDpec d;
    PreencheDpec(d);
    const std::string resposta = Envelope(
        "<NfeStatus>124</NfeStatus><NfeMotivo>DPEC recebido pelo Sistema de Contingencia</NfeMotivo>"
        "<nRegDPEC>335250000000001</nRegDPEC><dhRegDPEC>2025/03/04 10:30:00</dhRegDPEC>");
    Responde(resposta);
    EXPECT_TRUE(d.Executa());
    ASSERT_EQ(chamadas.size(), 1u);
    // The Id is "DPEC" and the CNPJ, with no number of its own. Amounts get two decimals, so
    // 1500.5 becomes 1500.50 and 0 becomes 0.00, and the eleven-digit recipient goes out as a CPF.
    EXPECT_EQ(chamadas[0].documento,
              "<infDPEC Id=\"DPEC12345678000195\"><ideDec><cUF>35</cUF><tpAmb>2</tpAmb><verProc>DMS 1.0</verProc>"
              "<CNPJ>12345678000195</CNPJ><IE>110042490114</IE></ideDec><resNFe><chNFe>" +
                  kChave +
                  "</chNFe><CPF>12345678909</CPF><UF>SP</UF><vNF>1500.50</vNF><vICMS>180.06</vICMS><vST>0.00</vST>"
                  "</resNFe></infDPEC>");
    EXPECT_EQ(d.NroRegDpec(), "335250000000001");
    EXPECT_EQ(kdt::FormatDateTime("yyyy-mm-dd hh:nn:ss", d.DtHrRegDpec()), "2025-03-04 10:30:00");
    // The file keeps the whole envelope as received, followed by one line end, and not just the
    // fields read from it.
    EXPECT_EQ(Le(pasta / ("Ret_DPec_" + kChave + ".xml")), resposta + "\r\n");

    // A fourteen-digit recipient is a CNPJ.
    d.SetCpfCnpj("98765432000198");
    EXPECT_NE(d.MontaXmlDpec().find("</chNFe><CNPJ>98765432000198</CNPJ><UF>"), std::string::npos);
}

TEST_F(DocumentosTest, DpecAnswersFalseForAFourCharacterStatusEvenWithARegistration) {
    // The list also holds a three-character and an empty status, so length alone does not decide;
    // 124 is the status that answers true in these tests. The registration number is read in each
    // round, whatever Executa answers.
    for (const std::string status : {"9000", "1240", "924", ""}) {
        SCOPED_TRACE(status);
        Responde(Envelope("<NfeStatus>" + status + "</NfeStatus><nRegDPEC>335250000000002</nRegDPEC>"));
        dms::TRecepcaoDpec d;
        PreencheDpec(d);
        EXPECT_FALSE(d.Executa());
        EXPECT_EQ(d.NroRegDpec(), "335250000000002");
    }
    // A failed call: the reply file holds the error envelope.
    Falha("recusado");
    dms::TRecepcaoDpec falha;
    PreencheDpec(falha);
    EXPECT_FALSE(falha.Executa());
    EXPECT_EQ(falha.NroRegDpec(), "");
    EXPECT_NE(Le(pasta / ("Ret_DPec_" + kChave + ".xml")).find("<NfeStatus>9000</NfeStatus>"), std::string::npos);
}

TEST_F(DocumentosTest, ARegistrationIsReadEvenWhenItsReplyFileCannotBeWritten) {
    // Points the application at a folder that does not exist, so the reply file has nowhere to go.
    // The last check of the test shows that the folder is not created on the way.
    dms::TAplicacao::SetHomeFolder((pasta / "nao-existe").string());
    Responde(
        Envelope("<NfeStatus>124</NfeStatus><nRegDPEC>335250000000003</nRegDPEC>"
                 "<dhRegDPEC>2025/03/04 11:00:00</dhRegDPEC>"));
    dms::TRecepcaoDpec d;
    PreencheDpec(d);
    EXPECT_TRUE(d.Executa());
    EXPECT_EQ(d.NroRegDpec(), "335250000000003");
    EXPECT_EQ(d.Status(), "124");
    EXPECT_FALSE(fs::exists(pasta / "nao-existe"));
}

TEST(NfeProc, TheProcessedDocumentJoinsTheSignedNfeAndItsProtocol) {
    // The fixture is trimmed because the expected text below joins the documents with nothing
    // between them. Checking the signed NF-e against its own schema first keeps a fault of the
    // fixture apart from a fault of the joining.
    const std::string nfe = Assina(kdt::Trim(Le(DMS_FIXTURES_DIR "/nfe_55.xml")), "infNFe");
    ASSERT_EQ(dms::testing::ErroEsquema("nfe_v4.00.xsd", nfe), "");
    const std::string protocolo =
        "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + kChave +
        "</chNFe><dhRecbto>2025-03-04T09:01:00-03:00</dhRecbto><nProt>135250000000123</nProt>"
        "<digVal>vFL68WETQ+mvj1aJAMDx+oVi928=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e"
        "</xMotivo></infProt></protNFe>";
    // Holds two protNFe elements; the expected document carries the first alone.
    const std::string resposta = "<retConsSitNFe versao=\"4.00\" " + kNs + "><cStat>100</cStat>" + protocolo +
                                 "<protNFe versao=\"4.00\">segundo</protNFe></retConsSitNFe>";
    // The declaration in front of the NF-e must be dropped, since XML allows one only at the very
    // start of a document and the result writes its own.
    const std::string proc = dms::MontaNfeProc("<?xml version=\"1.0\"?>" + nfe, resposta);
    EXPECT_EQ(proc, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" " + kNs + ">" + nfe +
                        protocolo + "</nfeProc>");
    EXPECT_EQ(dms::testing::ErroEsquema("procNFe_v4.00.xsd", proc), "");

    // Without a protNFe in the reply the NF-e is still wrapped, with nothing after it; no
    // exception and no empty result tells the caller that the protocol is absent.
    EXPECT_EQ(dms::MontaNfeProc(nfe, "<retConsSitNFe><cStat>217</cStat></retConsSitNFe>"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc versao=\"4.00\" " + kNs + ">" + nfe + "</nfeProc>");
}

TEST(GravaArquivoTexto, NewFileAppendAndCodePage) {
    // The process number in the name keeps test processes running at the same time from writing to
    // one file.
    const fs::path arquivo = fs::temp_directory_path() / ("dms-grava-" + std::to_string(::getpid()) + ".txt");
    // "N" starts the file afresh and "A" adds to it, each text ending in CR LF. With the last
    // argument false the UTF-8 text is written in a single-byte code page, "ç" as E7 and "ã" as
    // E3; with true it stays UTF-8.
    dms::GravaArquivoTexto(arquivo.string(), "primeira ção", "N", false);
    EXPECT_EQ(Le(arquivo), "primeira \xE7\xE3o\r\n");
    dms::GravaArquivoTexto(arquivo.string(), "segunda", "A", false);
    EXPECT_EQ(Le(arquivo), "primeira \xE7\xE3o\r\nsegunda\r\n");
    dms::GravaArquivoTexto(arquivo.string(), "nova ção", "N", true);
    EXPECT_EQ(Le(arquivo), "nova ção\r\n");
    fs::remove(arquivo);
    EXPECT_ANY_THROW(dms::GravaArquivoTexto("/nao/existe/arquivo.txt", "x", "N", false));
}

}  // namespace
