// The client-facing NF-e operations that send no event: the service check,
// the query of a document by access key, the voiding of number ranges, the
// DANFE settings and the CNPJ filter of the document download; and the
// writing of accepted documents into the branch's folder.
#include <filesystem>
#include <fstream>
#include <string>

#include "dms/aplicacao.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nfe_arquivo.h"
#include "dms/nfe_inutilizacao.h"
#include "dms/nfe_operacoes.h"
#include "kdt/dates.h"
#include "nfe_sessao.h"

namespace dms {

namespace {

// Runs the service check, the query by access key and the voiding of number ranges with the
// settings held in the session's Aplicacao. Those settings must describe the right branch first;
// VerificaServidoNFeKDT loads them itself, while ConsultaNfe and InutilizaNFE take them as they
// stand. Each operation fills an object, lets the route replace its address where the model asks
// for it, executes it and copies the results to the caller's parameters. The two voiding methods
// differ in where the connection settings come from and share one helper for the rest.
bool UsoGateway(const std::string& tipo) { return tipo == "MI" || tipo == "SS"; }

// The range to void, the run and its results handed back, whatever the
// outcome (routing by the model, the layout version of the session).
bool ExecutaInutilizacao(TInutilizaNfe& inutiliza, const TAplicacao& apl, int pAno, int pModelo, int pSerie,
                         const std::string& pJustificativa, double pNroInicial, double pNroFinal, std::string& pStatus,
                         std::string& pMotivo, std::string& pProtocolo, std::string& pXmlInutilizacao) {
    // Set here because InutilizaNFEServer receives no layout version among its parameters.
    inutiliza.Versao = apl.VersaoNfeOrigem();
    inutiliza.Setano(pAno);
    inutiliza.modNF = pModelo;
    inutiliza.serie = pSerie;
    inutiliza.xJust = pJustificativa;
    inutiliza.nNFIni = pNroInicial;
    inutiliza.nNFFin = pNroFinal;
    // Comes after the callers have set service type and address, which it may replace. For model
    // 65 in a branch that uses NFC-e, the type becomes "MD" and the address the gateway's.
    nfe::AplicaRota(inutiliza, nfe::Rota::A, std::to_string(pModelo), apl);
    const bool ok = inutiliza.Executa();
    // Copied before the outcome is returned, so a refused voiding still hands its status and
    // reason to the caller.
    pStatus = inutiliza.Status();
    pMotivo = inutiliza.Motivo();
    pProtocolo = inutiliza.Protocolo();
    pXmlInutilizacao = inutiliza.XmlInutilizacao;
    return ok;
}

}  // namespace

bool TdmFuncoesGeraisServer::VerificaServidoNFeKDT(int pEmpresa, int pRevenda, std::string& PDescrStatusNFE,
                                                   std::string& PStatusNFE, bool pEmissaoNfe,
                                                   const std::string& pTipoNota) {
    // Reloads the session for this branch, and the new settings stay in force for later calls. It
    // must come first: it can turn the usage type into "MI" or "SS", which decides the path below.
    CarregaParamNfeRevenda(pEmpresa, pRevenda, pTipoNota);
    const TAplicacao& apl = *Aplicacao;

    // NFC-e through the fiscal gateway: its own status query decides. A
    // gateway that could not be reached (a status beginning with "9") is no
    // available service either.
    if (pTipoNota == "NFCe" && apl.UsaNFCe() && apl.SistemaSAT() <= 0) {
        std::string status, motivo;
        ConsultaGatewayNFCe(status, motivo);
        // "M9999" needs its own test because it does not begin with "9". On success the method
        // returns true without writing the two status parameters.
        if (status == "M9999" || status.starts_with('9')) {
            PStatusNFE = status;
            PDescrStatusNFE = "Vesk QEX-e Retornou: [" + motivo + "]";
            return false;
        }
        return true;
    }

    const std::string tipo = apl.NfeTipoUtilizacao();
    // The gateway types skip the internet check and go straight to the status query.
    if (!UsoGateway(tipo)) {
        std::string mensagem;
        if (!VerificaAcessoInternet(tipo, apl.WsIntegracaoNfe(), mensagem)) {
            PDescrStatusNFE = "Sem acesso a internet.";
            PStatusNFE = "9909";
            return false;
        }
        // Outside the issuing of a document, internet access alone is enough; the status service
        // is queried only when pEmissaoNfe is set.
        if (!pEmissaoNfe) return true;
    }

    ConsultaStatusServico(apl.VersaoNfeOrigem(), apl.WsNfeStatusServico(), apl.NfeAmbiente(), apl.NfeCodigoUf(),
                          apl.WsIntegracaoNfe(), apl.CNPJ(), apl.NfeCertificado(), apl.PathCertificado(),
                          apl.PasswordCertificado(), tipo, PStatusNFE, PDescrStatusNFE);
    // Only "MC009" under type "SS" gives false here. Any other status returns true, so the caller
    // has to read PStatusNFE to learn what the service answered.
    return !(PStatusNFE == "MC009" && tipo == "SS");
}

// Learns the gateway's state by querying a document under a made-up key: what matters is the
// status that comes back, not the document. It fills the object by hand instead of through
// ConfiguraSessao, since it needs the gateway's address and type "MD" from the start.
void TdmFuncoesGeraisServer::ConsultaGatewayNFCe(std::string& pStatus, std::string& pMotivo) {
    const TAplicacao& apl = *Aplicacao;
    TConsultaNFe consulta;
    consulta.Ambiente = apl.NfeAmbiente();
    consulta.CodigoUF = apl.NfeCodigoUf();
    consulta.UrlWebService = apl.UrlQexClient();
    consulta.SetCnpj("");
    consulta.TipoServico = "MD";
    consulta.Versao = apl.VersaoNfeOrigem();
    // The key is rebuilt on each call, as it carries the current year and month and the branch's
    // CNPJ.
    consulta.ChaveNfe = nfe::ChaveFicticiaNFCe(apl.NfeCodigoUf(), kdt::FormatDateTime("yymm", kdt::Now()), apl.CNPJ());
    consulta.Executa();
    pStatus = consulta.Status();
    pMotivo = consulta.Motivo();
}

// Has no return value: the outcome of the query reaches the caller through pStatus and pMotivo.
// The callback and the request number are not used.
void TdmFuncoesGeraisServer::ConsultaNfe(const std::string& pChaveNFe, std::string& pStatus, std::string& pMotivo,
                                         std::string& pProtoco, std::string& pDtHrProcessamento,
                                         transport::Callback* /*cbPfMensagem*/, int /*pRequisicao*/) {
    const TAplicacao& apl = *Aplicacao;
    TConsultaNFe consulta;
    nfe::ConfiguraSessao(consulta, apl);
    consulta.UrlConsultaNfe = apl.WsNfeConsultaProtocolo();
    consulta.ChaveNfe = pChaveNFe;
    // The model comes from the key itself, so a key with "65" in characters 21-22 goes to the
    // gateway and one with "55" keeps the session's address.
    nfe::AplicaRota(consulta, nfe::Rota::A, nfe::ModeloChave(pChaveNFe), apl);
    consulta.Executa();
    pStatus = consulta.Status();
    pMotivo = consulta.Motivo();
    pProtoco = consulta.Protocolo;
    pDtHrProcessamento = nfe::DataHoraTexto(consulta.DtHrProcessamento);
}

bool TdmFuncoesGeraisServer::InutilizaNFE(int pAno, int pModelo, int pSerie, const std::string& pJustificativa,
                                          double pNroInicial, double pNroFinal, std::string& pStatus,
                                          std::string& pMotivo, std::string& pProtocolo,
                                          std::string& pXmlInutilizacao) {
    const TAplicacao& apl = *Aplicacao;
    TInutilizaNfe inutiliza;
    nfe::ConfiguraSessao(inutiliza, apl);
    inutiliza.urlInutilizacao = apl.WsNfeInutilizacao();
    return ExecutaInutilizacao(inutiliza, apl, pAno, pModelo, pSerie, pJustificativa, pNroInicial, pNroFinal, pStatus,
                               pMotivo, pProtocolo, pXmlInutilizacao);
}

// Takes state, environment, addresses and certificate from the caller instead of the session, so a
// range can be voided with settings other than the loaded ones. The session still supplies the
// layout version and the NFC-e routing, which for models 65 and 59 can override pNfeTipoUtilizacao
// and pWsIntegracaoNfe.
bool TdmFuncoesGeraisServer::InutilizaNFEServer(
    int pAno, int pModelo, int pSerie, const std::string& pJustificativa, double pNroInicial, double pNroFinal,
    int pNfeCodigoUf, int pNfeAmbiente, const std::string& pWsNfeInutilizacao, const std::string& pNfeTipoUtilizacao,
    const std::string& pWsIntegracaoNfe, const std::string& pCNPJ, const std::string& pNfeCertificado,
    const std::string& pPathCertificado, const std::string& pPasswordCertificado, std::string& pStatus,
    std::string& pMotivo, std::string& pProtocolo, std::string& pXmlInutilizacao) {
    const TAplicacao& apl = *Aplicacao;
    TInutilizaNfe inutiliza;
    inutiliza.CodigoUF = pNfeCodigoUf;
    inutiliza.Ambiente = pNfeAmbiente;
    inutiliza.urlInutilizacao = pWsNfeInutilizacao;
    inutiliza.TipoServico = pNfeTipoUtilizacao;
    inutiliza.UrlWebService = pWsIntegracaoNfe;
    inutiliza.SetCnpj(pCNPJ);
    inutiliza.SerialCertificado = pNfeCertificado;
    inutiliza.PathCertificado = pPathCertificado;
    inutiliza.PasswordCertificado = pPasswordCertificado;
    return ExecutaInutilizacao(inutiliza, apl, pAno, pModelo, pSerie, pJustificativa, pNroInicial, pNroFinal, pStatus,
                               pMotivo, pProtocolo, pXmlInutilizacao);
}

void TdmFuncoesGeraisServer::CriaImprimeDanfe(int pEmpresa, int pRevenda, const std::string& pChaveNFe,
                                              int& pTipoIntegracaoNFe, std::string& pLogotipo, std::string& pMarcaDagua,
                                              bool /*PUtiliza4DecimaisPecas*/) {
    const TImprimeDanfe danfe(pEmpresa, pRevenda, Db(), pChaveNFe);
    // Always reported as 0, whatever the branch's settings.
    pTipoIntegracaoNFe = 0;
    pLogotipo = danfe.Logotipo();
    pMarcaDagua = danfe.MarcaDagua();
}

// Without the branch restriction each CNPJ passes. With it the texts must be equal character by
// character, so both have to be written in the same form.
bool TdmFuncoesGeraisServer::VerificaCnpjDownload(const std::string& pCNPJ) {
    return !Aplicacao->DownloadDocCnpjRevenda() || pCNPJ == Aplicacao->CNPJ();
}

void TdmFuncoesGeraisServer::GravaXmlDocumento(const std::string& pPasta, const std::string& pNome,
                                               const std::string& pXml, const std::string& pSufixo) {
    // GravaXmlEvento takes the suffix before the XML, the reverse of this method's order. Both are
    // strings, so the compiler would not notice a swap.
    GravaXmlEvento(pPasta, pNome, pSufixo, pXml);
}

}  // namespace dms
