// The branch's NF-e settings copied into the session's parameters: the
// normal settings, the service addresses of its normal state (production or
// homologation), the fiscal gateway's routes when the company integrates
// NF-e through it, the SAT mode and the virtual contingency set.
#include <optional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/funcoes_gerais_server.h"
#include "kdt/cipher.h"
#include "kdt/strings.h"
#include "nfe_sessao.h"

namespace dms {

namespace {

// A text column of the row read; empty without a row.
std::string Texto(const std::optional<db::Row>& linha, const std::string& coluna) {
    return linha ? linha->Get<std::string>(coluna) : std::string();
}
int Inteiro(const std::optional<db::Row>& linha, const std::string& coluna) {
    return linha ? linha->Get<int>(coluna) : 0;
}

// The service columns of a web-service row with their prefix chosen.
std::string Servico(const std::optional<db::Row>& linha, bool producao, const std::string& servico) {
    return Texto(linha, (producao ? "PRO_" : "HOM_") + servico);
}

}  // namespace

void TdmFuncoesGeraisServer::CarregaParamNfeRevenda(int pEmpresa, int pRevenda, const std::string& pTipoNota) {
    TAplicacao& apl = *Aplicacao;
    const db::Params chave{{"Empresa", pEmpresa}, {"Revenda", pRevenda}};

    // 1. The normal settings: the branch with its own state, the web-service
    // row of its normal state and its company.
    const std::optional<db::Row> normal =
        Db().Query(
                "select REV.TIPO_UTILIZACAO_NFE, REV.WS_INTEGRACAO_NFE, REV.PATH_SCHEMA_NFE, "
                "REV.WS_RECEPCAO_DPEC_HOM, REV.WS_RECEPCAO_DPEC_PRO, REV.NFE_AMBIENTE, REV.PATH_CERTIFICADO, "
                "REV.PASSWORD_CERTIFICADO, REV.NFE_CERTIFICADO, REV.PASTA_NFE_EMITIDA, REV.USA_NFCE, "
                "REV.NFCE_ENDERECO, REV.DIR_ARQUIVOS_TXT, REV.NFE_TIPO_CONTINGENCIA, REV.SISTEMA_SAT, REV.CNPJ, "
                "EST.COD_UF, EMP.TIPOINT_NFE, WEB.* "
                "from GER_REVENDA REV "
                "join GER_ESTADO EST on REV.UF = EST.UF "
                "join GER_NFE_WEBSERVICE WEB on REV.NFE_UF_NORMAL = WEB.WS_UF "
                "join GER_EMPRESA EMP on EMP.EMPRESA = REV.EMPRESA "
                "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                chave)
            .FirstRow();

    apl.SetNfeTipoUtilizacao(Texto(normal, "TIPO_UTILIZACAO_NFE"));
    apl.SetWsIntegracaoNfe(Texto(normal, "WS_INTEGRACAO_NFE"));
    apl.SetPathSchemaNfe(Texto(normal, "PATH_SCHEMA_NFE"));
    apl.SetNfeAmbiente(Inteiro(normal, "NFE_AMBIENTE"));
    apl.SetNfeCodigoUf(Inteiro(normal, "COD_UF"));
    apl.SetNfeCertificado(Texto(normal, "NFE_CERTIFICADO"));
    apl.SetPathNfeEmitida(Texto(normal, "PASTA_NFE_EMITIDA"));
    apl.SetPathCertificado(Texto(normal, "PATH_CERTIFICADO"));
    apl.SetPasswordCertificado(kdt::DeCript(Texto(normal, "PASSWORD_CERTIFICADO")));
    apl.SetUsaNFCe(Texto(normal, "USA_NFCE") == "S");
    apl.SetSistemaSAT(Inteiro(normal, "SISTEMA_SAT"));
    apl.SetUrlQexClient(Texto(normal, "NFCE_ENDERECO"));
    apl.SetTipoContingenciaNFe(Texto(normal, "NFE_TIPO_CONTINGENCIA"));
    apl.SetVersaoNfeOrigem(Texto(normal, "VERSAO"));
    apl.SetSincroniaNfeOrigem(Texto(normal, "TIPO_SINCRONIA"));
    apl.SetDiretorioTxtContigencia(Texto(normal, "DIR_ARQUIVOS_TXT"));

    // 2. Production addresses only in environment 1 and outside the maker's
    // test company.
    const bool producao =
        apl.NfeAmbiente() == 1 && kdt::Copy(Texto(normal, "CNPJ"), 1, 8) != nfe::RaizCnpjEmpresaTeste();
    apl.SetWsRecepcaoDpec(Texto(normal, producao ? "WS_RECEPCAO_DPEC_PRO" : "WS_RECEPCAO_DPEC_HOM"));
    apl.SetWsNfeRecepcao(Servico(normal, producao, "NFERECEPCAO"));
    apl.SetWsNfeRetRecepcao(Servico(normal, producao, "NFERETRECEPCAO"));
    apl.SetWsNfeCancelamento(Servico(normal, producao, "NFECANCELAMENTO"));
    apl.SetWsNfeInutilizacao(Servico(normal, producao, "NFEINUTILIZACAO"));
    apl.SetWsNfeConsultaProtocolo(Servico(normal, producao, "NFECONSULTAPROTOCOLO"));
    apl.SetWsNfeStatusServico(Servico(normal, producao, "NFESTATUSSERVICO"));
    apl.SetWsNfeEvento(Servico(normal, producao, "NFEEVENTO"));
    apl.SetWsNfeCartaCorrecao(Servico(normal, producao, "CARTA_CORRECAO"));
    apl.SetWsNfeManifestoDest(Servico(normal, producao, "MANIFESTO_DEST"));
    apl.SetWsNfeDistribuicaoDFe(Servico(normal, producao, "DISTRIBUICAO_NFE"));
    apl.SetWsNfeDistribuicaoCTe(Servico(normal, producao, "DISTRIBUICAO_CTE"));

    // 3. NF-e through the maker's fiscal gateway (the CT-e distribution keeps
    // the authority's address).
    if (Texto(normal, "TIPOINT_NFE") == "M" && pTipoNota == "NFe") {
        const std::string qex = apl.UrlQexClient();
        apl.SetNfeTipoUtilizacao("MI");
        apl.SetWsNfeRecepcao(qex + "NFe/Autoriza");
        apl.SetWsNfeCancelamento(qex + "NFe/CancelaXML");
        apl.SetWsNfeInutilizacao(qex + "NFe/Inutiliza");
        apl.SetWsNfeConsultaProtocolo(qex + "NFe/Consulta");
        apl.SetWsNfeStatusServico(qex + "Qex/Consulta_Status");
        apl.SetWsNfeCartaCorrecao(qex + "NFe/CartaCorrecaoXML");
        apl.SetWsNfeManifestoDest(qex + "NFEntrada/ManifestaXml");
        apl.SetWsNfeDistribuicaoDFe(qex + "NFe/GetChaves_Destinacao");
        apl.SetWsRecepcaoDpec("");
        apl.SetWsNfeRetRecepcao("");
        apl.SetWsNfeEvento("");
        apl.SetTipoContingenciaNFe("");
    }

    // 4. NFC-e and CF-e of a branch with a SAT system.
    if ((pTipoNota == "NFCe" || pTipoNota == "CFe") && apl.SistemaSAT() > 0) apl.SetNfeTipoUtilizacao("SS");

    // 5. The virtual contingency service, from the row of the contingency
    // state (environment 1 alone chooses production here).
    if (apl.TipoContingenciaNFe() != "S") return;
    const std::optional<db::Row> svc = Db().Query(
                                               "select REV.NFE_TIPO_SVC, REV.DOWNLOAD_DOC_CNPJ_REVENDA, WEB.* "
                                               "from GER_REVENDA REV "
                                               "join GER_NFE_WEBSERVICE WEB on REV.NFE_UF_CONTINGENCIA = WEB.WS_UF "
                                               "where REV.EMPRESA = :Empresa and REV.REVENDA = :Revenda",
                                               chave)
                                           .FirstRow();
    const bool producaoSvc = apl.NfeAmbiente() == 1;
    apl.SetTipoContingenciaSVC(Texto(svc, "NFE_TIPO_SVC"));
    apl.SetVersaoNfeSVC(Texto(svc, "VERSAO"));
    apl.SetSincroniaNfeSVC(Texto(svc, "TIPO_SINCRONIA"));
    apl.SetWsNfeRecepcaoSVC(Servico(svc, producaoSvc, "NFERECEPCAO"));
    apl.SetWsNfeRetRecepcaoSVC(Servico(svc, producaoSvc, "NFERETRECEPCAO"));
    apl.SetWsNfeCancelamentoSVC(Servico(svc, producaoSvc, "NFECANCELAMENTO"));
    apl.SetWsNfeInutilizacaoSVC(Servico(svc, producaoSvc, "NFEINUTILIZACAO"));
    apl.SetWsNfeConsultaProtocoloSVC(Servico(svc, producaoSvc, "NFECONSULTAPROTOCOLO"));
    apl.SetWsNfeStatusServicoSVC(Servico(svc, producaoSvc, "NFESTATUSSERVICO"));
    apl.SetWsNfeEventoSVC(Servico(svc, producaoSvc, "NFEEVENTO"));
    apl.SetWsNfeCartaCorrecaoSVC(Servico(svc, producaoSvc, "CARTA_CORRECAO"));
    apl.SetDownloadDocCnpjRevenda(Texto(svc, "DOWNLOAD_DOC_CNPJ_REVENDA") == "S");
}

}  // namespace dms
