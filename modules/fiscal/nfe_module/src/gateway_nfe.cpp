// The fiscal gateway's road of the emission (NFC-e and CF-e SAT): its code
// table, the SAT payment ids written back to the invoice operation's payment
// conditions, and the road itself.
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "emissao_nfe.h"
#include "kdt/strings.h"
#include "kdt/xml_texto.h"
#include "rotas_contingencia.h"
#include "rzfuncoesgerais01/retorno_sat.h"

namespace dms::nfe {

namespace {

// The payment conditions of an operation with one SAT payment id.
constexpr const char* kFiltro =
    "EMPRESA = :Empresa and REVENDA = :Revenda and OPERACAO = :Operacao and ID_PAGAMENTO_SEFAZ_SAT = :Pagamento";

bool Um(const std::string& status, std::initializer_list<const char*> codigos) {
    for (const char* c : codigos)
        if (status == c) return true;
    return false;
}

}  // namespace

std::string DescricaoErroGateway(const std::string& status, const std::string& motivo) {
    const std::string limpo = kdt::Trim(status);
    const bool inteiroNaoZero = kdt::StrToIntDef(limpo, 0) != 0;
    if (!limpo.empty() && !inteiroNaoZero) return "[" + status + "] " + motivo;
    return motivo;
}

RetornoGateway ClassificaRetornoGateway(const std::string& status, const std::string& motivo) {
    RetornoGateway r;
    r.status = status;
    const std::string entreColchetes = "[" + status + "] " + motivo;
    if (Um(status, {"100", "150", "06000"})) {
        r.linha = LinhaGateway::Autorizada;
        r.situacao = "A";
        r.descricao = motivo;
    } else if (Um(status, {"M0020", "MC020"})) {
        r.linha = LinhaGateway::Erro888;
        r.situacao = "E";
        r.status = "888";
        r.descricao = entreColchetes;
    } else if (Um(status, {"MC015", "M0015", "MC034", "M0034"})) {
        r.linha = LinhaGateway::Contingencia;
        r.situacao = "C";
        r.status = "124";
        r.descricao = entreColchetes;
        r.formaEnvio = "9";
    } else if (status == "MC042") {
        r.linha = LinhaGateway::Erro777;
        r.situacao = "E";
        r.status = "777";
        r.descricao = entreColchetes;
    } else {
        r.linha = Um(status, {"255", "725"}) ? LinhaGateway::Validacao : LinhaGateway::Outra;
        r.situacao = r.linha == LinhaGateway::Validacao ? "V" : "E";
        r.descricao = DescricaoErroGateway(status, motivo);
    }
    return r;
}

void AtualizaIdsSat(db::Connection& conexao, const NotaEmissao& nota, const std::string& respostaSat) {
    const auto retorno = rzfuncoesgerais01::TValorRetorno::DeJson(respostaSat);
    const auto operacao = conexao
                              .Query(
                                  "select FATOPERACAO from FAT_MOVIMENTO_CAPA where EMPRESA = :Empresa and "
                                  "REVENDA = :Revenda and NUMERO_NOTA_FISCAL = :Numero and SERIE_NOTA_FISCAL = :Serie "
                                  "and TIPO_TRANSACAO = :Tipo and FATOPERACAO is not null",
                                  {{"Empresa", nota.empresa},
                                   {"Revenda", nota.revenda},
                                   {"Numero", nota.numero},
                                   {"Serie", nota.serie},
                                   {"Tipo", nota.tipoTransacao}})
                              .OptionalScalar<int>();
    if (!operacao) return;
    for (const auto& pagamento : retorno.Pagamentos) {
        const db::Params chave{{"Empresa", nota.empresa},
                               {"Revenda", nota.revenda},
                               {"Operacao", *operacao},
                               {"Pagamento", pagamento.IdPagamento}};
        const auto linhas = conexao
                                .Query(std::string("select ID_FILA_SEFAZ_SAT, ID_RETORNO_SEFAZ_SAT "
                                                   "from FAT_OPERACAO_CONDICAO where ") +
                                           kFiltro,
                                       chave)
                                .Rows();
        for (const db::Row& linha : linhas) {
            using rzfuncoesgerais01::AtualizaIdSat;
            AtualizaIdSat(conexao, linha, "ID_FILA_SEFAZ_SAT", pagamento.IdFila, kFiltro, chave);
            AtualizaIdSat(conexao, linha, "ID_RETORNO_SEFAZ_SAT",
                          rzfuncoesgerais01::IdRetornoInteiro(pagamento.IdRetorno), kFiltro, chave);
        }
    }
}

}  // namespace dms::nfe

namespace dms {

// --- the road ------------------------------------------------------------------

namespace {

bool SoConsulta(const std::string& statusGravado) {
    const std::string s = kdt::Trim(statusGravado);
    return s == "888" || s == "124";
}

bool LinhaDeCodigoProprio(nfe::LinhaGateway l) {
    return l == nfe::LinhaGateway::Erro888 || l == nfe::LinhaGateway::Contingencia || l == nfe::LinhaGateway::Erro777;
}

}  // namespace

void TdmNotaFiscalEletronicaServer::EmiteViaGateway(EmissaoNfe& e) {
    // A code of the table's first four rows: stored with what the gateway
    // answered; the key becomes the key answered.
    const auto gravaResposta = [&](const nfe::RetornoGateway& g, const std::string& chaveRespondida) {
        e.PSituacaoNFE = g.situacao;
        e.PStatusNFE = g.status;
        e.PDescrStatusNFE = g.descricao;
        if (!chaveRespondida.empty()) e.chave = chaveRespondida;
        ResultadoNfe r = ResultadoDaEmissao(e, e.xmlCompactado);
        r.formaEnvio = g.formaEnvio;
        r.nCFe = e.nCFe;
        r.serieSat = e.serieSat;
        AtualizaNotaNfe(e, r);
        e.vXMLNFe = e.xmlCompactado;
    };
    // Any other code, or a failed sending: the key, receipt, situation,
    // status, description and batch number only, with the history line.
    const auto gravaErro = [&](const std::string& situacao) {
        e.PSituacaoNFE = situacao;
        e.PDescrStatusNFE = nfe::DescricaoErroGateway(e.PStatusNFE, e.PDescrStatusNFE);
        ResultadoNfe r;
        r.chave = e.chave;
        r.recibo = e.recibo;
        r.situacao = e.PSituacaoNFE;
        r.status = e.PStatusNFE;
        r.motivo = e.PDescrStatusNFE;
        r.lote = e.requisicao;
        AtualizaNotaNfe(e, r);
        HistoricoEmissao(e, "NFC-e com retorno do Vesk QEX-e Client. Saída por Erro de envio!\r\n Status: [" +
                                e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]");
        e.resultado = false;
    };

    // 1. What the gateway knows of the document.
    const bool consultou = ConsultaNfeChave(e, e.chave);
    nfe::RetornoGateway g = nfe::ClassificaRetornoGateway(e.PStatusNFE, e.PDescrStatusNFE);

    // 2. Authorised.
    if (g.linha == nfe::LinhaGateway::Autorizada) {
        gravaResposta(g, e.chaveConsulta);
        e.resultado = true;
        return;
    }

    // 3. Left in the gateway's error or offline contingency by an earlier
    // call: only queried, never sent again. Only the codes of the table
    // (authorised above, the gateway's own codes, the voiding) change what is
    // stored; any other answer, a failed query included, leaves the document
    // as stored (888 or 124), so that the next call queries it again instead
    // of sending a document that may already be issued.
    if (SoConsulta(e.statusGravado)) {
        if (LinhaDeCodigoProprio(g.linha)) {
            gravaResposta(g, e.chaveConsulta);
            e.resultado = false;
        } else if (e.PStatusNFE == "102") {
            // The number was voided: recorded with the document's own model.
            e.vXMLNFe = e.xmlCompactado;
            e.PSituacaoNFE = "E";
            const std::string protocolo = e.protocolo;
            const std::string modelo = !kdt::Trim(e.modelo).empty() ? kdt::Trim(e.modelo) : kdt::Copy(e.chave, 21, 2);
            e.chave.clear();
            ResultadoNfe r = ResultadoDaEmissao(e, e.xmlCompactado);
            r.protocolo.clear();
            r.nCFe = e.nCFe;
            r.serieSat = e.serieSat;
            AtualizaNotaNfe(e, r);
            GravaInutilizacao(e, "INUTILIZACÃO RETORNO QEX", e.PStatusNFE, e.PDescrStatusNFE, modelo, protocolo);
            e.resultado = true;
        } else {
            e.PSituacaoNFE = e.situacaoGravada;
            e.PDescrStatusNFE = nfe::DescricaoErroGateway(e.PStatusNFE, e.PDescrStatusNFE);
            HistoricoEmissao(e, std::string(consultou ? "NFC-e consultada no Vesk QEX-e Client sem resposta conclusiva"
                                                      : "NFC-e sem resposta do Vesk QEX-e Client na consulta") +
                                    "; situação mantida e documento não enviado de novo.\r\n Status: [" +
                                    e.PStatusNFE + "]-[" + e.PDescrStatusNFE + "]");
            e.resultado = false;
        }
        return;
    }

    // 4. Sent with the call's payments.
    const bool enviado = EnviaLoteNfe(e, kdt::SeparaTagXml(e.xmlNfe, "NFe", true));
    if (!enviado) {
        gravaErro("E");
        return;
    }
    g = nfe::ClassificaRetornoGateway(e.PStatusNFE, e.PDescrStatusNFE);
    if (g.linha == nfe::LinhaGateway::Autorizada) {
        gravaResposta(g, "");
        const TAplicacao& apl = *Aplicacao;
        if (apl.SistemaSAT() > 0 && (!e.pagamentosTef.empty() || !e.pagamentosPos.empty()) && !e.retornoSat.empty())
            nfe::AtualizaIdsSat(Db(), {e.empresa, e.revenda, e.nota, e.serie, e.tipoTransacao}, e.retornoSat);
        e.resultado = true;
    } else if (LinhaDeCodigoProprio(g.linha)) {
        gravaResposta(g, "");
        e.resultado = true;
    } else {
        gravaErro(g.linha == nfe::LinhaGateway::Validacao ? "V" : "E");
    }
}

}  // namespace dms
