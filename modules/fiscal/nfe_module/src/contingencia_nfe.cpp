// The alternative roads of the NF-e emission: the virtual contingency
// service (SVC), the automatic switch of a state to DPEC/EPEC, the
// contingency road (DPEC/EPEC registration) and the fiscal gateway's road for
// NFC-e and CF-e SAT.
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/fuso_horario.h"
#include "dms/nota_fiscal_eletronica.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "emissao_nfe.h"
#include "kdt/strings.h"
#include "rotas_contingencia.h"

namespace dms {

namespace {

// Both statuses mean that the contingency version was registered; EmiteEmContingencia then stores
// either of them as "124".
bool Registrada(const std::string& status) { return status == "124" || status == "136"; }

}  // namespace

// Asks the SVC's own status service, with the emission's credentials. The answer overwrites the
// status and description in e, so what the normal service said is gone afterwards.
bool TdmNotaFiscalEletronicaServer::ServicoSvcDisponivel(EmissaoNfe& e) {
    const TAplicacao& apl = *Aplicacao;
    VerificaStatusServico(apl.VersaoNfeSVC(), apl.WsNfeStatusServicoSVC(), e.ambiente, e.codigoUf, e.urlIntegracao,
                          e.cnpj, e.certificado, e.pathCertificado, e.senhaCertificado, e.tipoServico, e.PStatusNFE,
                          e.PDescrStatusNFE);
    return e.PStatusNFE == "107" || e.PStatusNFE == "113";
}

// Moves the emission to the SVC as a whole: addresses, version, synchronism mode, key and XML
// change together, because later operations read them all from e. EnviaNfeServer calls it only
// after ServicoSvcDisponivel answered true, and before EnvioNormal.
void TdmNotaFiscalEletronicaServer::AtivaSvc(EmissaoNfe& e) {
    const TAplicacao& apl = *Aplicacao;
    e.urlRecepcao = apl.WsNfeRecepcaoSVC();
    e.urlRetRecepcao = apl.WsNfeRetRecepcaoSVC();
    e.urlConsulta = apl.WsNfeConsultaProtocoloSVC();
    e.urlStatus = apl.WsNfeStatusServicoSVC();
    e.versao = apl.VersaoNfeSVC();
    e.sincronia = apl.SincroniaNfeSVC();
    // The normal key and XML must be set aside before the next two assignments overwrite them.
    e.chaveNormal = e.chave;
    e.xmlNormal = e.xmlNfe;
    e.chave = e.chaveDpec;
    e.xmlNfe = e.xmlDpec;
}

// The emission itself is not needed: the switch applies to the whole state, not to this invoice.
void TdmNotaFiscalEletronicaServer::AtivaDpecAutomatico(EmissaoNfe&, const std::string& pUF) {
    nfe::AtivaDpecAutomatico(Db(), *Aplicacao, pUF);
}

// Reads the contingency XML back into a document, copies what the registration needs from it and
// from the emission, and leaves the choice between DPEC and EPEC to RegistraDpec. XML that cannot
// be read throws the parser's message, and the output parameters then keep their old values.
bool TdmNotaFiscalEletronicaServer::EnviaDpec(EmissaoNfe& e, const std::string& pXml, std::string& pStatus,
                                              std::string& pMotivo, std::string& pXmlRetorno, double& pDataHora,
                                              std::string& pNumero) {
    TNotaFiscalEletronica nota;
    std::string erro;
    if (!XMLToNota(pXml, nota, erro)) throw std::runtime_error(erro);
    TAplicacao& apl = *Aplicacao;
    nfe::DocumentoDpec documento;
    // The key is generated from the fields of the parsed XML; e.chave is not used here.
    documento.chave = nota.GeraChave();
    documento.dhEmissao = nota.DataHoraEmissao;
    documento.dhEmissaoTexto = nota.DataHoraEmissaoTexto;
    documento.tpNF = nota.TipoNota;
    documento.ieEmitente = nota.IEEmitente;
    documento.cpfCnpjDestinatario = nota.CpfCnpjDestinatario;
    documento.ieDestinatario = nota.IEDestinatario;
    documento.ufDestinatario = nota.UFDestinatario;
    documento.vNF = nota.ValorTotal;
    documento.vICMS = nota.ValorICMS;
    documento.vST = nota.ValorICMSST;
    nfe::ConfiguracaoDpec config;
    config.urlDpec = e.urlDpec;
    config.ambiente = e.ambiente;
    config.codigoUf = e.codigoUf;
    config.urlIntegracao = e.urlIntegracao;
    config.cnpj = e.cnpj;
    config.serialCertificado = e.certificado;
    config.pathCertificado = e.pathCertificado;
    config.senhaCertificado = e.senhaCertificado;
    config.tipoServico = e.tipoServico;
    config.versao = e.versao;
    config.versaoOrigem = apl.VersaoNfeOrigem();
    config.verProc = apl.VersaoBD();
    config.lote = e.requisicao;
    // The event's dates in the zone of the document: the branch's offset,
    // else the machine's, as the NF-e XML was generated (never the caller's).
    config.fuso = FusoEscolhido(e.fusoHorario, 0);
    config.pastaNfeEmitida = apl.PathNfeEmitida();
    // Only the EPEC branch of RegistraDpec reads the request time, so it is set only for an EPEC
    // address.
    if (nfe::EnderecoEpec(e.urlDpec)) config.dataHoraRequisicao = apl.DataHora(false, true);
    nfe::RegistroDpec registro;
    const bool ok = nfe::RegistraDpec(documento, config, registro);
    // The outcome is copied even when the registration failed, because the caller records the
    // status and reason of the failure.
    pStatus = registro.status;
    pMotivo = registro.motivo;
    pXmlRetorno = registro.xmlRetorno;
    pDataHora = registro.dataHora;
    pNumero = registro.numero;
    return ok;
}

// Ends in one of four ways: the SVC is down too, the invoice was registered before, it is
// registered now, or the registration fails. In each of them the result is false, since a
// contingency registration is not an authorisation; the caller tells them apart by situation "C"
// or "E".
void TdmNotaFiscalEletronicaServer::EmiteEmContingencia(EmissaoNfe& e) {
    const std::string tipo = Aplicacao->TipoContingenciaNFe();
    if (tipo == "S") {
        // The virtual contingency service is down too.
        e.PSituacaoNFE = "E";
        ResultadoNfe r = ResultadoDaEmissao(e, e.vXMLNFe);
        r.protocolo.clear();
        AtualizaNotaNfe(e, r);
        HistoricoEmissao(e, "Sefaz de Origem e Sefaz Virtual de Contingência estão com problema ou não estão ativos.");
        e.resultado = false;
        return;
    }

    // 1. Registered already: it is sent normally once the service is back.
    if (e.formaEnvio == "D" && (e.PSituacaoNFE == "C" || tipo != "D" || e.chave == e.chaveDpec)) {
        // AtualizaNotaNfe is not called on this path: only the history and the caller's answers
        // change.
        HistoricoEmissao(e, "NF-e já enviada em DPEC");
        e.PStatusNFE = "99";
        e.PDescrStatusNFE = "NF-e Já enviada em DPEC";
        e.PSituacaoNFE = "C";
        e.resultado = false;
        return;
    }

    // 2. The contingency version is registered.
    e.chaveNormal = e.chave;
    e.xmlNormal = e.xmlNfe;
    e.xmlNfe = e.xmlDpec;
    e.chave = e.chaveDpec;
    HistoricoEmissao(e, "NF-e início de envio em DPEC");
    std::string numero;
    // The XML sent is e.xmlNfe, which has just received the contingency version, because e.xmlDpec
    // is overwritten with the answer. Passing e.xmlDpec as both input and output would let the
    // answer replace the document.
    const bool ok = EnviaDpec(e, e.xmlNfe, e.PStatusNFE, e.PDescrStatusNFE, e.xmlDpec, e.dataRegistroDpec, numero);
    e.recibo = numero;
    e.resultado = false;

    // 3. Registered: the invoice may be printed and used in contingency.
    if (ok) HistoricoEmissao(e, "NF-e enviada em DPEC: [" + e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]");
    // A call that worked may still bring another status, and that case must fall through to step
    // 4.
    if (ok && Registrada(e.PStatusNFE)) {
        e.PStatusNFE = "124";
        // The number and date exist only now, so the mark left in the XML is filled in before the
        // document is stored and returned.
        e.xmlNfe = nfe::SubstituiRegistroDpec(e.xmlNfe, numero, e.dataRegistroDpec);
        e.PSituacaoNFE = "C";
        ResultadoNfe r = ResultadoDaEmissao(e, e.xmlNfe);
        // The receipt field held the registration number for a moment; that number is stored as
        // numeroRegistro instead.
        r.recibo.clear();
        r.protocolo.clear();
        r.urlDanfe.clear();
        r.danfe.clear();
        r.dataRegistro = e.dataRegistroDpec;
        r.numeroRegistro = numero;
        r.formaEnvio = "D";
        r.xmlDpec = e.xmlDpec;
        AtualizaNotaNfe(e, r);
        e.vXMLNFe = e.xmlNfe;
        return;
    }

    // 4. Not registered: the failure is recorded under the normal key when
    // the normal XML holds it.
    const std::string chaveRegistro =
        !e.chaveNormal.empty() && e.xmlNormal.find(e.chaveNormal) != std::string::npos ? e.chaveNormal : e.chaveDpec;
    // The key is swapped only while the failure is recorded, because the stored outcome takes its
    // key from e. It is put back at the end, since EnviaNfeServer returns e.chave to its caller.
    const std::string chaveRespondida = e.chave;
    e.chave = chaveRegistro;
    HistoricoEmissao(e, "NF-e erro ao enviar DPEC: [" + e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]");
    e.PSituacaoNFE = "E";
    AtualizaNotaNfe(e, ResultadoSemDocumento(e));
    e.chave = chaveRespondida;
}

}  // namespace dms
