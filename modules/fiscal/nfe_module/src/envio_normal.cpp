// The normal road of the NF-e emission: the check before sending of an
// invoice whose earlier sending failed, the signing, the sending, the waits
// and the receipt query, and every answer turned into the invoice's outcome.
#include <string>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/transport/callback.h"
#include "emissao_nfe.h"
#include "kdt/strings.h"

namespace dms {

namespace {

std::string StatusMotivo(const EmissaoNfe& e) {
    return "Status: [" + e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]";
}

}  // namespace

void TdmNotaFiscalEletronicaServer::AutorizadaEnvioNormal(EmissaoNfe& e) {
    if (!ProtocoloConfirmado(e)) {
        // Stored as authorised only with its protocol: without it the
        // processed document would be incomplete and no later call would ask
        // again. Stored as a failed sending, the next call asks the key.
        e.PSituacaoNFE = "E";
        e.PDescrStatusNFE += " (autorização sem número de protocolo)";
        ResultadoNfe r = ResultadoDaEmissao(e, e.xmlAssinado);
        r.protocolo.clear();
        AtualizaNotaNfe(e, r);
        HistoricoEmissao(e, "NF-e com autorização sem número de protocolo. Saída por erro de envio.\r\n " +
                                StatusMotivo(e));
        e.resultado = false;
        return;
    }
    e.vXMLNFe = GeraXmlNfeProc(e, e.xmlAssinado, e.xmlRetorno);
    e.PSituacaoNFE = "A";
    AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
    e.resultado = true;
}

void TdmNotaFiscalEletronicaServer::FimPelaConsulta(EmissaoNfe& e, bool consultou) {
    if (consultou && Autorizado(e.PStatusNFE)) {
        AutorizadaEnvioNormal(e);
    } else if (consultou && Denegado(e.PStatusNFE)) {
        e.PSituacaoNFE = "D";
        e.vXMLNFe = GeraXmlNfeProc(e, e.xmlAssinado, e.xmlRetorno);
        AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
        e.resultado = false;
    } else {
        // The authority holds the document or its answer was lost: a
        // technical failure, never a validation problem; the next call asks
        // the key before anything is sent.
        e.PSituacaoNFE = "E";
        ResultadoNfe r = ResultadoDaEmissao(e, e.xmlAssinado);
        r.protocolo.clear();
        AtualizaNotaNfe(e, r);
        HistoricoEmissao(e, "NF-e início de envio para autorização. Saída por erro de envio.\r\n " + StatusMotivo(e));
        e.resultado = false;
    }
}

void TdmNotaFiscalEletronicaServer::EnvioNormal(EmissaoNfe& e) {
    // Stores the call's outcome with the XML given, without its receipt and
    // its protocol where the step says so.
    const auto grava = [&](const std::string& xml, bool semRecibo, bool semProtocolo) {
        ResultadoNfe r = ResultadoDaEmissao(e, xml);
        if (semRecibo) r.recibo.clear();
        if (semProtocolo) r.protocolo.clear();
        AtualizaNotaNfe(e, r);
    };
    // 1. What the authority knows of a document whose sending failed.
    if (e.situacaoEnvio == "E") {
        // An authorisation without its protocol number settles nothing.
        const bool consultou = ConsultaNfeChave(e, e.chave);
        if (!consultou || (Autorizado(e.PStatusNFE) && kdt::Trim(e.protocolo).empty())) {
            e.PSituacaoNFE = "E";
            grava("", false, true);
            HistoricoEmissao(e, "NF-e com status retornado sem tratamento. Saída por Erro de envio!\r\n " +
                                    StatusMotivo(e));
            e.resultado = false;
        } else {
            if (!StatusTratado(e.PStatusNFE))
                HistoricoEmissao(e, "NF-e com status retornado sem tratamento.\r\n " + StatusMotivo(e));
            if (EmProcessamento(e.PStatusNFE)) CicloEspera(e);
            const std::string status = e.PStatusNFE;
            if (Autorizado(status)) {
                // Authorised while an earlier call waited: the document the
                // authority authorised is the signed XML that call stored
                // before sending; it is wrapped with the protocol as it
                // stands (made again, its emission instant and key would no
                // longer be those of the protocol).
                TdmFuncoesGeraisServer* fg =
                    dmFuncoesGeraisServer ? dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
                const std::string origem =
                    fg ? fg->BuscaOrigem(e.empresa, e.revenda, e.nota, 0, e.serie, e.tipoTransacao) : "P";
                const int formulario = BuscaFormularioNotas(e.empresa, e.revenda, e.tipoMovimento, origem, e.callback);
                if (formulario < 1 && e.callback)
                    e.callback->Execute(nlohmann::json(
                        "mtError#$#[Erro 2028] Não foram encontrados dados para impressão do formulário. Não é "
                        "possível realizar a impressão."));
                e.xmlAssinado = e.xmlNfe;
                AutorizadaEnvioNormal(e);
                e.vChaveNFe = e.chave;
            } else if (status == "217") {
                e.situacaoEnvio = "P";
            } else if (status == "110" || status == "205" || status == "888" || status == "777") {
                e.PSituacaoNFE = (status == "888" || status == "777") ? "E" : "D";
                e.vXMLNFe = GeraXmlNfeProc(e, e.xmlNfe, e.xmlRetorno);
                AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
                std::string texto;
                CancelaNfeEmitida(e.empresa, e.revenda, e.nota, e.contato, 0, e.serie, e.tipoTransacao,
                                  e.tipoMovimento, "", texto, e.callback, e.pFuso);
                e.resultado = false;
            } else {
                HistoricoEmissao(e,
                                 "NF-e com status retornado sem tratamento. Status de retorno diferente de 100 e de "
                                 "217.\r\n " +
                                     StatusMotivo(e));
            }
        }
    }

    // 2. Signing.
    if (e.situacaoEnvio != "P" && e.situacaoEnvio != "C" && e.situacaoEnvio != "V") return;
    if (!AssinaXmlNfe(e, "LN", e.xmlNfe, e.xmlAssinado)) {
        e.PStatusNFE = e.statusAssinatura;
        e.PDescrStatusNFE = e.motivoAssinatura;
        e.PSituacaoNFE = "E";
        grava(e.vXMLNFe, true, true);
        HistoricoEmissao(e, "Erro ao assinar a NF-e.\r\n " + StatusMotivo(e));
        return;
    }

    // 3. Sending. The invoice is marked as being sent before the request
    // leaves, so that whatever becomes of this call (a lost answer, the
    // server killed while waiting) the next one asks the key first.
    MarcaEnvioEmCurso(e);
    HistoricoEmissao(e, "NF-e início de envio para autorização");
    if (EnviaLoteNfe(e, e.xmlAssinado)) {
        // The compact document of an answer stands for its return XML when
        // the library gave one.
        if (Autorizado(e.PStatusNFE) && !e.xmlCompactado.empty()) e.xmlRetorno = e.xmlCompactado;
        // Whether the waits for a batch in process ended without an answer
        // that settles it (a failed query, or still in process).
        bool esperaSemResposta = false;
        if (EmProcessamento(e.PStatusNFE)) esperaSemResposta = !CicloEspera(e);
        if (!StatusTratado(e.PStatusNFE))
            HistoricoEmissao(e, "NF-e com status retornado sem tratamento.\r\n " + StatusMotivo(e));
        if (EmProcessamento(e.PStatusNFE)) esperaSemResposta = !CicloEspera(e);
        if (esperaSemResposta) {
            // The authority holds the batch and may authorise it: a
            // technical failure with the signed document, never a
            // validation problem; the next call asks the key first.
            FimPelaConsulta(e, false);
        } else if (Autorizado(e.PStatusNFE)) {
            AutorizadaEnvioNormal(e);
        } else if (e.PStatusNFE == "103") {
            // The batch was received: the sending situation is stored at once.
            ResultadoNfe recebido = ResultadoDaEmissao(e, "");
            recebido.situacao = e.situacaoEnvio;
            recebido.protocolo.clear();
            AtualizaNotaNfe(e, recebido);
            EsperaNfe(e.tempoRetornoMs);
            if (ConsultaRecibo(e, e.recibo)) {
                // A duplicate (204, 539): the key says what became of it.
                const bool duplicada = Duplicidade(e.PStatusNFE);
                bool consultou = true;
                bool esperaSemResposta = false;
                if (duplicada)
                    consultou = ConsultaAteResponder(e);
                else if (EmProcessamento(e.PStatusNFE))
                    esperaSemResposta = !CicloEspera(e);
                if (esperaSemResposta) {
                    FimPelaConsulta(e, false);
                } else if (duplicada || Autorizado(e.PStatusNFE) || Denegado(e.PStatusNFE)) {
                    FimPelaConsulta(e, consultou);
                } else {
                    e.PSituacaoNFE = "V";
                    grava(e.xmlNfe, true, true);
                    HistoricoEmissao(e, "NF-e início de envio para autorização. Saída por erro de validação.");
                    e.resultado = false;
                }
            } else {
                e.PSituacaoNFE = e.PStatusNFE == "930" ? "V" : "E";
                grava(e.xmlAssinado, false, true);
                HistoricoEmissao(e, "NF-e início de envio para autorização. Saída por erro de envio.");
                e.resultado = false;
            }
        } else if (Duplicidade(e.PStatusNFE)) {
            // The authority holds the number already: what the key says.
            HistoricoEmissao(e, "NF-e enviada para autorização.\r\n " + StatusMotivo(e));
            FimPelaConsulta(e, ConsultaAteResponder(e));
        } else {
            HistoricoEmissao(e, "NF-e enviada para autorização.\r\n " + StatusMotivo(e));
            // Not accepted: the XML columns hold the document as it was
            // before the sending was marked.
            e.PSituacaoNFE = "V";
            grava(e.xmlNfe, true, true);
            e.resultado = false;
        }
        return;
    }

    // The sending failed.
    if (e.PStatusNFE == "9101") {
        e.PSituacaoNFE = "V";
        grava(e.xmlNfe, false, true);
        e.resultado = false;
        return;
    }
    e.PSituacaoNFE = "E";
    grava(e.xmlAssinado, false, true);
    EsperaNfe(3000);
    if (!ConsultaNfeChave(e, e.chave)) {
        e.resultado = false;
        return;
    }
    if (Autorizado(e.PStatusNFE) || Denegado(e.PStatusNFE)) {
        FimPelaConsulta(e, true);
    } else {
        // 217: not received, to be sent again by the next call. Any other
        // answer after a failed sending is no validation problem either:
        // the failure stays stored as it was, and the next call asks again.
        if (e.PStatusNFE != "217")
            HistoricoEmissao(e, "NF-e com status retornado sem tratamento.\r\n " + StatusMotivo(e));
        e.resultado = false;
    }
}

}  // namespace dms
