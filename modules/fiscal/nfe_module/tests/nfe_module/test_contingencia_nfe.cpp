// The emission's other roads over the wire: the virtual contingency service,
// the automatic switch to DPEC, the DPEC/EPEC registration against the fake
// authority, and the NFC-e and CF-e SAT road through a local fiscal gateway
// with its codes, the voiding after "102" and the SAT payment ids.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/testing/zona_horaria.h"
#include "emissao_nfe_suite.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "rzfuncoesgerais01/nfe_compactada.h"

namespace {

using dms::testing::AutoridadeFiscalFalsa;
using dms::testing::Contem;
using dms::testing::kChave1;
using dms::testing::kChave1Dpec;
using dms::testing::kChave2;
using dms::testing::kChave2Dpec;
using dms::testing::kNfeEmissao;
using dms::testing::ServidorHttpLocal;
using Json = nlohmann::json;
namespace fs = std::filesystem;

// Reads in binary, so line endings and accents come back byte for byte and the text can be
// compared with a stored column. A file that cannot be opened gives an empty string, not an error,
// so a caller that cares checks that it exists first.
std::string Le(const fs::path& arquivo) {
    std::ifstream entrada(arquivo, std::ios::binary);
    std::ostringstream texto;
    texto << entrada.rdbuf();
    return texto.str();
}

// The fixture of the state, virtual-service and DPEC/EPEC roads. A test writes the branch's
// settings with Contingencia, scripts what the fake authority answers for each key, makes the call
// and then compares three things: the returned parameters, the stored columns and the requests the
// authority received.
class ContingenciaNfeTest : public dms::testing::EmissaoNfeSuite {
protected:
    // The branch's contingency type, the DPEC address and the automatic switch.
    // The branch is three hours west of UTC; the invoices carry no earlier
    // registration.
    void Contingencia(const std::string& tipo, const std::string& urlDpec, const std::string& automatico = "N") {
        // The arguments go into quoted SQL literals as they are, so none may hold an apostrophe.
        // The offset is fixed at 3 here; a test that needs another one has to write it after this
        // call.
        Dml("update GER_REVENDA set NFE_TIPO_CONTINGENCIA = '" + tipo + "', WS_RECEPCAO_DPEC_HOM = '" + urlDpec +
            "', ATIVA_DPEC_AUTOMATICO = '" + automatico + "', FUSO_HORARIO = 3 where EMPRESA = 1 and REVENDA = 1");
        // Clears the three invoices' form and registration, so a number or date found after a call
        // can only come from that call. CSTAT and the situation are left alone.
        Dml("update FAT_MOVIMENTO_CAPA set NFE_FORMA_ENVIO = null, DPEC_NRO_REGISTRO = null, DPEC_DTHR_REGISTRO = "
            "null where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL between 490001 and 490003");
        // Comes last, so that it runs against the settings and invoices just written.
        Carrega(*c);
    }
    // Counts the requests of both registration services, DPEC (envDPEC) and EPEC (envEvento), so
    // one expectation serves either address. It counts what arrived and not how it was answered: a
    // refused registration counts too.
    int Registros(AutoridadeFiscalFalsa& a) {
        int n = 0;
        for (const auto& p : a.Pedidos()) n += p.raiz == "envDPEC" || p.raiz == "envEvento";
        return n;
    }
};

// --- the virtual contingency service --------------------------------------------

TEST_F(ContingenciaNfeTest, WithTheStateDownTheInvoiceGoesToTheVirtualServiceAsItsContingencyVersion) {
    // A second fake authority plays the virtual service. Being separate from the state's one, each
    // keeps its own list of requests, and the test can tell which of the two received the invoice.
    AutoridadeFiscalFalsa svc;
    // The virtual service's addresses live in the row 'AN'. TIPO_SINCRONIA '0' there is what makes
    // the batch carry indSinc 0 and be followed by a receipt query, as the expectations below
    // check.
    Dml("update GER_NFE_WEBSERVICE set TIPO_SINCRONIA = '0', HOM_NFERECEPCAO = '" + svc.Url("NFeAutorizacao4") +
        "', HOM_NFERETRECEPCAO = '" + svc.Url("NFeRetAutorizacao4") + "', HOM_NFECONSULTAPROTOCOLO = '" +
        svc.Url("NFeConsultaProtocolo4") + "', HOM_NFESTATUSSERVICO = '" + svc.Url("NFeStatusServico4") +
        "' where WS_UF = 'AN'");
    // Type S goes with an empty DPEC address, so this invoice has the virtual service as its one
    // way out.
    Contingencia("S", "");
    // 108 is the state's answer that its service is down, and 217 says that a key is unknown. Both
    // keys get 217, so whichever version is looked up, no earlier authorisation is found that
    // could end the call before the sending.
    autoridade->CodigoStatus("108");
    autoridade->Roteiro(kChave1, {"217"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    svc.CodigoStatus("107");
    svc.Roteiro(kChave1Dpec, {"103", "100"});  // asynchronous there: received, then the receipt

    const auto r = Envia("P");
    EXPECT_EQ(r.result, true);
    // The call's parameters come back by position, here and in the tests below: 7 is the status, 8
    // the description, 9 the situation, 11 the access key and 12 the document.
    EXPECT_EQ(r.params[7], "100");
    EXPECT_EQ(r.params[9], "A");
    EXPECT_EQ(r.params[11], kChave1Dpec);
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
    EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1Dpec);
    EXPECT_EQ(Pedidos("enviNFe"), 0);  // nothing sent to the state's service
    std::vector<std::string> raizes;
    for (const auto& p : svc.Pedidos()) {
        raizes.push_back(p.raiz);
        EXPECT_EQ(p.erro, "") << p.raiz;
        // The batch must carry the contingency version, recognised by its key in the Id attribute
        // after the prefix NFe. Sending the normal version to the virtual service would fail here
        // even if the answer were 100.
        if (p.raiz == "enviNFe") {
            EXPECT_NE(p.documento.find("Id=\"NFe" + kChave1Dpec + "\""), std::string::npos);
            EXPECT_NE(p.documento.find("<indSinc>0</indSinc>"), std::string::npos);
        }
    }
    // Compares the whole list in order, so a repeated, missing or additional request fails as
    // well: first the status of the service, then the batch, then the receipt that the 103 made
    // necessary.
    EXPECT_EQ(raizes, (std::vector<std::string>{"consStatServ", "enviNFe", "consReciNFe"}));
}

TEST_F(ContingenciaNfeTest, WithBothServicesDownTheInvoiceIsAFailureAndNothingIsRegistered) {
    AutoridadeFiscalFalsa svc;
    // Only the status address is pointed at the second fake. With 108 answered there, the call
    // must stop before it needs any of the other addresses.
    Dml("update GER_NFE_WEBSERVICE set HOM_NFESTATUSSERVICO = '" + svc.Url("NFeStatusServico4") +
        "' where WS_UF = 'AN'");
    // A working DPEC address is given although the type is S. The zero counts below therefore show
    // that the type, and not a lacking address, keeps the invoice from being registered.
    Contingencia("S", autoridade->Url("RecepcaoDPEC"));
    autoridade->CodigoStatus("108");
    autoridade->Roteiro(kChave1, {"217"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    svc.CodigoStatus("108");

    const auto r = Envia("P");
    EXPECT_EQ(r.result, false);
    EXPECT_EQ(r.params[9], "E");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
    EXPECT_TRUE(
        Contem(Historico(), "Sefaz de Origem e Sefaz Virtual de Contingência estão com problema ou não estão ativos."));
    // Both fakes are counted, so a registration sent to the wrong one would be noticed too.
    EXPECT_EQ(Registros(*autoridade), 0);
    EXPECT_EQ(Registros(svc), 0);
    EXPECT_EQ(Pedidos("enviNFe"), 0);
}

// --- DPEC and EPEC ----------------------------------------------------------------

struct CasoRegistro {
    const char* nome;
    const char* tipo;          // contingency type
    const char* servico;       // the fake authority's service of the DPEC address
    // Also steers the test: a value here is scripted as the answer to the event, and retEnvEvento
    // and a saved event file are then expected. Empty means retDPEC and no such file.
    const char* respostaEpec;  // "" for DPEC
    const char* marca;         // the placeholder as written in the contingency XML
};

// Runs one invoice through DPEC and EPEC, both contingency types D and T, and both spellings of
// the placeholder. All must end alike: situation C, status 124, the contingency key and the
// registration written into the document.
TEST_F(ContingenciaNfeTest, ARegistrationIsStoredInContingencyWithTheRegistrationWrittenIn) {
    const std::vector<CasoRegistro> casos{
        {"DPEC answered 124", "D", "RecepcaoDPEC", "", "@REG_DPEC@"},
        {"EPEC answered 136", "D", "NFeRecepcaoEvento4", "136", "@REG_DPEC@"},
        {"placeholder in lower case", "D", "RecepcaoDPEC", "", "@reg_dpec@"},
        {"contingency type T", "T", "RecepcaoDPEC", "", "@REG_DPEC@"},
    };
    for (const CasoRegistro& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Each case starts from a freshly prepared invoice and ends with TearDown called by hand.
        // The framework calls TearDown once more after the test, so it has to bear being run
        // twice.
        Prepara();
        Contingencia(caso.tipo, autoridade->Url(caso.servico));
        autoridade->CodigoStatus("108");
        autoridade->Roteiro(kChave1, {"217"});
        // Answers for one key are used up in order. For EPEC the first request under the
        // contingency key is the lookup (217) and the second is the event (136); for DPEC only the
        // lookup is scripted by key.
        autoridade->Roteiro(kChave1Dpec, *caso.respostaEpec ? std::vector<std::string>{"217", caso.respostaEpec}
                                                            : std::vector<std::string>{"217"});
        // Writes the case's spelling of the placeholder into the stored contingency document. For
        // the upper-case cases the replacement changes nothing.
        Dml(std::string("update FAT_MOVIMENTO_NFE set XML_NFE_DPEC = replace(XML_NFE_DPEC, '@REG_DPEC@', '") +
            caso.marca + "') where NUMERO_NOTA_FISCAL = 490001");
        // Without this check the later search for a leftover placeholder would also pass on a
        // document that never had one.
        ASSERT_NE(Coluna("n.XML_NFE_DPEC").find(caso.marca), std::string::npos);

        const auto r = Envia("P");
        // A registration is no authorisation, so the call returns false although the invoice is in
        // order in contingency. The status is 124 for EPEC too: the 136 the authority answered is
        // not what the caller or the column gets.
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[7], "124");
        EXPECT_EQ(r.params[9], "C");
        EXPECT_EQ(r.params[11], kChave1Dpec);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "C");
        EXPECT_EQ(Coluna("h.CSTAT"), "124");
        EXPECT_EQ(Coluna("h.NFE_FORMA_ENVIO"), "D");
        EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1Dpec);
        const std::string numero = Coluna("h.DPEC_NRO_REGISTRO");
        EXPECT_FALSE(numero.empty());
        const std::string xml = Coluna("n.XML_NFE");
        // Upper-cased first, so that a leftover of the lower-case spelling is found as well.
        EXPECT_EQ(kdt::UpperCase(xml).find("@REG_DPEC@"), std::string::npos);
        // Rebuilds the start of the inserted text from the stored columns: the number, a space and
        // the date with day and month padded to two digits, as in 15/06/2026. The time that
        // follows is not compared; the search only asks for the space before it.
        const std::string registro = numero + " " +
                                     Coluna(
                                         "lpad(extract(day from h.DPEC_DTHR_REGISTRO), 2, '0') || '/' || "
                                         "lpad(extract(month from h.DPEC_DTHR_REGISTRO), 2, '0') || '/' || "
                                         "extract(year from h.DPEC_DTHR_REGISTRO)");
        EXPECT_NE(xml.find("Registro: " + registro + " "), std::string::npos) << registro;
        // The client receives the same document that was stored, with the registration already in
        // it.
        EXPECT_EQ(r.params[12], xml);
        // After the call the column that held the contingency document holds the authority's
        // return, and the contingency document has moved to XML_NFE. Its root element tells which
        // of the two services answered.
        const std::string retorno = Coluna("n.XML_NFE_DPEC");
        EXPECT_NE(retorno.find(*caso.respostaEpec ? "retEnvEvento" : "retDPEC"), std::string::npos) << retorno;
        EXPECT_EQ(Registros(*autoridade), 1);
        for (const auto& p : autoridade->Pedidos()) EXPECT_EQ(p.erro, "") << p.raiz;
        EXPECT_EQ(Pedidos("enviNFe"), 0);
        const fs::path evento = pasta / (kChave1Dpec + "01-eve.xml");
        // The event file is named by the contingency key followed by 01-eve.xml and exists for
        // EPEC alone. Its content must equal the return kept in the database.
        EXPECT_EQ(fs::exists(evento), *caso.respostaEpec != 0);
        if (*caso.respostaEpec) EXPECT_EQ(Le(evento), retorno);
        const auto historico = Historico();
        EXPECT_TRUE(Contem(historico, "NF-e início de envio em DPEC"));
        EXPECT_TRUE(Contem(historico, "NF-e enviada em DPEC: ["));
        TearDown();
    }
}

// Calls twice for one invoice: the first call registers it, the second must recognise that and
// stop before any new registration request.
TEST_F(ContingenciaNfeTest, AnInvoiceRegisteredAlreadyIsNotSentAgain) {
    Contingencia("D", autoridade->Url("RecepcaoDPEC"));
    autoridade->CodigoStatus("108");
    autoridade->Roteiro(kChave1, {"217"});
    autoridade->Roteiro(kChave1Dpec, {"217"});
    // The rest of the test means nothing unless the first call really registered the invoice, so a
    // failure here ends it.
    ASSERT_EQ(Envia("P").params[9], "C");
    ASSERT_EQ(Registros(*autoridade), 1);

    // This call carries the 124 and the C that the first one left behind.
    const auto r = Envia("C", "124", "C");
    EXPECT_EQ(r.result, false);
    // 99 goes to the client only as an answer; the stored situation stays C, and the count of
    // registrations stays at one.
    EXPECT_EQ(r.params[7], "99");
    EXPECT_EQ(r.params[8], "NF-e Já enviada em DPEC");
    EXPECT_EQ(r.params[9], "C");
    EXPECT_EQ(Registros(*autoridade), 1);
    EXPECT_TRUE(Contem(Historico(), "NF-e já enviada em DPEC"));
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "C");
}

// Two answers to the registration that are not 124. In both the invoice must keep its normal key,
// form and document, and take over just the failure: situation E and the authority's code.
TEST_F(ContingenciaNfeTest, AFailedRegistrationIsStoredAsAFailureUnderTheNormalKey) {
    struct Caso {
        const char* nome;
        const char* codigo;
    };
    for (const Caso& caso : {Caso{"refused with 999", "999"}, Caso{"answered 125", "125"}}) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        Contingencia("D", autoridade->Url("RecepcaoDPEC"));
        autoridade->CodigoStatus("108");
        // Sets the code the fake answers to a DPEC registration, apart from the answers scripted
        // by key.
        autoridade->CodigoDpec(caso.codigo);
        autoridade->Roteiro(kChave1, {"217"});
        autoridade->Roteiro(kChave1Dpec, {"217"});
        // Read before the call. On success XML_NFE is replaced by the contingency document, so an
        // equal text afterwards shows that a failure does not get that far.
        const std::string xmlAntes = Coluna("n.XML_NFE");

        const auto r = Envia("P");
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[7], caso.codigo);
        EXPECT_EQ(r.params[9], "E");
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
        EXPECT_EQ(Coluna("h.CSTAT"), caso.codigo);
        // The contingency key took part in the attempt, yet it must not be stored, since no
        // registration stands behind it.
        EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), kChave1);
        // coalesce turns null into an empty text, so a form never set and an empty one compare
        // alike.
        EXPECT_EQ(Coluna("coalesce(h.NFE_FORMA_ENVIO, '')"), "");
        EXPECT_EQ(Coluna("n.XML_NFE"), xmlAntes);
        EXPECT_TRUE(Contem(Historico(), std::string("NF-e erro ao enviar DPEC: [") + caso.codigo + "]-["));
        TearDown();
    }
}

// --- the instant an EPEC registration states ----------------------------------

TEST_F(ContingenciaNfeTest, AnEpecStatesTheEmissionInstantOfItsNfeWhateverTheCallersOffset) {
    // The NF-e takes the branch's offset, else the machine's; the caller's
    // offset (pFuso) must not move the EPEC's instant away from it.
    struct Caso {
        const char* fusoRevenda;  // GER_REVENDA.FUSO_HORARIO
        int pFuso;                // the caller's offset
        const char* zona;         // the server's time zone
        const char* dhEmi;        // the instant both documents state
    };
    // A branch offset of null or 0 falls back to the server's zone; any other value wins over it.
    // Zone strings count hours west of UTC, so <-04>4 gives -04:00 and <+01>-1 gives +01:00. An
    // offset is hours west, 3 giving -03:00, but 240 is taken as minutes: 240 / 60 = 4, hence
    // -04:00. The caller's offset differs from the expected one in every row.
    const std::vector<Caso> casos{
        {"null", 3, "UTC0", "2026-06-15T10:30:00+00:00"},
        {"null", 0, "<-04>4", "2026-06-15T10:30:00-04:00"},
        {"null", 2, "<-03>3", "2026-06-15T10:30:00-03:00"},
        {"null", 3, "<+01>-1", "2026-06-15T10:30:00+01:00"},
        {"0", 5, "<-02>2", "2026-06-15T10:30:00-02:00"},
        {"3", 5, "UTC0", "2026-06-15T10:30:00-03:00"},
        {"240", 3, "<-03>3", "2026-06-15T10:30:00-04:00"},
        {"2", -3, "<-05>5", "2026-06-15T10:30:00-02:00"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.fusoRevenda) + " / " + std::to_string(caso.pFuso) + " / " + caso.zona);
        // Declared first in the iteration, so the zone is in force while the invoice is prepared
        // and generated as well as during the call.
        dms::testing::ZonaHoraria maquina(caso.zona);
        Prepara();
        Contingencia("D", autoridade->Url("NFeRecepcaoEvento4"));
        // Has to follow Contingencia, which writes 3, and precede the generation of the NF-e,
        // which takes its offset from here.
        Dml(std::string("update GER_REVENDA set FUSO_HORARIO = ") + caso.fusoRevenda +
            " where EMPRESA = 1 and REVENDA = 1");
        // Generates the invoice anew, so that its dhEmi is written with this case's offset and
        // zone.
        Gera(*c, 490001, "P49");
        autoridade->CodigoStatus("108");
        autoridade->Roteiro(kChave1, {"217"});
        autoridade->Roteiro(kChave1Dpec, {"217", "136"});

        // Called directly, because this test has to choose the caller's offset, the argument right
        // after the callback (position 14, counted from 0).
        const auto r = c->Call(kNfeEmissao, "EnviaNfe",
                               {1, 1, 77, 490001, "P49", "1", "P", "", "", "", "", "", "",
                                Json{{"$callback", "cbPfMensagem"}}, caso.pFuso, "", "", "", "", "", "", ""});
        EXPECT_EQ(r.params[7], "124") << r.params.dump();
        EXPECT_EQ(r.params[9], "C");
        // The stored contingency NF-e and the EPEC sent state the same text.
        EXPECT_EQ(kdt::SeparaTagXml(Coluna("n.XML_NFE"), "dhEmi"), caso.dhEmi);
        int eventos = 0;
        for (const auto& p : autoridade->Pedidos()) {
            EXPECT_EQ(p.erro, "") << p.raiz;
            // Status and key lookups go through the same list; they are checked for errors but
            // carry no emission instant.
            if (p.raiz != "envEvento") continue;
            ++eventos;
            EXPECT_EQ(kdt::SeparaTagXml(p.documento, "dhEmi"), caso.dhEmi);
            // The event's own date is written in the same zone.
            const std::string dhEvento = kdt::SeparaTagXml(p.documento, "dhEvento");
            // The first 19 characters are the date and time, 2026-06-15T10:30:00, so what is left
            // from position 19 is the offset, such as -04:00. Only that part is compared, as the
            // event has a moment of its own.
            EXPECT_TRUE(dhEvento.ends_with(std::string(caso.dhEmi).substr(19))) << dhEvento;
        }
        // Without this count the checks inside the loop would pass when no event was sent at all.
        EXPECT_EQ(eventos, 1);
        TearDown();
    }
}

// With the automatic switch on, the first invoice that meets a stopped service turns the whole
// state to DPEC. The second invoice then shows that the switch, and no longer the service's
// status, decides the road.
TEST_F(ContingenciaNfeTest, TheAutomaticSwitchTurnsTheStateToDpecAndTellsEachAdministratorOnce) {
    Gera(*c, 490002, "P49");
    // Messages and menu rights are counted below, so rows left from before have to go first.
    Dml("delete from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'");
    Dml("delete from GER_USUARIO_MENU where MENU = 15195");
    // User 0 is the demo's only user of group 0; it and user 1 are on menu 15195.
    Dml("insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (1, 1, 0, 15195)");
    // User 0 now qualifies twice, by its group and by the menu, and must still get a single
    // message.
    Dml("insert into GER_USUARIO_MENU (EMPRESA, REVENDA, USUARIO, MENU) values (1, 1, 1, 15195)");
    Contingencia("D", autoridade->Url("RecepcaoDPEC"), "S");
    autoridade->CodigoStatus("108");
    for (const auto& chave : {kChave1, kChave1Dpec, kChave2, kChave2Dpec}) autoridade->Roteiro(chave, {"217"});

    const auto r = Envia("P");
    EXPECT_EQ(r.params[9], "C");
    EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "C");
    // This flag is what the switch leaves behind, and the second invoice's road depends on it.
    EXPECT_EQ(SqlText(*c, "select ATIVO from GER_NFE_WEBSERVICE where WS_UF = 'SP'"), "N");
    // The inner query sorts the receivers before they are joined; a second message to user 0 would
    // read 0,0,1.
    EXPECT_EQ(SqlText(*c,
                      "select list(USUARIO_DESTINO, ',') from (select USUARIO_DESTINO from GER_MENSAGEM where "
                      "ASSUNTO = 'Ativação de DPEC' and SITUACAO = 'N' and USUARIO_ORIGEM = 1 order by 1)"),
              "0,1");
    const std::string mensagem =
        SqlText(*c, "select first 1 MENSAGEM from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'").get<std::string>();
    EXPECT_TRUE(mensagem.starts_with("O WebService: [SP] entrou em DPEC automatico às [")) << mensagem;
    EXPECT_NE(mensagem.find("Status dos WebService de NF-e]."), std::string::npos);

    // The next invoice takes the contingency road though the service is back.
    autoridade->CodigoStatus("107");
    const auto r2 = Envia(*c, 490002, "P");
    EXPECT_EQ(r2.params[9], "C");
    EXPECT_EQ(r2.params[11], kChave2Dpec);
    EXPECT_EQ(Pedidos("enviNFe"), 0);
    // One registration for each of the two invoices. The messages stay at two in all, so the
    // second invoice did not announce the switch again.
    EXPECT_EQ(Registros(*autoridade), 2);
    EXPECT_EQ(SqlText(*c, "select count(*) from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'"), "2");

    // Puts the state back to normal sending. Left at N, it would send later invoices of SP down
    // the contingency road.
    Dml("update GER_NFE_WEBSERVICE set ATIVO = 'S' where WS_UF = 'SP'");
    Dml("delete from GER_USUARIO_MENU where MENU = 15195");
    Dml("delete from GER_MENSAGEM where ASSUNTO = 'Ativação de DPEC'");
}

// --- the fiscal gateway -----------------------------------------------------------

// An NFC-e (model 65) or CF-e SAT (model 59) key of the demo branch.
std::string ChaveModelo(const std::string& modelo) { return kChave1.substr(0, 20) + modelo + kChave1.substr(22); }

// The fixture of the NFC-e and CF-e SAT road. The branch's NFC-e address points at a local HTTP
// server, whose two routes, the query and the sending, are scripted by Responde and counted by
// Rota. The authority of the base suite stays connected, so tests can show that it is not used.
class GatewayNfeTest : public dms::testing::EmissaoNfeSuite {
protected:
    void SetUp() override {
        EmissaoNfeSuite::SetUp();
        Modelo("65");
    }
    // The invoice's fiscal model and the branch's NFC-e settings.
    void Modelo(const std::string& modelo, int sistemaSat = 0) {
        // Besides the model, ties the invoice to operation 95302, under which the SAT test stores
        // its payments. The form is cleared, so a form found later was set by the call, or by a
        // test that writes it after this.
        Dml("update FAT_MOVIMENTO_CAPA set COD_MODELO_NF_USOFISCAL = '" + modelo + "', FATOPERACAO = 95302, " +
            "NFE_FORMA_ENVIO = null " + "where EMPRESA = 1 and REVENDA = 1 and NUMERO_NOTA_FISCAL = 490001");
        Dml("update GER_REVENDA set USA_NFCE = 'S', SISTEMA_SAT = " + std::to_string(sistemaSat) +
            ", NFCE_ENDERECO = 'http://127.0.0.1:" + std::to_string(gateway.Porta()) +
            "/' where EMPRESA = 1 and REVENDA = 1");
        // Voided numbers are counted later, so earlier ones are removed.
        Dml("delete from FAT_INUTILIZA_NUMEROS_NFE where EMPRESA = 1 and REVENDA = 1");
        Carrega(*c);
        // Differs from the suite's first key only in the two digits of the model, at positions 20
        // and 21. Responde builds its answers from this key, so it has to be called after Modelo.
        chave = ChaveModelo(modelo);
    }
    // What the gateway answers to a query and to a sending: its own code, or
    // "0000" with the authority's status.
    static std::string Resposta(const std::string& codigo, const std::string& chaveResposta,
                                const std::string& retornoSat, bool comXml) {
        // The length decides whose code it is. 100 has three characters and is the authority's:
        // codigo becomes 0000 and cStat 100. 06000, MC034 or AB12 are the gateway's own: they go
        // into codigo, and no cStat is sent.
        const bool propria = codigo.size() != 3;
        Json r{{"codigo", propria ? codigo : "0000"},
               {"mensagem", propria ? "Mensagem " + codigo : "OK"},
               {"chave", chaveResposta},
               {"protocolo", "135260000000777"},
               {"danfe", "DANFE-" + codigo},
               {"urlConsulta", "https://nfce.example/consulta"}};
        if (!propria) {
            r["cStat"] = codigo;
            r["xMotivo"] = "Motivo " + codigo;
        }
        // Put in as a text that itself holds JSON, not as a nested object.
        if (!retornoSat.empty()) r["retornoSat"] = retornoSat;
        // The code is written into the document too, so a test can tell whether the stored
        // document came from the query or from the sending.
        if (comXml) r["xml"] = "<nfeProc><chNFe>" + chaveResposta + "</chNFe><codigo>" + codigo + "</codigo></nfeProc>";
        return r.dump();
    }
    // The processed document goes with the answers of an NFC-e only (the
    // library reads a CF-e's compact document for its status).
    void Responde(const std::string& rota, const std::string& codigo, const std::string& retornoSat = "") {
        gateway.Responde("/" + rota, 200, Resposta(codigo, chave, retornoSat, chave.substr(20, 2) == "65"));
    }
    dms::client::CallResult EnviaComPagamentos(const std::string& tef, const std::string& pos) {
        // The TEF and POS lists are the two arguments after the caller's offset; everything else
        // is the ordinary call for invoice 490001.
        return c->Call(
            kNfeEmissao, "EnviaNfe",
            {1,  1,   77,  490001, "P49", "1", "P", "", "", "", "", "", "", Json{{"$callback", "cbPfMensagem"}},
             -3, tef, pos, "",     "",    "",  "",  ""});
    }
    int Rota(const std::string& rota) {
        int n = 0;
        for (const auto& p : gateway.Pedidos()) n += p.caminho == "/" + rota;
        return n;
    }

    // The body given here has code 9999 and says that no script was set, so a route a test did not
    // prepare can be told apart from a scripted answer.
    ServidorHttpLocal gateway{R"({"codigo":"9999","mensagem":"sem roteiro"})"};
    std::string chave;
};

// One row of the outcome table: the status stored beforehand, the gateway's two answers, and what
// the client and the database must then show.
struct CasoGateway {
    const char* nome;
    const char* cstatGravado;  // "" none
    const char* consulta;      // the query's answer
    // An empty value also means that the sending route must receive no request, and that the
    // stored DANFE and document must be those of the query.
    const char* envio;         // the sending's answer ("" not sent)
    const char* situacao;
    const char* status;
    const char* descricao;
    const char* forma;
    // What the call returns, which is not the same as authorised: the gateway errors 888 and 777
    // return true with situation E, while a contingency found again by the query returns false.
    bool resultado;
};

TEST_F(GatewayNfeTest, TheGatewaysCodesEndInTheirOutcomes) {
    // In these rows 217 at the query, an unknown document, leads on to the sending. The two rows
    // without a sending are settled by the query itself.
    const std::vector<CasoGateway> casos{
        {"authorised found by the query", "", "100", "", "A", "100", "Motivo 100", "", true},
        {"SAT authorised code at the sending", "", "217", "06000", "A", "06000", "Mensagem 06000", "", true},
        {"offline contingency at the sending", "", "217", "MC034", "C", "124", "[MC034] Mensagem MC034", "9", true},
        {"offline contingency at the query of a document stored 124", "124", "MC034", "", "C", "124",
         "[MC034] Mensagem MC034", "9", false},
        {"gateway error at the sending", "", "217", "M0020", "E", "888", "[M0020] Mensagem M0020", "", true},
        {"gateway error MC042 at the sending", "", "217", "MC042", "E", "777", "[MC042] Mensagem MC042", "", true},
        {"validation refusal", "", "217", "725", "V", "725", "Motivo 725", "", false},
        {"unknown code of letters and digits", "", "217", "AB12", "E", "AB12", "[AB12] Mensagem AB12", "", false},
    };
    for (const CasoGateway& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        Modelo("65");
        gateway.Limpa();
        // Written after Modelo and only where the case asks for it; otherwise the invoice keeps
        // the status it was prepared with.
        if (*caso.cstatGravado)
            Dml(std::string("update FAT_MOVIMENTO_CAPA set CSTAT = ") + caso.cstatGravado +
                " where NUMERO_NOTA_FISCAL = 490001");
        Responde("NFe/Consulta", caso.consulta);
        if (*caso.envio) Responde("NFe/Autoriza", caso.envio);

        const auto r = Envia("P");
        EXPECT_EQ(r.result, caso.resultado);
        EXPECT_EQ(r.params[7], caso.status);
        EXPECT_EQ(r.params[8], caso.descricao);
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacao);
        // CSTAT is a number: a code that is none leaves the stored one.
        const std::string status = caso.status;
        // The numeric column drops the leading zero of 06000 and reads back 6000, while the client
        // still gets 06000 in parameter 7.
        EXPECT_EQ(Coluna("h.CSTAT"), status == "AB12"    ? std::string(caso.cstatGravado)
                                     : status == "06000" ? std::string("6000")
                                                         : status);
        EXPECT_EQ(Coluna("coalesce(h.NFE_FORMA_ENVIO, '')"), caso.forma);
        EXPECT_EQ(Rota("NFe/Consulta"), 1);
        EXPECT_EQ(Rota("NFe/Autoriza"), *caso.envio ? 1 : 0);
        EXPECT_TRUE(autoridade->Pedidos().empty());
        // The result alone does not separate the rows: the contingency found by the query returns
        // false but has form 9, and it stores key, DANFE and document like the others. Only 725
        // and AB12 take the other branch.
        const bool codigoDaTabela = caso.resultado || caso.forma[0];
        if (codigoDaTabela) {
            EXPECT_EQ(r.params[11], chave);
            EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), chave);
            // DANFE and document come from the last answer received: the sending's if there was
            // one, else the query's.
            EXPECT_EQ(Coluna("n.NFCE_DANFE"), std::string("DANFE-") + (*caso.envio ? caso.envio : caso.consulta));
            EXPECT_EQ(r.params[12], Coluna("n.XML_NFE"));
            // The query hands the document compact, the sending expanded.
            EXPECT_EQ(*caso.envio ? r.params[12].get<std::string>()
                                  : rzfuncoesgerais01::DecompressNfe(r.params[12].get<std::string>()),
                      "<nfeProc><chNFe>" + chave + "</chNFe><codigo>" + (*caso.envio ? caso.envio : caso.consulta) +
                          "</codigo></nfeProc>");
        } else {
            EXPECT_TRUE(Contem(Historico(), "NFC-e com retorno do Vesk QEX-e Client. Saída por Erro de envio!"));
        }
        TearDown();
    }
}

// A query answered 102 for an invoice left at 888 makes the call record the number as voided, for
// NFC-e and CF-e SAT alike. Nothing is sent, and the stored key survives although the client gets
// an empty one.
TEST_F(GatewayNfeTest, A102AfterAGatewayErrorVoidsTheNumberWithTheDocumentsOwnModel) {
    for (const std::string modelo : {"65", "59"}) {
        SCOPED_TRACE(modelo);
        Prepara();
        // A CF-e also needs the branch's SAT system switched on.
        Modelo(modelo, modelo == "59" ? 1 : 0);
        gateway.Limpa();
        const std::string chaveAntes = Coluna("h.NFE_CHAVE_ACESSO");
        Dml("update FAT_MOVIMENTO_CAPA set CSTAT = 888 where NUMERO_NOTA_FISCAL = 490001");
        Responde("NFe/Consulta", "102");

        const auto r = Envia("P");
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(r.params[7], "102");
        EXPECT_EQ(r.params[9], "E");
        EXPECT_EQ(r.params[11], "");
        EXPECT_EQ(Rota("NFe/Autoriza"), 0);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "E");
        EXPECT_EQ(Coluna("h.NFE_CHAVE_ACESSO"), chaveAntes);
        EXPECT_EQ(Coluna("h.NFE_JUSTIFICA_CANCEL"), "INUTILIZACÃO RETORNO QEX");
        EXPECT_EQ(SqlText(*c, "select count(*) from FAT_INUTILIZA_NUMEROS_NFE where EMPRESA = 1 and REVENDA = 1"), "1");
        // The voided range is the single number 490001, so first and last are equal. The model
        // comes from the invoice, which is why both 65 and 59 are tried.
        EXPECT_EQ(SqlText(*c,
                          "select MODELO || '/' || SERIE || '/' || NRO_INICIAL || '/' || NRO_FINAL || '/' || ANO "
                          "|| '/' || JUSTIFICATIVA from FAT_INUTILIZA_NUMEROS_NFE where EMPRESA = 1 and REVENDA = 1"),
                  modelo + "/1/490001/490001/2026/INUTILIZACÃO RETORNO QEX");
        TearDown();
    }
}

TEST_F(GatewayNfeTest, AnAnswerOutsideTheTableLeavesADocumentStored888Or124AsItWasAndItIsNeverSentAgain) {
    // An NFC-e left in the gateway's error (888) or offline contingency (124)
    // by an earlier call may be issued already: only the table's codes
    // (authorised, the gateway's own codes, the voiding) change what is
    // stored. A query that fails itself (an HTTP error of the gateway, the
    // library's 9000; a gateway code beginning with 9) or any other answer
    // keeps it, with a history line, and it is queried again, never sent.
    struct Caso {
        const char* nome;
        const char* cstat;
        const char* situacao;
        const char* forma;
        int http;             // the gateway's HTTP status for the query
        const char* codigo;   // its code, when it answers 200
        const char* status;   // the status answered to the client
        const char* descricao;  // the description answered ("" unchecked)
    };
    const std::vector<Caso> casos{
        {"888, gateway answers HTTP 500", "888", "E", "", 500, "", "9000", ""},
        {"124, gateway answers HTTP 500", "124", "C", "9", 500, "", "9000", ""},
        {"888, gateway's own failure code", "888", "E", "", 200, "9999", "9999", "Mensagem 9999"},
        {"124, gateway's own failure code", "124", "C", "9", 200, "9999", "9999", "Mensagem 9999"},
        {"888, the authority's 656 at the query", "888", "E", "", 200, "656", "656", "Motivo 656"},
        {"124, an offline NFC-e the authority does not know (217)", "124", "C", "9", 200, "217", "217",
         "Motivo 217"},
        {"888, a validation refusal at the query", "888", "E", "", 200, "725", "725", "Motivo 725"},
        {"124, a code of letters and digits outside the table", "124", "C", "9", 200, "AB12", "AB12",
         "[AB12] Mensagem AB12"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        Modelo("65");
        gateway.Limpa();
        // Has to follow Modelo, which clears the form. The reason 'antes' is a marker: finding it
        // unchanged later proves that the answer's text was not stored.
        Dml(std::string("update FAT_MOVIMENTO_CAPA set CSTAT = ") + caso.cstat + ", NFE_SITUACAO = '" + caso.situacao +
            "', NFE_XMOTIVO = 'antes', NFE_FORMA_ENVIO = " + (*caso.forma ? "'9'" : "null") +
            " where NUMERO_NOTA_FISCAL = 490001");
        // Responde always answers with HTTP 200, so a failing query is scripted on the server
        // directly, with a body that is no JSON.
        if (caso.http == 200)
            Responde("NFe/Consulta", caso.codigo);
        else
            gateway.Responde("/NFe/Consulta", caso.http, "erro interno");
        // The sending is made ready to succeed, so a document sent by mistake would end authorised
        // and be seen in the columns as well as in the count.
        Responde("NFe/Autoriza", "100");

        auto r = Envia("P");
        EXPECT_EQ(r.result, false);
        EXPECT_EQ(r.params[7], caso.status);
        if (*caso.descricao) {
            EXPECT_EQ(r.params[8], caso.descricao);
        }
        EXPECT_EQ(r.params[9], caso.situacao);
        EXPECT_EQ(Rota("NFe/Autoriza"), 0);
        // Client and database differ on purpose. With 888 stored and 656 answered, the client
        // reads 656 in parameter 7 while the column still holds 888.
        EXPECT_EQ(Coluna("h.CSTAT"), caso.cstat);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), caso.situacao);
        EXPECT_EQ(Coluna("h.NFE_XMOTIVO"), "antes");
        EXPECT_EQ(Coluna("coalesce(h.NFE_FORMA_ENVIO, '')"), caso.forma);
        EXPECT_TRUE(Contem(Historico(), std::string("situação mantida e documento não enviado de novo.\r\n Status: [") +
                                            caso.status + "]-["));

        // The next call queries again, still without sending.
        r = Envia("P");
        // The count runs on from the first call, so two means one query for each call.
        EXPECT_EQ(Rota("NFe/Consulta"), 2);
        EXPECT_EQ(Rota("NFe/Autoriza"), 0);
        EXPECT_EQ(Coluna("h.CSTAT"), caso.cstat);
        // Once the gateway answers, its answer is stored.
        Responde("NFe/Consulta", "100");
        r = Envia("P");
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(Coluna("h.NFE_SITUACAO"), "A");
        // The document became authorised through the query alone; in three calls nothing was sent.
        EXPECT_EQ(Rota("NFe/Autoriza"), 0);
        EXPECT_TRUE(autoridade->Pedidos().empty());
        TearDown();
    }
}

TEST_F(GatewayNfeTest, SatIdsAreWrittenBackOnlyWithASatSystemAndCardPayments) {
    // The payment id 880 is the one stored below, so this answer would turn its queue and return
    // ids into 15 and 77.
    const std::string retornoSat = R"({"Pagamentos":[{"IdPagamento":880,"IdFila":15,"IdRetorno":"77"}]})";
    struct Caso {
        const char* nome;
        int sistemaSat;
        const char* tef;
        const char* pos;
        bool escreve;
    };
    // Writing back takes both a SAT system and at least one card list, TEF or POS. The last two
    // rows each lack one of these.
    for (const Caso& caso :
         {Caso{"SAT system and TEF", 1, "1,", "", true}, Caso{"SAT system and POS", 1, "", "2,", true},
          Caso{"no SAT system", 0, "1,", "", false}, Caso{"typed payments only", 1, "", "", false}}) {
        SCOPED_TRACE(caso.nome);
        Prepara();
        Modelo("59", caso.sistemaSat);
        gateway.Limpa();
        Dml("delete from FAT_OPERACAO_CONDICAO where OPERACAO = 95302");
        // The payment starts with the ids 1 and 2, so an untouched row reads 1/2 and a written one
        // 15/77.
        Dml("insert into FAT_OPERACAO_CONDICAO (EMPRESA, REVENDA, OPERACAO, CONDICAO, CONTADOR, "
            "ID_PAGAMENTO_SEFAZ_SAT, ID_FILA_SEFAZ_SAT, ID_RETORNO_SEFAZ_SAT) values (1, 1, 95302, 1, 1, 880, 1, 2)");
        Responde("NFe/Consulta", "217");
        // The ids are in the answer in every case, so a row that stays as it was is due to the
        // conditions and not to a lacking answer.
        Responde("NFe/Autoriza", "06000", retornoSat);

        const auto r = EnviaComPagamentos(caso.tef, caso.pos);
        EXPECT_EQ(r.result, true);
        EXPECT_EQ(r.params[9], "A");
        const auto pedidos = gateway.Pedidos();
        // Guards the index below: the first request is the query, the second the sending.
        ASSERT_EQ(pedidos.size(), 2u);
        const Json corpo = Json::parse(pedidos[1].corpo);
        // The list reaches the gateway without its commas, "1," becoming "1".
        EXPECT_EQ(corpo["pagamentosTef"], kdt::SubstituiStr(caso.tef, ",", ""));
        EXPECT_EQ(SqlText(*c,
                          "select ID_FILA_SEFAZ_SAT || '/' || ID_RETORNO_SEFAZ_SAT from FAT_OPERACAO_CONDICAO "
                          "where OPERACAO = 95302"),
                  caso.escreve ? "15/77" : "1/2");
        Dml("delete from FAT_OPERACAO_CONDICAO where OPERACAO = 95302");
        TearDown();
    }
}

}  // namespace
