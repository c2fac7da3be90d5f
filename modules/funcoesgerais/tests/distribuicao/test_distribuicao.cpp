// DistribuicaoDFe and DistribuicaoCTe over the wire against the fake tax
// authority: the NSU row, what each kind of document records, the CNPJ and
// root filters, a batch that fails halfway, two sessions at once and the
// CT-e test files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/testing/autoridade_fiscal_falsa.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/servidor_http_local.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"
#include "nfe_suite.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using dms::testing::AutoridadeFiscalFalsa;
using dms::testing::kFG;

// The first eight digits of a CNPJ are its root, the next four the branch. 11222333 is shared by
// both constants here, so the root filter sees them as one company while a full comparison tells
// them apart.
const std::string kCnpj1 = "11222333000181";  // branch 1
const std::string kCnpj2 = "11222333000262";  // branch 2, same root
const std::string kFornecedor = "55444333000122";
const std::string kTransportadora = "99888777000166";
const Json kCallback = {{"$callback", "cbPfMensagem"}};

std::string Le(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// Left-pads with zeros and returns a longer value whole: Zeros(31, 9) gives "000000031". The size
// is cast to int before the comparison so that the unsigned subtraction runs only when its result
// is positive.
std::string Zeros(long valor, int largura) {
    std::string t = std::to_string(valor);
    return std::string(largura > static_cast<int>(t.size()) ? largura - t.size() : 0, '0') + t;
}

// An access key of an emitter (the check digit is not verified by the reader).
std::string Chave(const std::string& cnpj, int serie, long numero) {
    // The pieces add up to the 44 digits of a key: 6 + 14 + 2 + 3 + 9 + 1 + 8 + 1. This holds only
    // for a 14-digit cnpj, so a CPF has to be passed with zeros in front.
    return "352503" + cnpj + "55" + Zeros(serie, 3) + Zeros(numero, 9) + "1" + "00000123" + "0";
}

// A processed NF-e (nfeProc) of an emitter to a recipient CNPJ.
std::string NfeProc(const std::string& emitente, const std::string& nome, const std::string& destinatario,
                    const std::string& chave, int serie, long numero, const std::string& total) {
    // Builds the note by replacing exact pieces of the fixture, so the searched texts must stay
    // identical to what nfe_55.xml holds, spacing included.
    std::string nfe = kdt::Trim(Le(fs::path(DMS_FIXTURES_DIR) / "nfe_55.xml"));
    nfe = kdt::SubstituiStr(nfe, "<CNPJ>12345678000195</CNPJ><xNome>Concessionaria Demo Ltda</xNome>",
                            "<CNPJ>" + emitente + "</CNPJ><xNome>" + nome + "</xNome>");
    // The fixture is addressed to a CPF; the whole element is swapped for a CNPJ because the
    // branch filter needs a company as recipient.
    nfe = kdt::SubstituiStr(nfe, "<dest><CPF>12345678909</CPF>", "<dest><CNPJ>" + destinatario + "</CNPJ>");
    nfe = kdt::SubstituiStr(nfe, "<serie>1</serie><nNF>123</nNF>",
                            "<serie>" + std::to_string(serie) + "</serie><nNF>" + std::to_string(numero) + "</nNF>");
    nfe = kdt::SubstituiStr(nfe, "<vNF>100.00</vNF>", "<vNF>" + total + "</vNF>");
    // The key goes both into the note's identifier and into chNFe of the protocol below. Nothing
    // derives it from serie and numero, so callers must pass the same numbers here as they gave to
    // Chave.
    nfe = kdt::SubstituiStr(nfe, "NFe35250312345678000195550010000001231000001238", "NFe" + chave);
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + chave +
           "</chNFe><dhRecbto>2025-03-04T09:01:00-03:00</dhRecbto><nProt>135250000000001</nProt><digVal>"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
           "</infProt></protNFe></nfeProc>";
}

// An NF-e summary; id is "<CNPJ>...</CNPJ>" or "<CPF>...</CPF>".
std::string ResNFe(const std::string& chave, const std::string& id, const std::string& nome,
                   const std::string& total) {
    // The emitter arrives as a complete element, which lets one helper make summaries of companies
    // and of persons. There is no series or number element, so a reader can get those two only
    // from the key.
    return "<resNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><chNFe>" + chave + "</chNFe>" + id +
           "<xNome>" + nome +
           "</xNome><IE>123456789012</IE><dhEmi>2025-03-01T09:15:30-03:00</dhEmi><tpNF>1</tpNF><vNF>" + total +
           "</vNF><digVal>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</digVal><dhRecbto>2025-03-01T09:16:00-03:00</dhRecbto>"
           "<nProt>135250000000009</nProt><cSitNFe>1</cSitNFe></resNFe>";
}

// The emitter is fixed to kFornecedor; the tests vary only the key. They use events as documents
// that move the NSU without leaving a row.
std::string ResEvento(const std::string& chave) {
    return "<resEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"><cOrgao>35</cOrgao><CNPJ>" +
           kFornecedor + "</CNPJ><chNFe>" + chave +
           "</chNFe><dhEvento>2025-03-02T10:00:00-03:00</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1"
           "</nSeqEvento><xEvento>Cancelamento</xEvento><dhRecbto>2025-03-02T10:00:01-03:00</dhRecbto><nProt>"
           "135250000000010</nProt></resEvento>";
}

// The CT-e of the fixture with its payer set by toma3 and the recipient's CNPJ.
std::string Cte(const std::string& toma, const std::string& destinatario, const std::string& remetente = kCnpj1) {
    // In the searched texts below, the line break and the eight spaces are part of the match, so
    // reindenting cte_proc.xml would stop the parties from being replaced. With the default
    // remetente the sender stays as the fixture has it.
    std::string xml = Le(fs::path(DMS_CTE_FIXTURES_DIR) / "cte_proc.xml");
    xml = kdt::SubstituiStr(xml, "<toma3><toma>0</toma></toma3>", "<toma3><toma>" + toma + "</toma></toma3>");
    xml = kdt::SubstituiStr(xml, "<dest>\n        <CPF>12345678909</CPF>", "<dest>\n        <CNPJ>" + destinatario + "</CNPJ>");
    xml = kdt::SubstituiStr(xml, "<rem>\n        <CNPJ>11222333000181</CNPJ>", "<rem>\n        <CNPJ>" + remetente + "</CNPJ>");
    return xml;
}
// Must equal the key inside cte_proc.xml. It reads 352503, the carrier's CNPJ, model 57, series
// 001, number 000000456, then the closing digits, which is where the 456 and 57 expected below
// agree with it.
const std::string kChaveCte = "35250399888777000166570010000004561000004564";

// Googletest builds a new object of this class for each test, so every test starts with its own
// fake authority, holding no documents and no recorded requests.
class DistribuicaoTest : public dms::testing::NfeSuite {
protected:
    void SetUp() override {
        NfeSuite::SetUp();
        ::unsetenv("DMS_PASTA_TESTE_DISTRIBUICAO_CTE");
        // Both services of the state are pointed at this test's authority. The addresses belong to
        // that object, so they have to be written again for each test, before the parameters are
        // loaded at the end of the set-up.
        Dml("update GER_NFE_WEBSERVICE set HOM_DISTRIBUICAO_NFE = '" + autoridade.Url("NFeDistribuicaoDFe") +
            "', HOM_DISTRIBUICAO_CTE = '" + autoridade.Url("CTeDistribuicaoDFe") + "' where WS_UF = 'SP'");
        // DOWNLOAD_RAIZ_CNPJ starts as 'N', the setting under which documents issued under the
        // company's own root are left out. Tests that need the other behaviour switch it and load
        // the parameters again.
        Dml("update GER_REVENDA set PATH_CERTIFICADO = '" + dms::testing::Certificados().clientePfx +
            "', PASSWORD_CERTIFICADO = '" + kdt::Cript(dms::testing::CertificadosTeste::SenhaCliente()) +
            "', DOWNLOAD_RAIZ_CNPJ = 'N' where EMPRESA = 1");
        // Each test starts from the demo rows, whatever ran before it.
        Dml("delete from FAT_NFE_DOWNLOAD where REVENDA = 1");
        // The demo row with SEQUENCIA 1 stays, so the first XML a test records gets number 2.
        Dml("delete from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1");
        // With the counter gone, the first distribution call of a test has to create it and asks
        // from NSU 0.
        Dml("delete from GER_NUMERADOR where NUMERADOR = 'ULTIMO_NSU'");
        // Comes last so that the session picks up the addresses and flags written above. A test
        // that changes those tables later calls it again, while changes to GER_NUMERADOR need no
        // reload.
        Carrega(1, "NFe");
    }
    void TearDown() override {
        ::unsetenv("DMS_PASTA_TESTE_DISTRIBUICAO_CTE");
        // The variable belongs to the process, so it is cleared above even when a test stops
        // early; otherwise a later CT-e test could read the test folder instead of calling the
        // service.
        NfeSuite::TearDown();
    }

    // Packs the XML the way the service delivers it. A test that wants unreadable content calls
    // autoridade.Distribui directly.
    void Distribui(long nsu, const std::string& esquema, const std::string& xml) {
        autoridade.Distribui(nsu, esquema, rzfuncoesgerais01::CompressNfe(xml));
    }

    // A call; its result and final parameters.
    dms::client::CallResult Baixa(const std::string& metodo, int nsu = 0, const std::string& cnpj = "") {
        // Uses the fixture's own session; the static overload takes any client, which the
        // two-session test needs.
        return Baixa(*c, metodo, nsu, cnpj);
    }
    static dms::client::CallResult Baixa(dms::client::Client& s, const std::string& metodo, int nsu = 0,
                                         const std::string& cnpj = "") {
        // An nsu of 0 asks from the stored counter, a positive one from that number. The two empty
        // texts are places 4 and 5 of the parameters, which come back holding the status and its
        // message; an empty cnpj leaves the comparison to the session's own.
        return s.Call(kFG, metodo, {1, 1, nsu, kCallback, "", "", cnpj});
    }

    // The rows of a statement, each column as text.
    std::vector<std::vector<std::string>> Linhas(const std::string& sql) {
        // Reads through the server's own connection inside session c, so values come out in that
        // layer's text form: 1234.56 as "1234,56" and dates with the day first.
        std::vector<std::vector<std::string>> linhas;
        InSession(c->SessionId(), [&] {
            for (const auto& r : dms::RetornadmFuncoesGeraisServer()->Db().Query(sql).Rows()) {
                std::vector<std::string> l;
                for (const auto& v : r.Values()) l.push_back(v.AsString());
                linhas.push_back(l);
            }
        });
        return linhas;
    }
    std::string Valor(const std::string& sql) {
        const auto l = Linhas(sql);
        return l.empty() ? "<none>" : l[0][0];
    }
    std::string Nsu(const std::string& tabela = "FAT_NFE_DOWNLOAD") {
        // The counter is kept per table name. CT-e downloads count under FAT_CTE_DOWNLOAD although
        // their rows are written to FAT_NFE_DOWNLOAD.
        return Valor("select PROXIMO_NUMERO from GER_NUMERADOR where EMPRESA = 1 and REVENDA = 1 and TABELA = '" +
                     tabela + "' and NUMERADOR = 'ULTIMO_NSU'");
    }
    // The ultNSU of each distribution request, in order.
    std::vector<long> NsusPedidos() {
        // Works on the requests the authority recorded, skipping those with another root element.
        std::vector<long> nsus;
        for (const auto& p : autoridade.Pedidos())
            if (p.raiz == "distDFeInt") {
                const auto i = p.documento.find("<ultNSU>");
                // The tag is 8 characters long and the NSU after it is taken as 15 digits; atol
                // drops the zeros in front, so 000000000000103 becomes 103. Each distDFeInt
                // request is expected to carry the tag.
                nsus.push_back(std::atol(p.documento.substr(i + 8, 15).c_str()));
            }
        return nsus;
    }

    // Holds the documents to hand out and records the requests received. Tests fill it before a
    // call and inspect it afterwards.
    AutoridadeFiscalFalsa autoridade;
};

TEST_F(DistribuicaoTest, FixturesFollowTheirSchemas) {
    const std::string chave = Chave(kFornecedor, 1, 900);
    // An empty text means that the document is valid. Both forms of the emitter are checked
    // because the filter tests use both.
    EXPECT_EQ(dms::testing::ErroEsquema("resNFe_v1.00.xsd", ResNFe(chave, "<CNPJ>" + kFornecedor + "</CNPJ>", "Xy", "1.00")), "");
    EXPECT_EQ(dms::testing::ErroEsquema("resNFe_v1.00.xsd", ResNFe(chave, "<CPF>12345678909</CPF>", "Xy", "1.00")), "");
    EXPECT_EQ(dms::testing::ErroEsquema("resEvento_v1.00.xsd", ResEvento(chave)), "");
}

TEST_F(DistribuicaoTest, FirstCallMakesTheNsuRowAndRecordsABatch) {
    const std::string chaveNfe = Chave(kFornecedor, 2, 4567);
    const std::string chaveRes = Chave("44555666000177", 1, 890);
    // One of each kind: 101 a full note, 102 a summary, 103 an event about the first note.
    Distribui(101, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Peças São João Ltda", kCnpj1, chaveNfe, 2, 4567, "1234.56"));
    Distribui(102, "resNFe_v1.00.xsd", ResNFe(chaveRes, "<CNPJ>44555666000177</CNPJ>", "Distribuidora Ação", "99.90"));
    Distribui(103, "resEvento_v1.00.xsd", ResEvento(chaveNfe));
    EXPECT_EQ(Nsu(), "<none>");

    const auto r = Baixa("DistribuicaoDFe");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], "138");
    EXPECT_EQ(r.params[5], "Codigo 138");
    EXPECT_EQ(NsusPedidos(), std::vector<long>{0});
    // The request carries the session's CNPJ and passes the schema.
    ASSERT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(autoridade.Pedidos()[0].erro, "");
    EXPECT_NE(autoridade.Pedidos()[0].documento.find("<CNPJ>" + kCnpj1 + "</CNPJ>"), std::string::npos);

    // Amounts read back as the database layer writes them (decimal comma).
    const auto linhas = Linhas(
        "select CHAVE_NFE, NRO_DOCUMENTO, SERIE_DOCUMENTO, VAL_DOCUMENTO, DT_EMISSAO, STATUS_DOCTO, CNPJ_EMITENTE, "
        "IE_EMITENTE, RAZAO_SOCIAL, NSU, NFE_DOWNLOAD, COD_MODELO_NF_USOFISCAL from FAT_NFE_DOWNLOAD where "
        "EMPRESA = 1 and REVENDA = 1 order by NSU");
    // Three documents give two rows, since the event is not recorded as one.
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0], (std::vector<std::string>{chaveNfe, "4567", "2", "1234,56", "04/03/2025 09:00:00", "1",
                                                   kFornecedor, "110042490114", "Peças São João Ltda", "101", "S",
                                                   ""}));
    // 890 and 1 come from the key, because the summary has no such elements. NFE_DOWNLOAD is empty
    // where the full note has "S", and 99.90 reads back without its last zero.
    EXPECT_EQ(linhas[1], (std::vector<std::string>{chaveRes, "890", "1", "99,9", "01/03/2025 09:15:30", "1",
                                                   "44555666000177", "123456789012", "Distribuidora Ação", "102", "",
                                                   ""}));
    const auto recebidos = Linhas(
        "select SEQUENCIA, CHAVE_NFE, CNPJ_EMISSOR, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, DTA_EMISSAO, "
        "CNPJ_DESTINATARIO, VAL_NOTA, XML_NOTA from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1");
    // Only the full note leaves its XML here; a summary has none to keep.
    ASSERT_EQ(recebidos.size(), 1u);
    EXPECT_EQ(recebidos[0][0], "2");  // after the demo row
    // Leaves out the sequence, checked above, and the XML, which is checked by parts below.
    EXPECT_EQ(std::vector<std::string>(recebidos[0].begin() + 1, recebidos[0].end() - 1),
              (std::vector<std::string>{chaveNfe, kFornecedor, "4567", "2", "04/03/2025 09:00:00", kCnpj1,
                                        "1234,56"}));
    const std::string xml = recebidos[0].back();
    // A search from the end limited to position 0 matches only at the very start, so this checks
    // that the stored text keeps its nfeProc wrapper and has nothing in front of it.
    EXPECT_EQ(xml.rfind("<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">", 0), 0u);
    EXPECT_NE(xml.find("<xNome>Peças São João Ltda</xNome>"), std::string::npos);
    EXPECT_NE(xml.find("<chNFe>" + chaveNfe + "</chNFe>"), std::string::npos);
    // The event's NSU is the last one.
    EXPECT_EQ(Nsu(), "103");

    // The next call asks from there and reads nothing.
    const auto nada = Baixa("DistribuicaoDFe");
    EXPECT_EQ(nada.result, true);
    EXPECT_EQ(nada.params[4], "137");
    EXPECT_EQ(nada.params[5], "Codigo 137");
    // The second request starts at 103, the event's number. Had the counter stopped at the last
    // recorded row, it would ask from 102 and receive the event again.
    EXPECT_EQ(NsusPedidos(), (std::vector<long>{0, 103}));
    EXPECT_EQ(Nsu(), "103");
}

TEST_F(DistribuicaoTest, SummaryThenFullDocumentLeavesOneRow) {
    const std::string chave = Chave(kFornecedor, 1, 777);
    // The summary and the full note share one key but have different names, so the row shows which
    // of them supplied its data.
    Distribui(10, "resNFe_v1.00.xsd", ResNFe(chave, "<CNPJ>" + kFornecedor + "</CNPJ>", "Resumo Ltda", "50.00"));
    Baixa("DistribuicaoDFe");
    EXPECT_EQ(Valor("select NFE_DOWNLOAD from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + chave + "'"), "");
    Distribui(11, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Completo Ltda", kCnpj1, chave, 1, 777, "50.00"));
    Baixa("DistribuicaoDFe");
    const auto l = Linhas("select NSU, NFE_DOWNLOAD, RAZAO_SOCIAL from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + chave + "'");
    ASSERT_EQ(l.size(), 1u);
    // The full note moves the NSU from 10 to 11 and sets "S" on the existing row, but the name
    // stays as the summary gave it.
    EXPECT_EQ(l[0], (std::vector<std::string>{"11", "S", "Resumo Ltda"}));  // first with the summary's data
    EXPECT_EQ(Valor("select count(*) from FAT_XMLNFE_RECEBIDO where CHAVE_NFE = '" + chave + "'"), "1");
    // Handed out again: still one row of each.
    Baixa("DistribuicaoDFe", 5);
    // The call above asked from 5, below both 10 and 11, so both documents came back and had to be
    // recognised by their key.
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + chave + "'"), "1");
    EXPECT_EQ(Valor("select count(*) from FAT_XMLNFE_RECEBIDO where CHAVE_NFE = '" + chave + "'"), "1");
}

TEST_F(DistribuicaoTest, GivenNsuAsksFromThereAndNeverLowersTheStoredOne) {
    Baixa("DistribuicaoDFe");  // makes the row
    // Puts the counter far ahead of the documents so that asking from a lower number can be told
    // apart from asking from the stored one.
    Dml("update GER_NUMERADOR set PROXIMO_NUMERO = 900 where NUMERADOR = 'ULTIMO_NSU' and TABELA = 'FAT_NFE_DOWNLOAD'");
    Distribui(600, "resEvento_v1.00.xsd", ResEvento(Chave(kFornecedor, 1, 1)));
    const auto r = Baixa("DistribuicaoDFe", 500);
    EXPECT_EQ(r.params[4], "138");
    EXPECT_EQ(NsusPedidos().back(), 500);
    // The batch ended at 600, below 900, so the counter stays. Storing 600 would make later calls
    // read again what was already passed.
    EXPECT_EQ(Nsu(), "900");
    // A batch that goes past it raises it.
    Distribui(950, "resEvento_v1.00.xsd", ResEvento(Chave(kFornecedor, 1, 2)));
    Baixa("DistribuicaoDFe", 500);
    // Asking from 500 returns 600 and 950; the last one is above 900 and becomes the new value.
    EXPECT_EQ(Nsu(), "950");
}

// An NSU has up to 15 digits: a stored one past 32 bits is asked from and
// raised whole.
TEST_F(DistribuicaoTest, AStoredNsuPast32BitsIsAskedFromAndRaisedWhole) {
    Baixa("DistribuicaoDFe");  // makes the row
    // The value is 2 to the power 32, whose lower 32 bits are all zero. Cut to 32 bits it would
    // become 0, and 4294967301 would become 5.
    Dml("update GER_NUMERADOR set PROXIMO_NUMERO = 4294967296 where NUMERADOR = 'ULTIMO_NSU' and TABELA = "
        "'FAT_NFE_DOWNLOAD'");
    Distribui(4294967301, "resEvento_v1.00.xsd", ResEvento(Chave(kFornecedor, 1, 3)));
    const auto r = Baixa("DistribuicaoDFe");
    EXPECT_EQ(r.params[4], "138");
    // This is the check that exposes a cut value: asked from 0, the authority would still hand out
    // the document and the status would still be 138.
    EXPECT_EQ(NsusPedidos().back(), 4294967296);
    EXPECT_EQ(Nsu(), "4294967301");
}

TEST_F(DistribuicaoTest, CnpjRootAndBranchFilters) {
    // The five keys are numbered 11 to 15 and handed out as NSU 1 to 5. The person's CPF is filled
    // up to 14 digits to keep the key at its full length.
    const std::string outraFilial = Chave(kCnpj2, 1, 11);
    const std::string fornecedor = Chave(kFornecedor, 1, 12);
    const std::string resumoFilial = Chave(kCnpj2, 1, 13);
    const std::string cpf = Chave("00012345678909", 1, 14);
    const std::string paraOutraFilial = Chave(kFornecedor, 1, 15);
    Distribui(1, "procNFe_v4.00.xsd", NfeProc(kCnpj2, "Filial", kCnpj1, outraFilial, 1, 11, "10.00"));
    Distribui(2, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Fornecedor", kCnpj1, fornecedor, 1, 12, "10.00"));
    Distribui(3, "resNFe_v1.00.xsd", ResNFe(resumoFilial, "<CNPJ>" + kCnpj2 + "</CNPJ>", "Filial", "10.00"));
    Distribui(4, "resNFe_v1.00.xsd", ResNFe(cpf, "<CPF>12345678909</CPF>", "Pessoa Física", "10.00"));
    Distribui(5, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Fornecedor", kCnpj2, paraOutraFilial, 1, 15, "10.00"));
    const std::string chaves = "select CHAVE_NFE from FAT_NFE_DOWNLOAD where REVENDA = 1 order by NSU";

    // The expected keys are listed in NSU order, as the query returns them.
    struct Caso {
        const char* nome;
        const char* raiz;
        const char* somenteRevenda;
        std::vector<std::string> esperado;
    };
    // With the root flag off, NSU 1 and 3 drop out because their emitter shares root 11222333.
    // With it on, all five stay. The third case also drops NSU 5, addressed to branch 2; NSU 4
    // stays, as a summary names no recipient.
    for (const Caso& caso : {
             Caso{"root flag off", "N", "N", {fornecedor, cpf, paraOutraFilial}},
             Caso{"root flag on", "S", "N", {outraFilial, fornecedor, resumoFilial, cpf, paraOutraFilial}},
             Caso{"branch CNPJ only", "N", "S", {fornecedor, cpf}},
         }) {
        // Each case starts over: rows removed, flags set, and the counter deleted so that all five
        // documents are handed out again. The reload follows the flag change so that the session
        // uses the new values.
        Dml("delete from FAT_NFE_DOWNLOAD where REVENDA = 1");
        Dml(std::string("update GER_REVENDA set DOWNLOAD_RAIZ_CNPJ = '") + caso.raiz +
            "', DOWNLOAD_DOC_CNPJ_REVENDA = '" + caso.somenteRevenda + "' where EMPRESA = 1 and REVENDA = 1");
        Dml("delete from GER_NUMERADOR where NUMERADOR = 'ULTIMO_NSU'");
        Carrega(1, "NFe");
        std::vector<std::string> lidas;
        Baixa("DistribuicaoDFe");
        for (const auto& l : Linhas(chaves)) lidas.push_back(l[0]);
        EXPECT_EQ(lidas, caso.esperado) << caso.nome;
    }
    // A summary of a CPF emitter records that CPF.
    EXPECT_EQ(Valor("select CNPJ_EMITENTE from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + cpf + "'"), "12345678909");
}

TEST_F(DistribuicaoTest, ComparesWithTheGivenCnpj) {
    // Compared with branch 2's CNPJ, an issue of branch 1 shares its root and
    // is left out with the root flag off; compared with an unrelated CNPJ it
    // is recorded.
    const std::string daMatriz = Chave(kCnpj1, 1, 21);
    Distribui(1, "procNFe_v4.00.xsd", NfeProc(kCnpj1, "Matriz", kCnpj2, daMatriz, 1, 21, "10.00"));
    Baixa("DistribuicaoDFe", 0, kCnpj2);
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where REVENDA = 1"), "0");
    // Back to 0 so that the next call is handed the same document again.
    Dml("update GER_NUMERADOR set PROXIMO_NUMERO = 0 where NUMERADOR = 'ULTIMO_NSU'");
    // Root 99999999 differs from the emitter's 11222333, so the same note now counts as a third
    // party's and is recorded.
    Baixa("DistribuicaoDFe", 0, "99999999000191");
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where REVENDA = 1"), "1");
}

TEST_F(DistribuicaoTest, BatchFailingOnItsSecondDocumentKeepsTheFirst) {
    const std::string primeira = Chave(kFornecedor, 1, 31);
    const std::string terceira = Chave(kFornecedor, 1, 33);
    Distribui(1, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Primeira", kCnpj1, primeira, 1, 31, "10.00"));
    // Bypasses the packing helper: this text is not valid base64, so reading the second document
    // fails while its neighbours are sound.
    autoridade.Distribui(2, "procNFe_v4.00.xsd", "isto-nao-e-base64!!");
    Distribui(3, "procNFe_v4.00.xsd", NfeProc(kFornecedor, "Terceira", kCnpj1, terceira, 1, 33, "10.00"));
    // The failure reaches the client as an exception, unlike a failure of the service itself,
    // which is reported in the status.
    EXPECT_THROW(Baixa("DistribuicaoDFe"), std::exception);
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + primeira + "'"), "1");
    EXPECT_EQ(Valor("select count(*) from FAT_XMLNFE_RECEBIDO where CHAVE_NFE = '" + primeira + "'"), "1");
    // Reading stops at the bad document, so the third is not reached.
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + terceira + "'"), "0");
    // The counter row exists but has not moved, although the first note is already stored. Moving
    // it before the whole batch is read would lose documents 2 and 3 on the next call.
    EXPECT_EQ(Nsu(), "0");
    // Mended at the authority, the next call asks the same batch and finds the first present.
    Distribui(2, "resEvento_v1.00.xsd", ResEvento(primeira));
    const auto r = Baixa("DistribuicaoDFe");
    EXPECT_EQ(r.params[4], "138");
    // Both calls asked from 0. That repeat is harmless because the first note is found by its key,
    // as the counts of 1 below show.
    EXPECT_EQ(NsusPedidos(), (std::vector<long>{0, 0}));
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + primeira + "'"), "1");
    EXPECT_EQ(Valor("select count(*) from FAT_XMLNFE_RECEBIDO where CHAVE_NFE = '" + primeira + "'"), "1");
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + terceira + "'"), "1");
    EXPECT_EQ(Nsu(), "3");
}

TEST_F(DistribuicaoTest, ServiceFailureReadsNothing) {
    // Points at a local port where no service is expected, so the connection itself fails.
    Dml("update GER_NFE_WEBSERVICE set HOM_DISTRIBUICAO_NFE = 'https://127.0.0.1:1/NFeDistribuicaoDFe' where WS_UF = 'SP'");
    Carrega(1, "NFe");
    const auto r = Baixa("DistribuicaoDFe", 0);
    // The call still returns true; a caller has to look at the status and message to learn that
    // nothing was fetched.
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[4], "9000");
    EXPECT_NE(r.params[5].get<std::string>().find("VeskDmsNfeCon"), std::string::npos);
    // The counter row was created even so, and stays at 0 so that nothing is skipped later.
    EXPECT_EQ(Nsu(), "0");
}

TEST_F(DistribuicaoTest, BatchesFollowEachOther) {
    // Two documents per answer split the five into 1-2, 3-4 and 5: three calls with content, then
    // an empty one.
    autoridade.LoteMaximo(2);
    for (int i = 1; i <= 5; ++i)
        Distribui(i, "resNFe_v1.00.xsd", ResNFe(Chave(kFornecedor, 1, 40 + i), "<CNPJ>" + kFornecedor + "</CNPJ>", "F", "1.00"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Baixa("DistribuicaoDFe").params[4], "138");
    EXPECT_EQ(Baixa("DistribuicaoDFe").params[4], "137");
    // Each request starts where the previous batch ended: 0, then 2, 4 and 5. The last one finds
    // nothing.
    EXPECT_EQ(NsusPedidos(), (std::vector<long>{0, 2, 4, 5}));
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where REVENDA = 1"), "5");
}

TEST_F(DistribuicaoTest, TwoSessionsAtOnceRecordNoRowTwice) {
    // The limit is above the 30 documents, so one answer can hold them all and both sessions can
    // work through the same ones together.
    autoridade.LoteMaximo(50);
    // Odd numbers are full notes and even ones summaries, which gives 15 of each.
    for (int i = 1; i <= 30; ++i) {
        const std::string chave = Chave(kFornecedor, 1, 100 + i);
        Distribui(i, i % 2 ? "procNFe_v4.00.xsd" : "resNFe_v1.00.xsd",
                  i % 2 ? NfeProc(kFornecedor, "F", kCnpj1, chave, 1, 100 + i, "1.00")
                        : ResNFe(chave, "<CNPJ>" + kFornecedor + "</CNPJ>", "F", "1.00"));
    }
    auto outra = Sessao(1);
    // The second session needs its own load of the NF-e parameters; the set-up did this only for
    // the first.
    outra->Call(kFG, "CarregaParamNfeRevenda", {1, 1, "NFe"});
    std::vector<std::thread> threads;
    std::vector<std::string> status(4);
    for (int rodada = 0; rodada < 2; ++rodada) {
        // Each thread writes its own element of a vector sized beforehand, so no lock is needed.
        // The round is captured by value because the loop variable changes.
        threads.emplace_back([&, rodada] { status[rodada * 2] = Baixa(*c, "DistribuicaoDFe").params[4]; });
        threads.emplace_back([&, rodada] { status[rodada * 2 + 1] = Baixa(*outra, "DistribuicaoDFe", 0).params[4]; });
        // Both calls of a round must end before the next begins, so the sessions compete within a
        // round and not across rounds.
        for (auto& t : threads) t.join();
        threads.clear();
    }
    EXPECT_EQ(status[0], "138");
    EXPECT_EQ(status[1], "138");
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where REVENDA = 1"), "30");
    // The distinct count alone would hide duplicates; together with the plain count below, 15 and
    // 15 show that each note was stored once.
    EXPECT_EQ(Valor("select count(distinct CHAVE_NFE) from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1"), "15");
    EXPECT_EQ(Valor("select count(*) from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1"), "15");
    EXPECT_EQ(Nsu(), "30");
}

TEST_F(DistribuicaoTest, CteIsMatchedOnItsPayer) {
    // gravado tells whether the CT-e should be recorded, and tomador is the CNPJ then expected as
    // its recipient in the XML table.
    struct Caso {
        const char* nome;
        std::string toma, destinatario, remetente, raiz;
        bool gravado;
        std::string tomador;
    };
    // Code 3 makes the recipient the payer and 0 the sender. The payer is compared with branch 1,
    // or by root when the flag is on, so branch 2 passes only in the fourth case. Code 9 points to
    // neither party, and the CT-e is left out although both are branch 1.
    for (const Caso& caso : {
             Caso{"toma3 3 on the recipient", "3", kCnpj1, kFornecedor, "N", true, kCnpj1},
             Caso{"toma3 0 on the sender", "0", kFornecedor, kCnpj1, "N", true, kCnpj1},
             Caso{"paid by the other branch, root off", "3", kCnpj2, kFornecedor, "N", false, ""},
             Caso{"paid by the other branch, root on", "3", kCnpj2, kFornecedor, "S", true, kCnpj2},
             Caso{"toma3 of no party", "9", kCnpj1, kCnpj1, "N", false, ""},
         }) {
        // A new authority for each case keeps earlier documents and requests out of the counts.
        // Its address differs from the fixture's, so the service row is updated and the parameters
        // loaded again.
        AutoridadeFiscalFalsa a;
        Dml("update GER_NFE_WEBSERVICE set HOM_DISTRIBUICAO_CTE = '" + a.Url("CTeDistribuicaoDFe") + "' where WS_UF = 'SP'");
        Dml("update GER_REVENDA set DOWNLOAD_RAIZ_CNPJ = '" + caso.raiz + "' where EMPRESA = 1 and REVENDA = 1");
        Dml("delete from FAT_NFE_DOWNLOAD where REVENDA = 1");
        Dml("delete from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1");
        Dml("delete from GER_NUMERADOR where NUMERADOR = 'ULTIMO_NSU'");
        Carrega(1, "NFe");
        a.Distribui(7, "procCTe_v3.00.xsd", rzfuncoesgerais01::CompressNfe(Cte(caso.toma, caso.destinatario, caso.remetente)));
        // The event has nothing but its root element. It records no row, yet it moves the counter
        // to 8.
        a.Distribui(8, "procEventoCTe_v3.00.xsd", rzfuncoesgerais01::CompressNfe("<procEventoCTe/>"));
        const auto r = Baixa("DistribuicaoCTe");
        EXPECT_EQ(r.params[4], "138") << caso.nome;
        ASSERT_EQ(a.Pedidos().size(), 1u);
        // The namespace shows that the request was built for the CT-e service and not for the NF-e
        // one.
        EXPECT_NE(a.Pedidos()[0].documento.find("portalfiscal.inf.br/cte"), std::string::npos);
        // The counter reaches 8 in the left-out cases too, so a CT-e that is not recorded is not
        // asked for again.
        EXPECT_EQ(Nsu("FAT_CTE_DOWNLOAD"), "8") << caso.nome;
        EXPECT_EQ(Nsu("FAT_NFE_DOWNLOAD"), "<none>") << caso.nome;
        const auto l = Linhas("select CHAVE_NFE, NRO_DOCUMENTO, SERIE_DOCUMENTO, VAL_DOCUMENTO, DT_EMISSAO, "
                              "STATUS_DOCTO, COD_MODELO_NF_USOFISCAL, CNPJ_EMITENTE, IE_EMITENTE, RAZAO_SOCIAL, NSU, "
                              "NFE_DOWNLOAD from FAT_NFE_DOWNLOAD where REVENDA = 1");
        if (!caso.gravado) {
            EXPECT_TRUE(l.empty()) << caso.nome;
            continue;
        }
        ASSERT_EQ(l.size(), 1u) << caso.nome;
        // Unlike NF-e rows, the model column is filled here, with 57. The NSU is 7, that of the
        // CT-e itself, not the 8 of the batch.
        EXPECT_EQ(l[0], (std::vector<std::string>{kChaveCte, "456", "1", "350,75", "04/03/2025 08:30:00", "1", "57",
                                                  kTransportadora, "111222333444", "Transportes Águia Ltda", "7", "S"}))
            << caso.nome;
        const auto x = Linhas("select CHAVE_NFE, CNPJ_EMISSOR, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, DTA_EMISSAO, "
                              "CNPJ_DESTINATARIO, VAL_NOTA, XML_NOTA from FAT_XMLNFE_RECEBIDO where SEQUENCIA > 1");
        ASSERT_EQ(x.size(), 1u);
        // This table keeps the series as "001" and the date without its time, where the download
        // row has "1" and a time. CNPJ_DESTINATARIO holds the payer, which in the second case is
        // the sender.
        EXPECT_EQ(std::vector<std::string>(x[0].begin(), x[0].end() - 1),
                  (std::vector<std::string>{kChaveCte, kTransportadora, "456", "001", "04/03/2025", caso.tomador,
                                            "350,75"}))
            << caso.nome;
        EXPECT_NE(x[0].back().find("Transportes Águia Ltda"), std::string::npos);
    }
}

TEST_F(DistribuicaoTest, CteTestFilesAreReadOnlyFromTheConfiguredFolder) {
    // The process number keeps test runs that go on at the same time out of each other's folder.
    const fs::path pasta = fs::temp_directory_path() / ("dms-dist-" + std::to_string(::getpid()));
    fs::create_directories(pasta);
    // Two numbers are set apart on purpose: ultNSU says 990 and the document itself 999. The
    // packed content is a dummy, because the CT-e is taken from the second file.
    const std::string lote = "<retDistDFeInt xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"1.00\">\n"
                             "<cStat>138</cStat><ultNSU>000000000000990</ultNSU><loteDistDFeInt>\n"
                             "<docZip NSU=\"000000000000999\" schema=\"procCTe_v3.00.xsd\">"
                             + rzfuncoesgerais01::CompressNfe("<nada/>") + "</docZip>\n</loteDistDFeInt></retDistDFeInt>\n";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before a call reads it.
    std::ofstream(pasta / "XmlRetornoParaTeste.xml") << lote;
    std::ofstream(pasta / "XmlCTEParaTeste.xml") << Cte("3", kCnpj1);
    // Files of those names in the working folder change nothing without the setting.
    std::ofstream("XmlRetornoParaTeste.xml") << lote;
    std::ofstream("XmlCTEParaTeste.xml") << Cte("3", kCnpj1);
    auto r = Baixa("DistribuicaoCTe");
    EXPECT_EQ(r.params[4], "137");
    // One request proves that the service was called and the files in the working folder were
    // passed over.
    EXPECT_EQ(autoridade.Pedidos().size(), 1u);
    EXPECT_EQ(Nsu("FAT_CTE_DOWNLOAD"), "0");
    EXPECT_EQ(Valor("select count(*) from FAT_NFE_DOWNLOAD where REVENDA = 1"), "0");
    fs::remove("XmlRetornoParaTeste.xml");
    fs::remove("XmlCTEParaTeste.xml");

    ::setenv("DMS_PASTA_TESTE_DISTRIBUICAO_CTE", pasta.c_str(), 1);
    r = Baixa("DistribuicaoCTe");
    EXPECT_EQ(r.params[4], "TESTE");
    EXPECT_EQ(r.params[5], "Leitura de arquivo para testes realizada a partir do [" +
                               (pasta / "XmlRetornoParaTeste.xml").string() + "]");
    EXPECT_EQ(autoridade.Pedidos().size(), 1u);  // the service was not called
    // The key comes from XmlCTEParaTeste.xml and the 999 from the docZip of the other file, so
    // both were read.
    EXPECT_EQ(Valor("select NSU from FAT_NFE_DOWNLOAD where CHAVE_NFE = '" + kChaveCte + "'"), "999");
    // The counter follows the document's 999, not the 990 of ultNSU.
    EXPECT_EQ(Nsu("FAT_CTE_DOWNLOAD"), "999");
    // The NF-e download has no such files.
    EXPECT_EQ(Baixa("DistribuicaoDFe").params[4], "137");
    fs::remove_all(pasta);
}

}  // namespace
