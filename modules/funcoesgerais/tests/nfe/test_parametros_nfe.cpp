// The branch's NF-e settings loaded into the session's parameters
// (CarregaParamNfeRevenda) over the demo rows, read back through the
// session-parameters class.
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/funcoes_gerais_server.h"
#include "kdt/cipher.h"
#include "nfe_sessao.h"
#include "nfe_suite.h"

namespace {

using Json = nlohmann::json;
using dms::testing::kHomSP;
using dms::testing::kHomSVC;
using dms::testing::kProSP;

// Fixture for the tests that load a branch's settings into a live session and read them back. It
// adds only the cleanup of one environment variable to what the base suite sets up; the two plain
// TESTs at the end need neither session nor database.
class ParametrosNfeTest : public dms::testing::NfeSuite {
protected:
    // The environment belongs to the whole process, so a test-company root left set here would
    // still steer the environment choice in tests that run later.
    void TearDown() override {
        ::unsetenv("DMS_RAIZ_CNPJ_EMPRESA_TESTE");
        NfeSuite::TearDown();
    }
};

// Parameters and the values they must hold after the call.
using Esperado = std::vector<std::pair<std::string, Json>>;

// Each case starts from the demo rows, applies its own updates, loads branch 1 for one kind of
// document and compares only the parameters it lists. A parameter missing from a case is therefore
// not checked there.
TEST_F(ParametrosNfeTest, LoadsTheBranchSettingsAsTheCaseAsks) {
    // Must equal the text the gateway cases write to NFCE_ENDERECO, final slash included, because
    // the expected routes are this prefix with the path appended directly.
    const std::string qex = "https://qex.local:8443/";
    struct Caso {
        const char* nome;
        // Run in order on top of the restored demo rows; an empty list tests those rows as they
        // are.
        std::vector<std::string> sql;
        const char* raizTeste;  // RaizCnpjEmpresaTeste
        const char* tipoNota;
        // The JSON type counts as well as the value: the text "1" for NfeTipoUtilizacao differs
        // from the number 1 for NfeAmbiente, and false differs from 0.
        Esperado esperado;
    };
    // "antes" marks a parameter the load must leave untouched, while "" marks one it must clear.
    // So the gateway case expects WsRecepcaoDpec empty although the branch row holds 'dpec-hom',
    // and the case with no web-service row fills certificate, folder and SAT columns first, to
    // show that they are not copied. For environment 1, the root 11222333 matches the first eight
    // digits of the demo branch's CNPJ and selects homologation addresses; 99887766 does not match
    // and gives production.
    const std::vector<Caso> casos = {
        {"demo branch: homologation of its state and the contingency set",
         {},
         "",
         "NFe",
         {{"NfeTipoUtilizacao", "1"},
          {"NfeAmbiente", 2},
          {"NfeCodigoUf", 35},
          {"VersaoNfeOrigem", "4.00"},
          {"SincroniaNfeOrigem", "1"},
          {"TipoContingenciaNFe", "S"},
          {"WsNfeRecepcao", kHomSP + "nfeautorizacao4.asmx"},
          {"WsNfeStatusServico", kHomSP + "nfestatusservico4.asmx"},
          {"WsNfeManifestoDest", "https://hom1.nfe.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"},
          {"WsNfeDistribuicaoCTe", "https://hom1.cte.fazenda.gov.br/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx"},
          {"TipoContingenciaSVC", "SVC-AN"},
          {"VersaoNfeSVC", "4.00"},
          {"WsNfeRecepcaoSVC", kHomSVC + "NFeAutorizacao4/NFeAutorizacao4.asmx"},
          {"WsNfeInutilizacaoSVC", ""},
          {"WsNfeEventoSVC", kHomSVC + "NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"}}},
        {"environment 1 outside the test company: production",
         {"update GER_REVENDA set NFE_AMBIENTE = 1, WS_RECEPCAO_DPEC_PRO = 'dpec-pro', "
          "WS_RECEPCAO_DPEC_HOM = 'dpec-hom' where EMPRESA = 1 and REVENDA = 1"},
         "99887766",
         "NFe",
         {{"NfeAmbiente", 1},
          {"WsNfeRecepcao", kProSP + "nfeautorizacao4.asmx"},
          {"WsNfeCancelamento", kProSP + "nferecepcaoevento4.asmx"},
          {"WsRecepcaoDpec", "dpec-pro"},
          {"WsNfeRecepcaoSVC", "https://www.svc.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"}}},
        {"environment 1 in the test company: homologation, environment still 1",
         {"update GER_REVENDA set NFE_AMBIENTE = 1, WS_RECEPCAO_DPEC_PRO = 'dpec-pro', "
          "WS_RECEPCAO_DPEC_HOM = 'dpec-hom' where EMPRESA = 1 and REVENDA = 1"},
         "11222333",
         "NFe",
         {{"NfeAmbiente", 1},
          {"WsNfeRecepcao", kHomSP + "nfeautorizacao4.asmx"},
          {"WsNfeConsultaProtocolo", kHomSP + "nfeconsultaprotocolo4.asmx"},
          {"WsRecepcaoDpec", "dpec-hom"},
          // The contingency set follows the environment alone.
          {"WsNfeRecepcaoSVC", "https://www.svc.fazenda.gov.br/NFeAutorizacao4/NFeAutorizacao4.asmx"}}},
        {"gateway company, NF-e: the gateway's routes and no contingency set",
         {"update GER_EMPRESA set TIPOINT_NFE = 'M' where EMPRESA = 1",
          "update GER_REVENDA set NFCE_ENDERECO = 'https://qex.local:8443/', WS_RECEPCAO_DPEC_HOM = 'dpec-hom' "
          "where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFe",
         {{"NfeTipoUtilizacao", "MI"},
          {"UrlQexClient", qex},
          {"WsNfeRecepcao", qex + "NFe/Autoriza"},
          {"WsNfeCancelamento", qex + "NFe/CancelaXML"},
          {"WsNfeInutilizacao", qex + "NFe/Inutiliza"},
          {"WsNfeConsultaProtocolo", qex + "NFe/Consulta"},
          {"WsNfeStatusServico", qex + "Qex/Consulta_Status"},
          {"WsNfeCartaCorrecao", qex + "NFe/CartaCorrecaoXML"},
          {"WsNfeManifestoDest", qex + "NFEntrada/ManifestaXml"},
          {"WsNfeDistribuicaoDFe", qex + "NFe/GetChaves_Destinacao"},
          {"WsNfeDistribuicaoCTe", "https://hom1.cte.fazenda.gov.br/CTeDistribuicaoDFe/CTeDistribuicaoDFe.asmx"},
          {"WsRecepcaoDpec", ""},
          {"WsNfeRetRecepcao", ""},
          {"WsNfeEvento", ""},
          {"TipoContingenciaNFe", ""},
          {"TipoContingenciaSVC", "antes"},
          {"WsNfeRecepcaoSVC", "antes"}}},
        {"gateway company, NFC-e without SAT: no routes, the branch's usage type",
         {"update GER_EMPRESA set TIPOINT_NFE = 'M' where EMPRESA = 1",
          "update GER_REVENDA set USA_NFCE = 'S', NFCE_ENDERECO = 'https://qex.local:8443/' "
          "where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFCe",
         {{"NfeTipoUtilizacao", "1"},
          {"UsaNFCe", true},
          {"SistemaSAT", 0},
          {"WsNfeRecepcao", kHomSP + "nfeautorizacao4.asmx"},
          {"WsNfeEvento", kHomSP + "nferecepcaoevento4.asmx"},
          {"TipoContingenciaNFe", "S"}}},
        {"NFC-e of a branch with a SAT system: usage type SS",
         {"update GER_REVENDA set USA_NFCE = 'S', SISTEMA_SAT = 2 where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFCe",
         {{"NfeTipoUtilizacao", "SS"}, {"SistemaSAT", 2}}},
        {"CF-e of a branch with a SAT system: usage type SS",
         {"update GER_REVENDA set SISTEMA_SAT = 1 where EMPRESA = 1 and REVENDA = 1"},
         "",
         "CFe",
         {{"NfeTipoUtilizacao", "SS"}}},
        {"NF-e of a branch with a SAT system keeps its usage type",
         {"update GER_REVENDA set SISTEMA_SAT = 1 where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFe",
         {{"NfeTipoUtilizacao", "1"}}},
        {"contingency by DPEC keeps the contingency set of the session",
         {"update GER_REVENDA set NFE_TIPO_CONTINGENCIA = 'D' where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFe",
         {{"TipoContingenciaNFe", "D"},
          {"TipoContingenciaSVC", "antes"},
          {"VersaoNfeSVC", "antes"},
          {"WsNfeRecepcaoSVC", "antes"},
          {"WsNfeEventoSVC", "antes"}}},
        {"no web-service row for the normal state: every setting empty or 0",
         {"update GER_REVENDA set NFE_UF_NORMAL = 'XX', PATH_CERTIFICADO = '/certificados/a1.pfx', "
          "PASTA_NFE_EMITIDA = '/nfe', USA_NFCE = 'S', SISTEMA_SAT = 3 where EMPRESA = 1 and REVENDA = 1"},
         "",
         "NFe",
         {{"NfeTipoUtilizacao", ""},
          {"WsIntegracaoNfe", ""},
          {"NfeAmbiente", 0},
          {"NfeCodigoUf", 0},
          {"PathCertificado", ""},
          {"PathNfeEmitida", ""},
          {"UsaNFCe", false},
          {"SistemaSAT", 0},
          {"VersaoNfeOrigem", ""},
          {"TipoContingenciaNFe", ""},
          {"WsNfeRecepcao", ""},
          {"WsNfeStatusServico", ""},
          {"WsNfeDistribuicaoCTe", ""},
          {"WsRecepcaoDpec", ""},
          {"WsNfeRecepcaoSVC", "antes"}}},
    };
    // These four are set to "antes" before each load, so only they can be expected to keep that
    // value. Each name is also joined to "Set" to form the method called, so a name added here
    // needs a setter of that form.
    const std::vector<std::string> svc = {"TipoContingenciaSVC", "VersaoNfeSVC", "WsNfeRecepcaoSVC", "WsNfeEventoSVC"};
    for (const Caso& caso : casos) {
        // EXPECT failures don't stop the loop, so the trace is what ties a failed parameter to its
        // case.
        SCOPED_TRACE(caso.nome);
        // Updates would otherwise pile up: TIPOINT_NFE = 'M' from the gateway cases would still
        // hold in the later cases, which expect usage types such as "SS" and "1".
        RestauraDemo();
        for (const std::string& sql : caso.sql) Dml(sql);
        ::setenv("DMS_RAIZ_CNPJ_EMPRESA_TESTE", caso.raizTeste, 1);
        // The contingency set of an earlier call.
        for (const std::string& nome : svc) c->Call(dms::testing::kAplicacao, "Set" + nome, {"antes"});
        // Comes after the updates, the environment variable and the "antes" values, since all
        // three are inputs of the load. The 1 matches the REVENDA = 1 in the cases' updates.
        Carrega(1, caso.tipoNota);
        for (const auto& [nome, valor] : caso.esperado) EXPECT_EQ(Parametro(nome), valor) << nome;
    }
}

// Uses branch 2, so the load must follow its branch argument and not settle on the first row.
TEST_F(ParametrosNfeTest, CertificateAndFoldersComeFromTheBranchWithThePasswordDeciphered) {
    // The password is stored enciphered and expected back as plain text, which exercises Cript and
    // the load's deciphering as a pair. The other columns are stored as they should be read.
    Dml("update GER_REVENDA set PATH_CERTIFICADO = '/certificados/a1.pfx', NFE_CERTIFICADO = '5A1F', "
        "PASSWORD_CERTIFICADO = '" +
        kdt::Cript("senha do certificado") +
        "', PASTA_NFE_EMITIDA = '/nfe/emitidas', PATH_SCHEMA_NFE = '/nfe/schemas', DIR_ARQUIVOS_TXT = '/nfe/txt', "
        "WS_INTEGRACAO_NFE = 'https://integracao.local/' where EMPRESA = 1 and REVENDA = 2");
    Carrega(2, "NFe");
    // Parameter names don't always follow the column names: DIR_ARQUIVOS_TXT arrives as
    // txtContingenciaNFe, with a lower-case first letter.
    const Esperado esperado = {{"PathCertificado", "/certificados/a1.pfx"},
                               {"NfeCertificado", "5A1F"},
                               {"PasswordCertificado", "senha do certificado"},
                               {"PathNfeEmitida", "/nfe/emitidas"},
                               {"PathSchemaNfe", "/nfe/schemas"},
                               {"txtContingenciaNFe", "/nfe/txt"},
                               {"WsIntegracaoNfe", "https://integracao.local/"}};
    for (const auto& [nome, valor] : esperado) EXPECT_EQ(Parametro(nome), valor) << nome;
}

TEST_F(ParametrosNfeTest, TheDownloadFilterIsRefreshedOnlyWithTheContingencySet) {
    // Returns true while the filter is on, that is, while the CNPJ "1" is refused. The server
    // object is fetched inside the session callback, so the answer leaves through a captured
    // variable.
    const auto filtro = [&] {
        bool valor = false;
        InSession(c->SessionId(), [&] { valor = dms::RetornadmFuncoesGeraisServer()->VerificaCnpjDownload("1"); });
        return !valor;  // another CNPJ refused: the branch downloads only its own
    };
    // The contingency type is not set here; this step relies on the demo branch having 'S', as the
    // first case of the settings table expects.
    Dml("update GER_REVENDA set DOWNLOAD_DOC_CNPJ_REVENDA = 'S' where EMPRESA = 1 and REVENDA = 1");
    Carrega(1, "NFe");
    EXPECT_TRUE(filtro());
    // The counterpart of the refusal: the branch's own CNPJ must pass, otherwise a filter that
    // refused everything would satisfy the test.
    bool propria = false;
    InSession(c->SessionId(),
              [&] { propria = dms::RetornadmFuncoesGeraisServer()->VerificaCnpjDownload("11222333000181"); });
    EXPECT_TRUE(propria);

    // Without the virtual contingency the filter stays as it was.
    Dml("update GER_REVENDA set DOWNLOAD_DOC_CNPJ_REVENDA = 'N', NFE_TIPO_CONTINGENCIA = 'D' "
        "where EMPRESA = 1 and REVENDA = 1");
    // The row now says 'N' for the filter, but contingency 'D' skips the refresh, so the 'S' read
    // by the first load still applies.
    Carrega(1, "NFe");
    EXPECT_TRUE(filtro());
    Dml("update GER_REVENDA set NFE_TIPO_CONTINGENCIA = 'S' where EMPRESA = 1 and REVENDA = 1");
    // The filter column has been 'N' since the previous update; only the contingency type changed
    // back to 'S', so this load is the first to pick the 'N' up.
    Carrega(1, "NFe");
    EXPECT_FALSE(filtro());
}

// The 44 characters are state (2), year and month (4), CNPJ (14), a fixed middle (23) and the
// check digit. With weights 2 to 9 repeating from the right, the first 43 digits of this key sum
// to 706; 706 mod 11 is 2, and 11 - 2 gives the final 9.
TEST(ChaveFicticiaNFCe, IsTheStateMonthCnpjFixedMiddleAndCheckDigit) {
    EXPECT_EQ(dms::nfe::ChaveFicticiaNFCe(35, "2501", "12345678000195"),
              "35250112345678000195658710000000091010891789");
    // A short CNPJ is filled with "0" on the left.
    EXPECT_EQ(dms::nfe::ChaveFicticiaNFCe(35, "2501", "345678000195").substr(0, 20), "35250100345678000195");
    // Even an empty CNPJ must fill its 14 places, or the key would come out shorter than 44.
    EXPECT_EQ(dms::nfe::ChaveFicticiaNFCe(35, "2501", "").size(), 44u);
}

// A letter anywhere makes the whole text a non-number: "MC009" gives 99, not 9. Leading zeros are
// dropped, so "07000" is 7000 in decimal. A caller can't tell a genuine "99" from text that failed
// to convert.
TEST(StatusInteiro, ANonNumberIs99) {
    const std::vector<std::pair<std::string, int>> casos = {{"135", 135}, {"07000", 7000}, {"M9999", 99},
                                                            {"", 99},     {"MC009", 99},   {"9000", 9000}};
    for (const auto& [texto, valor] : casos) EXPECT_EQ(dms::nfe::StatusInteiro(texto), valor) << texto;
}

}  // namespace
