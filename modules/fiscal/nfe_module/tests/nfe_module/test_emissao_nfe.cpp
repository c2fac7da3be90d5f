// The NF-e emission over the wire against the fake tax authority: the
// already-authorised shortcut, the query before the road, the normal road's
// sending, waits and receipt query with every outcome stored on the invoice,
// the check before sending, the coupon override, the DANFE of a vehicle
// invoice, the DOME mark and two emissions at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../../tests/fiscal/nfe_con_gravada.h"
#include "../../src/emissao_nfe.h"
#include "dms/aplicacao.h"
#include "dms/testing/esquema_xml.h"
#include "dms/testing/support.h"
#include "emissao_nfe_suite.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"

namespace {

using dms::testing::Contem;
using dms::testing::ErroNfeProc;
using dms::testing::kChave1;
using dms::testing::kChave1Dpec;
using dms::testing::kChave2;
using dms::testing::kChave2Dpec;
using dms::testing::kNfeEmissao;
namespace fs = std::filesystem;

std::string Le(const fs::path& arquivo) { return dms::testing::ReadFile(arquivo.string()); }


// Adds nothing to the suite. Sessions, the fake authority and the column helpers all come from the
// base class, and this type gives the tests below their own name.
class EmissaoNfeTest : public dms::testing::EmissaoNfeSuite {};

// Two ways to be already authorised: the row itself says 100 and "A", or the caller passes those
// values while the row says otherwise. The checks at the end cover both calls together.
TEST_F(EmissaoNfeTest, AnInvoiceAlreadyAuthorisedAnswersAtOnceWithoutTheAuthority) {
    Dml("update FAT_MOVIMENTO_CAPA set CSTAT = 100, NFE_SITUACAO = 'A', NFE_XMOTIVO = 'Autorizado o uso da NF-e' "
        "where NUMERO_NOTA_FISCAL = 490001");
    // Read before the call, so that comparing it with the answer shows that the stored document is
    // handed back unchanged.
    const std::string xml = Coluna("n.XML_NFE");
    auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[7], "100");
    EXPECT_EQ(r.params[8], "Autorizado o uso da NF-e");
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[11], kChave1);
    EXPECT_EQ(r.params[12], xml);

    // The caller's own "A" and "150" for an invoice stored otherwise.
    Dml("update FAT_MOVIMENTO_CAPA set CSTAT = 217, NFE_SITUACAO = 'E' where NUMERO_NOTA_FISCAL = 490001");
    // What the caller passes wins over the row here: the row holds 217 and "E", yet the answer is
    // 150 and "A".
    r = Envia("P", "150", "A");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[7], "150");
    EXPECT_EQ(r.params[9], "A");

    // No script was set for either key. An emission that went past the shortcut would leave a
    // request, a history line or a file behind.
    EXPECT_TRUE(autoridade->Pedidos().empty());
    EXPECT_TRUE(Historico().empty());
    EXPECT_FALSE(fs::exists(pasta / (kChave1 + "-nfe.xml")));
}

// The query before the road is answered 100, so the call ends with everything an authorisation
// brings (mail address, columns, file, log) though no batch ever left.
TEST_F(EmissaoNfeTest, ADocumentTheAuthorityAlreadyAuthorisedIsStoredWithoutSending) {
    Dml("delete from FAT_CLIENTE_EMAIL where CLIENTE = 4901");
    // The customer gets two addresses and only the second has RECEBE_NFE_XML = 'S'. The answer
    // must carry that one, although the other comes first in sequence.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (4901, 1, "
        "'naoxml@cliente.example', 'N')");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (4901, 2, "
        "'xml@cliente.example', 'S')");
    Dml("update GER_REVENDA set ATIVO_DOME = 'S' where EMPRESA = 1 and REVENDA = 1");
    const fs::path dome = dms::ArquivoLogDome();
    std::error_code erro;
    // The log outlives a test run, so it is removed first; the lines looked for below can then
    // only come from this call. The error code keeps a failed removal from throwing.
    fs::remove(dome, erro);
    autoridade->Roteiro(kChave1, {"100"});

    const auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[7], "100");
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[10], "xml@cliente.example");
    EXPECT_EQ(r.params[11], kChave1);
    const std::string proc = r.params[12];
    EXPECT_EQ(ErroNfeProc(proc), "");
    // A single query: once the normal key is found authorised, the contingency key is not asked,
    // which is why it has no script here.
    EXPECT_EQ(Pedidos(), std::vector<std::string>{"consSitNFe"});

    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
    EXPECT_EQ(Coluna("h.CSTAT"), "100");
    EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1);
    // The batch number of the call is stored even though no batch was sent.
    EXPECT_EQ(Coluna("h.NFE_LOTE_ENVIO"), "77");
    EXPECT_EQ(Coluna("h.NFE_COD_MUMERICO"), "77");
    EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO").size(), 15u);
    EXPECT_EQ(Coluna("h.INTEGRACAO_LIVRO_FISCAL"), "S");
    // A receipt number comes from a received batch, and here there was none.
    EXPECT_EQ(Coluna("h.NFE_RECIBO_SEFAZ"), "");
    EXPECT_EQ(Coluna("n.XML_NFE"), proc);
    EXPECT_EQ(Le(pasta / (kChave1 + "-nfe.xml")), proc);

    const auto historico = Historico();
    ASSERT_EQ(historico.size(), 2u);
    EXPECT_NE(historico[0].find("NF-e consultando situação da NF-e antes do envio."), std::string::npos);
    EXPECT_NE(historico[1].find("Chave: [" + kChave1 + "]\r\nStatus: [100]-[Codigo 100]\r\nProtocolo: ["),
              std::string::npos);

    // The DOME mark with its three log lines.
    EXPECT_EQ(Coluna("h.TIPO_PROCESSO_DOME"), "E");
    const std::string log = Le(dome);
    EXPECT_NE(log.find(" : DOME ATIVO - Empresa: 1 Revenda: 1\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" : SituacaoNFE= A StatusNFE:100\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" : Update: update FAT_MOVIMENTO_CAPA set TIPO_PROCESSO_DOME = 'E'"), std::string::npos);
}

// The query before the road asks the normal key first and then the contingency key. 217 to the
// first and 100 to the second make the contingency key the invoice's key in the answer, in the
// row, in the document and in the file name.
TEST_F(EmissaoNfeTest, ADocumentAuthorisedUnderItsContingencyKeyAnswersThatKey) {
    autoridade->Roteiro(kChave1, {"217"});
    autoridade->Roteiro(kChave1Dpec, {"100"});
    const auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[11], kChave1Dpec);
    EXPECT_EQ(ErroNfeProc(r.params[12]), "");
    EXPECT_NE(r.params[12].get<std::string>().find("<chNFe>" + kChave1Dpec + "</chNFe>"), std::string::npos);
    EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1Dpec);
    EXPECT_EQ(Pedidos(), (std::vector<std::string>{"consSitNFe", "consSitNFe"}));
    EXPECT_TRUE(fs::exists(pasta / (kChave1Dpec + "-nfe.xml")));
}

// What the stored XML is after an outcome.
enum class Xml { Processado, NaoAssinado, Assinado };

// One answer sequence and what it must leave behind. The script of a key is a single queue used up
// by sendings, receipt queries and key queries alike, so the position of a code decides which
// request it answers.
struct CasoEnvio {
    const char* nome;
    // Written to TIPO_SINCRONIA. In the cases with "0" the sending is answered 103 and the receipt
    // is queried next; in those with "1" the receipt is never queried.
    const char* sincronia;
    std::vector<std::string> roteiro;  // after the "217" of the query before the road
    const char* situacao;
    bool resultado;
    const char* cstat;
    Xml xml;
    // Number of consReciNFe requests. It stays at one even when the batch is still in process,
    // because the waiting then goes on with queries of the key.
    int consultasRecibo;
    int consultasChave;  // of the normal key, the query before the road included
    const char* historico;  // a line the road leaves ("" none in particular)
};

// Each case sends exactly once. What differs is the answer and the waiting after it, and with them
// the situation, the kind of XML kept and the number of queries.
TEST_F(EmissaoNfeTest, EveryAnswerOfTheSendingEndsInItsOutcome) {
    // A wait cycle is 25 queries of the key, so 25 times "104" keeps the batch in process through
    // one whole cycle.
    std::vector<std::string> ciclo(25, "104");
    std::vector<std::string> umCiclo = {"104"};
    // The sending takes the first "104" and the cycle takes the other 25. With the "100" added
    // below, the key is asked 1 time before the road, 25 in the first cycle and 1 in the second:
    // 27.
    umCiclo.insert(umCiclo.end(), ciclo.begin(), ciclo.end());
    // Copied before "100" is appended, so this script never reaches an authorisation.
    std::vector<std::string> doisCiclos = umCiclo;
    umCiclo.push_back("100");
    // The first cycle now ends on 105 instead of 104; both mean still in process and the waiting
    // goes on. A second cycle of 25 follows, which gives 1 + 25 + 25 = 51 queries and a last
    // status of 104.
    doisCiclos.back() = "105";
    doisCiclos.insert(doisCiclos.end(), ciclo.begin(), ciclo.end());
    // A script entry that makes the fake answer with a SOAP fault at that point of the queue. The
    // emission stores such a failure as status 9000.
    const std::string falha = dms::testing::AutoridadeFiscalFalsa::kCodigoFalhaSoap;
    // When a script runs out its last code repeats: in the final case 103 answers the sending, the
    // first 105 the receipt query, and the second 105 all 25 queries of the cycle, 26 with the one
    // before the road. A failed query ends a wait cycle at once, whereas 9999 after a duplicate
    // only leads to the next query.
    const std::vector<CasoEnvio> casos = {
        {"authorised at once", "1", {"100"}, "A", true, "100", Xml::Processado, 0, 1, ""},
        {"received, then authorised by the receipt query", "0", {"103", "100"}, "A", true, "100",
         Xml::Processado, 1, 1, ""},
        {"in process through the whole first wait cycle, authorised in the second", "1", umCiclo, "A", true, "100",
         Xml::Processado, 0, 27, ""},
        {"duplicate at the receipt query: the key is queried until a query succeeds", "0",
         {"103", "204", "9999", "100"}, "A", true, "100", Xml::Processado, 1, 3, ""},
        {"denied at the receipt query", "0", {"103", "110"}, "D", false, "110", Xml::Processado, 1, 1,
         "NF-e denegada."},
        {"refused at the receipt query", "0", {"103", "778"}, "V", false, "778", Xml::NaoAssinado, 1, 1,
         "NF-e início de envio para autorização. Saída por erro de validação."},
        {"sending failed with 9101: nothing is queried", "1", {"9101"}, "V", false, "9101", Xml::NaoAssinado, 0, 1,
         "NF-e com problema de validação dos dados."},
        {"sending answered without acceptance", "1", {"778"}, "V", false, "778", Xml::NaoAssinado, 0, 1,
         "NF-e enviada para autorização.\r\n Status: [778]-[Codigo 778]"},
        // Waits that end without an answer that settles the batch: the
        // authority may still authorise it, so it is a technical failure
        // with the signed document, never a validation problem.
        {"still in process after both wait cycles", "1", doisCiclos, "E", false, "104", Xml::Assinado, 0, 51,
         "Saída por erro de envio."},
        {"in process, then the query of the wait cycle fails", "1", {"104", falha}, "E", false, "9000",
         Xml::Assinado, 0, 2, "Saída por erro de envio."},
        {"received, in process at the receipt query, then the query fails", "0", {"103", "105", falha}, "E", false,
         "9000", Xml::Assinado, 1, 2, "Saída por erro de envio."},
        {"received, still in process after the wait cycle", "0", {"103", "105", "105"}, "E", false, "105",
         Xml::Assinado, 1, 26, "Saída por erro de envio."},
    };
    for (const CasoEnvio& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Every case starts from a freshly prepared invoice and authority, so the request counts
        // below belong to this case alone.
        Prepara();
        Dml(std::string("update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '") + caso.sincronia +
            "' where WS_UF = 'SP'");
        // Comes after the change of the web service row, so that the session works with the new
        // setting and not with the one it loaded earlier.
        Carrega(*c);
        // The document as generated, not yet signed. A validation outcome must leave exactly this
        // text in the row.
        const std::string gerado = Coluna("n.XML_NFE");
        // Answers the query before the road. Without it the first code of the case would go to
        // that query instead of the sending.
        std::vector<std::string> roteiro = {"217"};
        roteiro.insert(roteiro.end(), caso.roteiro.begin(), caso.roteiro.end());
        autoridade->Roteiro(kChave1, roteiro);
        // The contingency key is also asked before the road. Being unknown there, it lets the
        // normal road go on.
        autoridade->Roteiro(kChave1Dpec, {"217"});

        const auto r = Envia("P");
        EXPECT_EQ(r.result, caso.resultado);
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(r.params[7], caso.cstat);
        EXPECT_EQ(r.params[11], kChave1);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacao);
        EXPECT_EQ(Coluna("h.CSTAT"), caso.cstat);
        EXPECT_EQ(Pedidos("enviNFe"), 1);
        EXPECT_EQ(Pedidos("consReciNFe"), caso.consultasRecibo);
        int consultas = 0;
        // Queries of the contingency key are consSitNFe requests too, so the document is searched
        // for the normal key. Each match adds 1, since the condition is a bool.
        for (const auto& p : autoridade->Pedidos())
            consultas += p.raiz == "consSitNFe" && p.documento.find(kChave1) != std::string::npos;
        EXPECT_EQ(consultas, caso.consultasChave);
        for (const auto& p : autoridade->Pedidos()) EXPECT_EQ(p.erro, "") << p.raiz;
        const std::string xml = Coluna("n.XML_NFE");
        if (caso.xml == Xml::Processado) {
            EXPECT_EQ(ErroNfeProc(xml), "");
            // Compares the equality with the expected result: the file must match the stored XML
            // when authorised, and must not when denied, although a denial also stores a processed
            // document.
            EXPECT_EQ(Le(pasta / (kChave1 + "-nfe.xml")) == xml, caso.resultado);
        } else if (caso.xml == Xml::Assinado) {
            // A technical failure keeps the bare signed NF-e, with a signature that still
            // verifies, because the authority may yet authorise that very document and a later
            // call needs it.
            EXPECT_EQ(xml.find("<nfeProc"), std::string::npos);
            EXPECT_EQ(dms::testing::VerificaAssinatura(xml, "infNFe"), "");
            EXPECT_EQ(Coluna("h.NFE_PROTOCOLO_EMISSAO"), "");
            EXPECT_FALSE(Contem(Historico(), "Saída por erro de validação"));
            EXPECT_FALSE(fs::exists(pasta / (kChave1 + "-nfe.xml")));
        } else {
            EXPECT_EQ(xml, gerado);
            EXPECT_FALSE(fs::exists(pasta / (kChave1 + "-nfe.xml")));
        }
        const auto historico = Historico();
        EXPECT_TRUE(Contem(historico, "NF-e início de envio para autorização"));
        if (*caso.historico) EXPECT_TRUE(Contem(historico, caso.historico));
        if (caso.resultado) EXPECT_EQ(r.params[12], xml);
        // Ends the case before the next Prepara(). After the last case gtest runs TearDown() once
        // more, so it must bear being called twice.
        TearDown();
    }
}

// Polls the row from outside while the emission waits for its receipt. Situation "P" with status
// 103 must be committed before that wait, or the other session could not see it.
TEST_F(EmissaoNfeTest, AReceivedBatchIsStoredAtOnceAndSeenByAnotherSession) {
    Dml("update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '0' where WS_UF = 'SP'");
    // A receipt wait of 3 s at this scale.
    Dml("update GER_REVENDA set TEMPO_MAX_RETORNO_SEFAZ = 3000000 where EMPRESA = 1 and REVENDA = 1");
    Carrega(*c);
    // 217 answers the query before the road, 103 the sending and 100 the receipt query. The
    // receipt wait lies between the last two, and that is when the row can be seen as received.
    autoridade->Roteiro(kChave1, {"217", "103", "100"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    auto envio = std::async(std::launch::async, [&] { return Envia("P"); });
    // The default session is busy inside the emission on the other thread, so the polling needs
    // one of its own.
    auto outra = Sessao();
    bool visto = false;
    // Up to 600 tries with 10 ms between them last at least 6 s, twice the receipt wait, and the
    // loop stops as soon as the state is seen.
    for (int i = 0; i < 600 && !visto; ++i) {
        visto = Numero(SqlText(*outra, "select CSTAT from FAT_MOVIMENTO_CAPA where NUMERO_NOTA_FISCAL = 490001 "
                                       "and NFE_SITUACAO = 'P'")) == 103;
        if (!visto) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(visto);
    // Joins the emission first; the columns read after this are its final ones.
    const auto r = envio.get();
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
    EXPECT_EQ(Coluna("h.NFE_RECIBO_SEFAZ").size(), 15u);
    EXPECT_NE(Coluna("h.NFE_DATA_HORA_RECIBO"), "");
}

// Sending as "E" adds a query that "P" does not make. The first 217 answers the query before the
// road, the second the check before sending, and 100 the sending itself.
TEST_F(EmissaoNfeTest, TheCheckBeforeSendingOfAFailedSending) {
    // Unknown to the authority: sent in the same call.
    autoridade->Roteiro(kChave1, {"217", "217", "100"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    auto r = Envia("E");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(Pedidos("enviNFe"), 1);
    EXPECT_EQ(ErroNfeProc(Coluna("n.XML_NFE")), "");
}

TEST_F(EmissaoNfeTest, TheCheckBeforeSendingFindingItAuthorisedStoresTheDocumentThatWasSent) {
    // An earlier call signed and sent the document and stored it "E" with
    // the signed XML; its answer was lost. The database's clock has moved on
    // since (the month too), so a document made again would differ from
    // the authorised one in its emission instant and its key.
    autoridade->Roteiro(kChave1, {"100"});
    // These scripts serve the first call. Its key queries all fail and failing queries take
    // nothing from a script, so the 100 is left for the sending.
    autoridade->Roteiro(kChave1Dpec, {"217"});
    // The fake processes the batch and then drops the connection: the authorisation exists, but
    // the emission never hears of it.
    autoridade->Falha("enviNFe", dms::testing::AutoridadeFiscalFalsa::Defeito::QuedaAposReceber, 1);
    // Without a limit, so the query that follows the lost answer fails as well. The call can then
    // only end as "E", which is the starting point this test needs.
    autoridade->Falha("consSitNFe", dms::testing::AutoridadeFiscalFalsa::Defeito::FalhaSoap);
    Envia("P");
    ASSERT_EQ(Coluna("h.NFE_SITUACAO"), "E");
    const std::string enviado = Coluna("n.XML_NFE");
    ASSERT_NE(enviado.find("<Signature"), std::string::npos);
    // Proves that the setup worked: the authority did authorise the document that the row calls a
    // failure.
    ASSERT_EQ(autoridade->Autorizacoes(kChave1), 1);
    // The query before the road finds nothing conclusive to stop on (217);
    // the check before sending then finds it authorised.
    autoridade->Conserta();
    autoridade->Roteiro(kChave1, {"217", "100"});
    // The first call has already sent once, so the second is measured against this count and not
    // against zero.
    const auto antes = Pedidos("enviNFe");

    const auto r = Envia("E");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[7], "100");
    EXPECT_EQ(r.params[8], "Codigo 100");
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[11], kChave1);
    EXPECT_EQ(Pedidos("enviNFe"), antes);
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
    EXPECT_EQ(Coluna("h.CSTAT"), "100");
    EXPECT_EQ(Coluna("h.NFE_XMOTIVO"), "Codigo 100");
    const std::string xml = Coluna("n.XML_NFE");
    EXPECT_EQ(ErroNfeProc(xml), "");
    EXPECT_EQ(r.params[12], xml);
    // The processed document holds the NF-e that was sent, unchanged: its
    // Id is the protocol's key and its emission instant the one sent.
    const std::string chaveProtocolo = kdt::SeparaTagXml(kdt::SeparaTagXml(xml, "protNFe"), "chNFe");
    EXPECT_EQ(chaveProtocolo, kChave1);
    EXPECT_NE(xml.find("<infNFe Id=\"NFe" + chaveProtocolo + "\""), std::string::npos);
    // The emission instant would change if the document were generated again, so equality shows
    // that the stored one was used.
    EXPECT_EQ(kdt::SeparaTagXml(xml, "dhEmi"), kdt::SeparaTagXml(enviado, "dhEmi"));
    // The signature value depends on the signed content. Finding the same one inside the processed
    // document ties it to the NF-e that left in the first call.
    EXPECT_NE(xml.find(kdt::SeparaTagXml(enviado, "SignatureValue")), std::string::npos);
    // What follows an authorisation: the XML file.
    EXPECT_EQ(Le(pasta / (kChave1 + "-nfe.xml")), xml);
    EXPECT_TRUE(Contem(Historico(), "Chave: [" + kChave1 + "]\r\nStatus: [100]-[Codigo 100]\r\nProtocolo: ["));
}

// An unknown situation is no error, but the road does nothing with it: the result is false, the
// XML stays unsigned and the situation column stays empty.
TEST_F(EmissaoNfeTest, ASendingSituationOtherThanPCVOrESignsAndSendsNothing) {
    autoridade->Roteiro(kChave1, {"217"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    const std::string gerado = Coluna("n.XML_NFE");
    const auto r = Envia("X");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(Pedidos("enviNFe"), 0);
    EXPECT_EQ(Coluna("n.XML_NFE"), gerado);
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "");
    EXPECT_FALSE(Contem(Historico(), "NF-e início de envio para autorização"));
}

TEST_F(EmissaoNfeTest, AFailedSendingIsQueriedOnce) {
    // Only the sending is pointed at a port where the fake does not listen. Queries and the status
    // service still reach it, so just the sending fails.
    Dml("update GER_NFE_WEBSERVICE set HOM_NFERECEPCAO = 'https://127.0.0.1:1/NFeAutorizacao4' where WS_UF = 'SP'");
    Carrega(*c);
    // Not known: stays a technical failure with the signed XML.
    autoridade->Roteiro(kChave1, {"217", "217"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    auto r = Envia("P");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "E");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
    EXPECT_EQ(Coluna("h.INTEGRACAO_LIVRO_FISCAL"), "N");
    EXPECT_NE(Coluna("n.XML_NFE").find("<Signature"), std::string::npos);
    EXPECT_TRUE(Contem(Historico(), "NF-e não pode ser enviada/consultada por problema técnico."));
    // In order: normal key, contingency key, service status, and the normal key again after the
    // failure. The sending is absent because it never reached the fake.
    EXPECT_EQ(Pedidos(), (std::vector<std::string>{"consSitNFe", "consSitNFe", "consStatServ", "consSitNFe"}));

    // Authorised meanwhile: stored as authorised.
    Gera(*c, 490001, "P49");
    // The sending still fails. The 100 answers the query that follows it, and that alone turns the
    // failure into an authorisation.
    autoridade->Roteiro(kChave1, {"217", "100"});
    r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(ErroNfeProc(Coluna("n.XML_NFE")), "");
}

TEST_F(EmissaoNfeTest, AReasonOf300CharactersIsStoredCutTo255) {
    // Every call of the library answers the same refusal with a long reason:
    // neither service answers, and the outcome is a technical failure.
    const std::string motivo = std::string(150, 'a') + [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "é";
        return s;
    }();
    // The library is replaced by one with a fixed answer, so no request goes over the wire. The
    // answer must be set before the object is moved away.
    auto gravada = std::make_unique<dms::testing::NfeConGravada>();
    gravada->resposta = "<VeskDmNfeRet><NfeStatus>539</NfeStatus><NfeMotivo>" + motivo + "</NfeMotivo></VeskDmNfeRet>";
    auto anterior = dms::TrocaBibliotecaNfeCon(std::move(gravada));
    const auto r = Envia("P");
    // The library in use is shared by the whole process, so the previous one is put back right
    // after the call; otherwise later tests would get the fixed answer too.
    dms::TrocaBibliotecaNfeCon(std::move(anterior));
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "E");
    // The caller receives the whole reason; only the column is cut.
    EXPECT_EQ(r.params[8], motivo);
    std::string cortado = std::string(150, 'a');
    // The limit counts characters, not bytes: 150 + 105 = 255 characters, which are 150 + 210 =
    // 360 bytes in UTF-8. A cut at 255 bytes would keep 52 accented letters and half of the next.
    for (int i = 0; i < 105; ++i) cortado += "é";
    EXPECT_EQ(Coluna("h.NFE_XMOTIVO"), cortado);
    EXPECT_EQ(Coluna("h.CSTAT"), "539");
    EXPECT_EQ(Coluna("h.INTEGRACAO_LIVRO_FISCAL"), "N");
    EXPECT_TRUE(Contem(Historico(), "Sefaz de Origem e Sefaz Virtual de Contingência estão com problema"));
}

TEST_F(EmissaoNfeTest, TheReceiptWaitOfTheBranchsCode) {
    // 1, 3 and 6 are codes for fixed waits. The values 2, 0 and 20000 are none of these and come
    // back unchanged, as milliseconds.
    EXPECT_EQ(dms::TempoRetornoSefazMs(1), 3000);
    EXPECT_EQ(dms::TempoRetornoSefazMs(3), 7000);
    EXPECT_EQ(dms::TempoRetornoSefazMs(6), 15000);
    EXPECT_EQ(dms::TempoRetornoSefazMs(2), 2);
    EXPECT_EQ(dms::TempoRetornoSefazMs(0), 0);
    EXPECT_EQ(dms::TempoRetornoSefazMs(20000), 20000);
}

// The limit is checked after a line is written: the line that passes it still goes into the old
// log, which is then moved, and the next line starts a new file.
TEST_F(EmissaoNfeTest, TheDomeLogIsMovedOnceItPassesItsLimit) {
    const fs::path log = dms::ArquivoLogDome();
    const fs::path pastaLog = log.parent_path();
    fs::create_directories(pastaLog);
    const auto logs = [&] {
        std::vector<fs::path> encontrados;
        // rfind from position 0 compares only the start of the name, so this accepts names that
        // begin with "Log".
        for (const auto& f : fs::directory_iterator(pastaLog))
            if (f.path().filename().string().rfind("Log", 0) == 0) encontrados.push_back(f.path());
        return encontrados;
    };
    // Moved logs of earlier runs would spoil the count of exactly one below.
    for (const auto& f : logs()) fs::remove(f);
    {
        // The inner block closes the stream, so the whole content is on disk before the log
        // function looks at the size.
        std::ofstream grande(log, std::ios::binary);
        // Fills the log to 10 bytes below the limit. The time stamp of a line alone has 25
        // characters, so a single line is sure to pass it.
        grande << std::string(dms::kLimiteLogDome - 10, 'x');
    }
    dms::GravaLogDome("a linha que passa o limite");
    EXPECT_FALSE(fs::exists(log));
    const std::vector<fs::path> movidos = logs();
    ASSERT_EQ(movidos.size(), 1u);
    const std::string nome = movidos[0].filename().string();
    EXPECT_EQ(nome.rfind("Log", 0), 0u) << nome;
    // The time of the move is not known, so only the length is compared: "Log", 17 digits down to
    // the millisecond and ".txt", 24 characters.
    EXPECT_EQ(nome.size(), std::string("Log20261217101010123.txt").size()) << nome;
    const std::string movido = Le(movidos[0]);
    EXPECT_NE(movido.find(" : a linha que passa o limite\r\n"), std::string::npos);
    dms::GravaLogDome("a seguinte");
    const std::string novo = Le(log);
    // An exact length shows that the new log holds this one line and nothing carried over: 25 for
    // the time stamp, 3 for the separator, 10 for the text and 2 for the line end, 40 in all.
    EXPECT_EQ(novo.size(), std::string("yyyy/mm/dd - hh:nn:ss:zzz : a seguinte\r\n").size()) << novo;
    fs::remove(movidos[0]);
}

// The call still names 490001, but key, situation and history go to 490002. The mail address and
// the DOME mark remain with the invoice of the call.
TEST_F(EmissaoNfeTest, TheCouponOverrideAddressesTheCouponsNumberAndSeries) {
    // Invoice 490002 is the coupon of call 490001; the call's invoice keeps
    // the customer fallback and the DOME mark.
    Gera(*c, 490002, "P49");
    // With no customer on the coupon, the address must come from customer 4901 of the call's
    // invoice.
    Dml("update FAT_MOVIMENTO_CAPA set CLIENTE = 0 where NUMERO_NOTA_FISCAL = 490002");
    Dml("update GER_REVENDA set ATIVO_DOME = 'S' where EMPRESA = 1 and REVENDA = 1");
    Dml("delete from FAT_CLIENTE_EMAIL where CLIENTE = 4901");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (4901, 1, "
        "'nota@cliente.example', 'S')");
    // These three values stay in the session and act on the emissions after them, so they are set
    // before the call and the flag is cleared at the end.
    c->Call(kNfeEmissao, "setbPbNotaCupom", {true});
    c->Call(kNfeEmissao, "setiPbNumeroNotaCupom", {490002});
    c->Call(kNfeEmissao, "setsPbSerieNotaCupom", {"1"});
    autoridade->Roteiro(kChave2, {"217", "100"});
    autoridade->Roteiro(kChave2Dpec, {"217"});
    const auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[11], kChave2);
    EXPECT_EQ(r.params[10], "nota@cliente.example");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO", 490002), "A");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO", 490001), "");
    EXPECT_EQ(Coluna("h.TIPO_PROCESSO_DOME", 490001), "E");
    EXPECT_EQ(Coluna("h.TIPO_PROCESSO_DOME", 490002), "");
    EXPECT_FALSE(Historico(490002).empty());
    EXPECT_TRUE(Historico(490001).empty());
    c->Call(kNfeEmissao, "setbPbNotaCupom", {false});
}

TEST_F(EmissaoNfeTest, AVehicleInvoiceOfTheBrandBYDIsStoredAuthorisedWhateverItsDanfe) {
    c->Call(dms::testing::kApl, "SetMarca", {"BYD"});
    Gera(*c, 490003, "V49");
    // Both keys are read from the generated row, and the scripts are set under whatever keys the
    // invoice was given.
    const std::string chave = Coluna("h.NFE_CHAVE_ACESSO", 490003);
    autoridade->Roteiro(chave, {"217", "100"});
    autoridade->Roteiro(Coluna("h.DPEC_CHAVE_NFE", 490003), {"217"});
    const auto r = c->Call(kNfeEmissao, "EnviaNfe",
                           {1, 1, 78, 490003, "V49", "1", "P", "", "", "", "", "", "",
                            nlohmann::json{{"$callback", "cbPfMensagem"}}, 3, "", "", "", "", "", "", ""});
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(Coluna("h.NFE_SITUACAO", 490003), "A");
    EXPECT_EQ(Coluna("h.CSTAT", 490003), "100");
    EXPECT_EQ(ErroNfeProc(Coluna("n.XML_NFE", 490003)), "");
    const std::string danfe = Coluna("n.NFCV_DANFE", 490003);
    // Either outcome passes, depending on whether the machine can render a DANFE. The
    // authorisation checked above must hold in both.
    if (danfe.empty())
        // Without a DANFE renderer the failure is told in the history.
        EXPECT_TRUE(Contem(Historico(490003), "Não foi possível gerar o DANFE"));
    else
        EXPECT_EQ(danfe.rfind("JVBERi", 0), 0u);  // "%PDF-" in base64
    // The DANFE of a vehicle invoice has its own column; this one must stay empty even when
    // rendering worked.
    EXPECT_EQ(Coluna("n.NFCE_DANFE", 490003), "");
}

// Key, batch number, situation and history of each invoice are checked afterwards, so state mixed
// up between two simultaneous emissions would show.
TEST_F(EmissaoNfeTest, TwoSessionsEmitTwoInvoicesAtOnce) {
    Gera(*c, 490002, "P49");
    autoridade->Roteiro(kChave1, {"217", "100"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    autoridade->Roteiro(kChave2, {"217", "100"});
    autoridade->Roteiro(kChave2Dpec, {"217"});
    // Each thread has its own session, loaded before the threads start; neither session is used by
    // both at once.
    auto outra = Sessao();
    Carrega(*outra);
    auto primeira = std::async(std::launch::async, [&] { return Envia(*c, 490001, "P", "", "", 81); });
    auto segunda = std::async(std::launch::async, [&] { return Envia(*outra, 490002, "P", "", "", 82); });
    const auto r1 = primeira.get();
    const auto r2 = segunda.get();
    EXPECT_EQ(r1.result, true);
    EXPECT_EQ(r2.result, true);
    EXPECT_EQ(r1.params[11], kChave1);
    EXPECT_EQ(r2.params[11], kChave2);
    EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO", 490001), kChave1);
    EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO", 490002), kChave2);
    EXPECT_EQ(Coluna("h.NFE_LOTE_ENVIO", 490001), "81");
    EXPECT_EQ(Coluna("h.NFE_LOTE_ENVIO", 490002), "82");
    for (int nota : {490001, 490002}) {
        SCOPED_TRACE(nota);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO", nota), "A");
        const auto historico = Historico(nota);
        ASSERT_FALSE(historico.empty());
        // No history line of one invoice may mention the normal key of the other.
        for (const auto& linha : historico)
            EXPECT_EQ(linha.find(nota == 490001 ? kChave2 : kChave1), std::string::npos) << linha;
    }
}

// The invoice of a 14-digit company customer: the authorised NF-e goes to
// that customer's address for the XML, not to the customer whose code is
// the 14 digits cut to 32 bits.
TEST_F(EmissaoNfeTest, TheXmlGoesToTheInvoicesCustomerPast32Bits) {
    Dml("update FAT_MOVIMENTO_CAPA set CLIENTE = 98765432000198 where EMPRESA = 1 and REVENDA = 1 and "
        "NUMERO_NOTA_FISCAL = 490001");
    // 98765432000198 less 22995 times 2^32 is 2659028678, which read as a signed 32-bit number is
    // -1635938618. This customer exists so that a cut code would find somebody.
    Dml("update or insert into FAT_CLIENTE (CLIENTE, NOME, FISJUR, TIPOCLI) values (-1635938618, 'Código cortado', "
        "'J', 'N') matching (CLIENTE)");
    Dml("delete from FAT_CLIENTE_EMAIL where CLIENTE in (98765432000198, -1635938618)");
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (98765432000198, 1, "
        "'nfe@transportadora.example', 'S')");
    // The wrong customer accepts the XML too, so a cut code would answer this address and fail the
    // comparison instead of just finding none.
    Dml("insert into FAT_CLIENTE_EMAIL (CLIENTE, SEQUENCIA, E_MAIL, RECEBE_NFE_XML) values (-1635938618, 1, "
        "'cortado@cliente.example', 'S')");
    // The query before the road already finds the authorisation, the shortest way to an answer
    // that carries the address.
    autoridade->Roteiro(kChave1, {"100"});

    const auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[10], "nfe@transportadora.example");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
}

}  // namespace
