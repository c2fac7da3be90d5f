// The alternative roads of the NF-e emission: the virtual contingency
// service (SVC), the automatic switch of a state to DPEC/EPEC, the
// contingency road and the fiscal gateway's road for NFC-e and CF-e SAT.
#include <string>

#include "dms/aplicacao.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "emissao_nfe.h"

namespace dms {

bool TdmNotaFiscalEletronicaServer::ServicoSvcDisponivel(EmissaoNfe& e) {
    const TAplicacao& apl = *Aplicacao;
    VerificaStatusServico(apl.VersaoNfeSVC(), apl.WsNfeStatusServicoSVC(), e.ambiente, e.codigoUf, e.urlIntegracao,
                          e.cnpj, e.certificado, e.pathCertificado, e.senhaCertificado, e.tipoServico, e.PStatusNFE,
                          e.PDescrStatusNFE);
    return e.PStatusNFE == "107" || e.PStatusNFE == "113";
}

void TdmNotaFiscalEletronicaServer::AtivaSvc(EmissaoNfe& e) {
    const TAplicacao& apl = *Aplicacao;
    e.urlRecepcao = apl.WsNfeRecepcaoSVC();
    e.urlRetRecepcao = apl.WsNfeRetRecepcaoSVC();
    e.urlConsulta = apl.WsNfeConsultaProtocoloSVC();
    e.urlStatus = apl.WsNfeStatusServicoSVC();
    e.versao = apl.VersaoNfeSVC();
    e.sincronia = apl.SincroniaNfeSVC();
    e.chaveNormal = e.chave;
    e.xmlNormal = e.xmlNfe;
    e.chave = e.chaveDpec;
    e.xmlNfe = e.xmlDpec;
}

void TdmNotaFiscalEletronicaServer::AtivaDpecAutomatico(EmissaoNfe&, const std::string&) {}

void TdmNotaFiscalEletronicaServer::EmiteEmContingencia(EmissaoNfe& e) {
    e.PSituacaoNFE = "E";
    ResultadoNfe r = ResultadoDaEmissao(e, e.vXMLNFe);
    r.protocolo.clear();
    AtualizaNotaNfe(e, r);
    HistoricoEmissao(e, "Sefaz de Origem e Sefaz Virtual de Contingência estão com problema ou não estão ativos.");
    e.resultado = false;
}

void TdmNotaFiscalEletronicaServer::EmiteViaGateway(EmissaoNfe& e) {
    HistoricoEmissao(e, "NF-e não enviada: a emissão pelo gateway fiscal não está disponível neste servidor.");
    e.resultado = false;
}

}  // namespace dms
