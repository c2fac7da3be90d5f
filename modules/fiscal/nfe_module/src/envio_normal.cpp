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
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms {

namespace {

std::string StatusMotivo(const EmissaoNfe& e) {
    return "Status: [" + e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]";
}

}  // namespace

void TdmNotaFiscalEletronicaServer::AutorizadaEnvioNormal(EmissaoNfe& e) {
    e.vXMLNFe = GeraXmlNfeProc(e, e.xmlAssinado, e.xmlRetorno);
    e.PSituacaoNFE = "A";
    AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
    e.resultado = true;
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
        if (!ConsultaNfeChave(e, e.chave)) {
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
                // Authorised while an earlier call waited: the XML is made
                // again for a printed emission and stored as processed.
                TdmFuncoesGeraisServer* fg =
                    dmFuncoesGeraisServer ? dmFuncoesGeraisServer : RetornadmFuncoesGeraisServer();
                const std::string origem =
                    fg ? fg->BuscaOrigem(e.empresa, e.revenda, e.nota, 0, e.serie, e.tipoTransacao) : "P";
                const int formulario = BuscaFormularioNotas(e.empresa, e.revenda, e.tipoMovimento, origem, e.callback);
                if (formulario < 1 && e.callback)
                    e.callback->Execute(nlohmann::json(
                        "mtError#$#[Erro 2028] Não foram encontrados dados para impressão do formulário. Não é "
                        "possível realizar a impressão."));
                std::string situacaoGerada;
                const std::string dataHora =
                    kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", Aplicacao->DataHora(true, true));
                const bool gerado = GeraNFeletronica(
                    e.empresa, e.revenda, e.requisicao, e.nota, e.contato, e.tipoTransacao, e.serie, e.tipoMovimento,
                    origem, "P", Aplicacao->Marca(), Aplicacao->TipoMarca(), Aplicacao->BancoDados(), dataHora, 20,
                    e.PStatusNFE, e.PDescrStatusNFE, situacaoGerada, formulario, false, false, "", "", false, "",
                    e.cnpjDes, e.resDes, e.emailDes, e.telDes);
                // When the generation fails, the XML read at the start stands.
                std::string xml = e.xmlNfe;
                if (gerado) {
                    const auto lido =
                        Db().Query(std::string("select N.XML_NFE") + kNotaComNfe, ChaveDaNota(e)).OptionalRow();
                    if (lido && !kdt::Trim((*lido)["XML_NFE"].AsString()).empty()) xml = (*lido)["XML_NFE"].AsString();
                }
                e.vXMLNFe = GeraXmlNfeProc(e, xml, e.xmlRetorno);
                e.PSituacaoNFE = "A";
                AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
                e.vChaveNFe = e.chave;
                e.resultado = true;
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

    // 3. Sending.
    HistoricoEmissao(e, "NF-e início de envio para autorização");
    if (EnviaLoteNfe(e, e.xmlAssinado)) {
        // The compact document of an answer stands for its return XML when
        // the library gave one.
        if (Autorizado(e.PStatusNFE) && !e.xmlCompactado.empty()) e.xmlRetorno = e.xmlCompactado;
        if (EmProcessamento(e.PStatusNFE)) CicloEspera(e);
        if (!StatusTratado(e.PStatusNFE))
            HistoricoEmissao(e, "NF-e com status retornado sem tratamento.\r\n " + StatusMotivo(e));
        if (EmProcessamento(e.PStatusNFE)) CicloEspera(e);
        if (Autorizado(e.PStatusNFE)) {
            AutorizadaEnvioNormal(e);
        } else if (e.PStatusNFE == "103") {
            // The batch was received: the sending situation is stored at once.
            ResultadoNfe recebido = ResultadoDaEmissao(e, "");
            recebido.situacao = e.situacaoEnvio;
            recebido.protocolo.clear();
            AtualizaNotaNfe(e, recebido);
            EsperaNfe(e.tempoRetornoMs);
            if (ConsultaRecibo(e, e.recibo)) {
                if (e.PStatusNFE == "204") {
                    for (int consulta = 1; consulta <= 26; ++consulta) {
                        if (consulta > 1) EsperaNfe(5000);
                        if (ConsultaNfeChave(e, e.chave)) break;
                    }
                } else if (EmProcessamento(e.PStatusNFE)) {
                    CicloEspera(e);
                }
                if (Autorizado(e.PStatusNFE)) {
                    AutorizadaEnvioNormal(e);
                } else if (e.PStatusNFE == "110" || e.PStatusNFE == "205") {
                    e.PSituacaoNFE = "D";
                    e.vXMLNFe = GeraXmlNfeProc(e, e.xmlAssinado, e.xmlRetorno);
                    AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
                    e.resultado = false;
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
        } else {
            HistoricoEmissao(e, "NF-e enviada para autorização.\r\n " + StatusMotivo(e));
            e.PSituacaoNFE = "V";
            grava(e.vXMLNFe, true, true);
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
    if (Autorizado(e.PStatusNFE)) {
        e.vXMLNFe = GeraXmlNfeProc(e, e.xmlAssinado, e.xmlRetorno);
        e.PSituacaoNFE = "A";
        AtualizaNotaNfe(e, ResultadoDaEmissao(e, e.vXMLNFe));
        e.resultado = true;
    } else if (e.PStatusNFE == "217") {
        e.resultado = false;
    } else {
        e.PSituacaoNFE = "V";
        grava(e.vXMLNFe, true, true);
        HistoricoEmissao(e, "NF-e com status retornado sem tratamento.\r\n " + StatusMotivo(e));
        e.resultado = false;
    }
}

}  // namespace dms
