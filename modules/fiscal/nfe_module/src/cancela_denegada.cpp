// The cancellation of an NF-e the authority denied: the document's status,
// the cancel event tried up to seven times, then the reversal of the
// invoice's parts stock, finance and accounting, the cancellation recorded
// on the invoice and the cancel XML kept after the stored XML. What cannot be
// done is told to the first administrator in the users' messages.
#include <functional>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/faturamento2_server.h"
#include "dms/funcoes_gerais_server.h"
#include "dms/geral_server.h"
#include "dms/integracao_contabil_server.h"
#include "dms/integracao_financeira_server.h"
#include "dms/nota_fiscal_eletronica_server.h"
#include "dms/peca_server.h"
#include "emissao_nfe.h"
#include "kdt/dates.h"
#include "kdt/strings.h"
#include "rotas_contingencia.h"

namespace dms {

namespace {

// One name serves the three reversals because they run one after another and each releases the
// savepoint before the next sets it. The set, release and rollback calls have to use the same
// name.
constexpr const char* kSavepointEstorno = "SP_ESTORNO_NFE_DENEGADA";
// A wait of 4000 comes before each try, so when all seven fail the waits alone add up to 28000 in
// the unit of EsperaNfe, and the caller is held that long.
constexpr int kTentativasCancelamento = 7;

}  // namespace

// Asks through the general functions module and hands back only the status; the reason, protocol
// and processing texts are dropped. A session without that module ends in an exception, not in an
// empty status.
std::string TdmNotaFiscalEletronicaServer::ConsultaSituacaoNfe(const std::string& pChave, int pRequisicao,
                                                               transport::Callback* cbPfMensagem) {
    TdmFuncoesGeraisServer* fg = RetornadmFuncoesGeraisServer();
    if (!fg) throw std::runtime_error("A sessão não tem o módulo de funções gerais.");
    std::string status, motivo, protocolo, processamento;
    fg->ConsultaNfe(pChave, status, motivo, protocolo, processamento, cbPfMensagem, pRequisicao);
    return status;
}

// Puts the text in the users' message table with the session's user as origin. A text of 4500
// bytes is cut to its first 4000 and a shorter one goes whole, which matters because the reversal
// messages carry error texts of any length.
void TdmNotaFiscalEletronicaServer::AlertaCancelamento(int pDestino, const std::string& pMensagem) {
    Db().Execute("insert into GER_MENSAGEM (DTA_MENSAGEM, USUARIO_ORIGEM, USUARIO_DESTINO, ASSUNTO, MENSAGEM, "
                 "SITUACAO) values (:Data, :Origem, :Destino, :Assunto, :Mensagem, 'N')",
                 {{"Data", db::Value::DateTime(kdt::Now())},
                  {"Origem", Aplicacao->Usuario()},
                  {"Destino", pDestino},
                  {"Assunto", "Erro na tentativa de cancelar NF-e."},
                  {"Mensagem", pMensagem.substr(0, 4000)}});
}

// Nothing is returned, so a caller learns of a failure from the administrator's messages or from
// an exception. Up to the accepted cancel event a failed step ends the method with the invoice
// untouched. After it the remaining steps all get their turn, since the cancellation at the
// authority already stands.
void TdmNotaFiscalEletronicaServer::CancelaNfeEmitida(int pEmpresa, int pRevenda, int pNroNota, int, int pFormulario,
                                                      const std::string& pSerie, const std::string& pTipoTransacao,
                                                      const std::string&, const std::string&, std::string&,
                                                      transport::Callback* cbPfMensagem, int pFuso) {
    // 1. The session's modules and the first administrator.
    TdmFuncoesGeraisServer* fg = RetornadmFuncoesGeraisServer();
    // These modules may be missing from the session without stopping the cancellation. Each is
    // tested where it is used, and its absence becomes a message to the administrator.
    TdmFaturamento2Server* faturamento = RetornadmFaturamento2Server();
    TdmPecaServer* pecas = RetornadmPecaServer();
    TdmIntegracaoFinanceiraServer* financeiro = RetornadmIntegracaoFinanceiraServer();
    TdmIntegracaoContabilServer* contabil = RetornadmIntegracaoContabilServer();
    TdmGeralServer* geral = dmGeralServer ? dmGeralServer : RetornadmGeralServer();
    // The first of the administrators' list (group 0 or menu 15195).
    const auto admin = Db().Query(nfe::kAdministradoresNfe).OptionalRow();
    // With no administrator found the destination is 0, and the messages are still inserted.
    const int administrador = admin ? (*admin)["USUARIO"].AsInteger() : 0;
    const std::string daNota = std::to_string(pNroNota) + " série: " + pSerie;

    // 2. The invoice and its form.
    const auto nota =
        Db().Query("select C.NFE_SITUACAO, C.NFE_CHAVE_ACESSO, C.NFE_PROTOCOLO_EMISSAO, N.XML_NFE, C.FORMULARIO, "
                   "C.FATOPERACAO, C.OPERACAO from FAT_MOVIMENTO_CAPA C left join FAT_MOVIMENTO_NFE N on N.EMPRESA = "
                   "C.EMPRESA and N.REVENDA = C.REVENDA and N.NUMERO_NOTA_FISCAL = C.NUMERO_NOTA_FISCAL and "
                   "N.SERIE_NOTA_FISCAL = C.SERIE_NOTA_FISCAL and N.TIPO_TRANSACAO = C.TIPO_TRANSACAO and N.CONTADOR "
                   "= C.CONTADOR where C.EMPRESA = :Empresa and C.REVENDA = :Revenda and C.NUMERO_NOTA_FISCAL = "
                   ":Nota and C.SERIE_NOTA_FISCAL = :Serie and C.TIPO_TRANSACAO = :Transacao and C.CONTADOR = 0",
                   {{"Empresa", pEmpresa},
                    {"Revenda", pRevenda},
                    {"Nota", pNroNota},
                    {"Serie", pSerie},
                    {"Transacao", pTipoTransacao}})
            .OptionalRow();
    // An invoice that was not found reads as empty texts. Key, protocol and status are then all
    // empty, which leads straight into the alert of step 3.
    const auto coluna = [&](const char* nome) { return nota ? (*nota)[nome].AsString() : std::string(); };
    const std::string situacao = coluna("NFE_SITUACAO");
    const std::string chave = kdt::Trim(coluna("NFE_CHAVE_ACESSO"));
    const std::string protocoloEmissao = kdt::Trim(coluna("NFE_PROTOCOLO_EMISSAO"));
    const std::string xmlGravado = coluna("XML_NFE");
    // The form stored on the invoice wins when it is 1 or more; otherwise the caller's is used.
    // With 0 on the row and 3 in pFormulario, the result is 3.
    const int formulario = nota && (*nota)["FORMULARIO"].AsInteger() >= 1 ? (*nota)["FORMULARIO"].AsInteger()
                                                                          : pFormulario;
    // The two numbers are not interchangeable: the finance reversal is found by FATOPERACAO and
    // the accounting one by OPERACAO. Both are 0 without an invoice row.
    const int fatOperacao = nota ? (*nota)["FATOPERACAO"].AsInteger() : 0;
    const int operacao = nota ? (*nota)["OPERACAO"].AsInteger() : 0;
    const auto form = Db().Query("select NF_FATURA from GER_FORMULARIO_CAPA where EMPRESA = :Empresa and FORMULARIO = "
                                 ":Formulario and TIPO_FORMULARIO = 'NF'",
                                 {{"Empresa", pEmpresa}, {"Formulario", formulario}})
                          .OptionalRow();
    // Without a form row the finance integration is told "N".
    const std::string nfFatura = form ? (*form)["NF_FATURA"].AsString() : std::string("N");

    // 3. Without key or protocol there is nothing to cancel at the authority.
    if ((chave.empty() || protocoloEmissao.empty()) && situacao != "V" && situacao != "C" && situacao != "D" &&
        situacao != "E") {
        // Reached when the key or the protocol is blank and the status is none of V, C, D and E.
        // With one of those four the method goes on even without them.
        AlertaCancelamento(administrador,
                           "Esta N.F. não possui as informações necessárias \r\nde uma nota fiscal eletrônica "
                           "(número do \r\nprotocolo da emissão ou número da chave de \r\nacesso) que possibilitem o "
                           "seu cancelamento junto à Receita!Não foi possivel cancelar a NF-e: " +
                               daNota);
        return;
    }

    // 4, 5. The service of the document's kind.
    if (!fg) throw std::runtime_error("A sessão não tem o módulo de funções gerais.");
    // The document model is in the 21st and 22nd digits of the access key, hence substr(20, 2).
    // The size test keeps a short or empty key from making substr throw; the model is then empty
    // and counts as NF-e.
    const std::string modelo = chave.size() >= 22 ? chave.substr(20, 2) : std::string();
    const bool nfce = Aplicacao->UsaNFCe();
    // Model 65 or 59 gets its own service only when the session uses NFC-e. The same key with that
    // setting off is handled as "NFe".
    const std::string tipoNota = modelo == "65" && nfce ? "NFCe" : modelo == "59" && nfce ? "CFe" : "NFe";
    std::string descricao, status;
    // A refusal here ends the method without a message to the administrator.
    if (!fg->VerificaServidoNFeKDT(pEmpresa, pRevenda, descricao, status, false, tipoNota)) return;

    // 6, 7. The requisition, and a document already cancelled is left alone.
    if (!geral) throw std::runtime_error("A sessão não tem o módulo de serviços gerais.");
    // One number is drawn for the whole operation: the status query and each of the cancel tries
    // carry the same requisition.
    const int requisicao = geral->BuscaProximoNumero(1, 1, "FAT_REQUISICAO_NFE", "REQUISICAO", cbPfMensagem, 1);
    // A status an earlier invoice left never stands for this one.
    sPvStatusNFe = chave.empty() ? std::string() : ConsultaSituacaoNfe(chave, requisicao, cbPfMensagem);
    // Status 101 is the authority's code for a cancelled document. Leaving here keeps a repeated
    // call from reversing stock, finance and accounting a second time; it also means such a call
    // does not retry a reversal that failed before.
    if (sPvStatusNFe == "101") return;

    // 8. The cancel event.
    std::string protocoloCancel = protocoloEmissao;
    // Declared outside the loop because the values of the accepted try are needed afterwards: the
    // status and protocol go to the invoice and the XML to the stored document.
    int statusCancel = 0;
    std::string xmlCancel, danfe;
    bool aceito = false;
    // The wait comes before the first try as well, not just between tries. If the third try is
    // accepted, the loop ends after three waits.
    for (int tentativa = 1; tentativa <= kTentativasCancelamento && !aceito; ++tentativa) {
        EsperaNfe(4000);
        const bool ok = fg->CancelaNFe(pEmpresa, pRevenda, chave, protocoloEmissao, "Erro na emissao de nota", "", "",
                                       requisicao, descricao, protocoloCancel, statusCancel, xmlCancel, pFuso, danfe,
                                       "", 0);
        // Both conditions are needed: the call has to succeed and the status has to be 101,
        // cancelled, or 135, event registered and linked to the document. Any other answer leads
        // to the next try.
        aceito = ok && (statusCancel == 101 || statusCancel == 135);
    }
    // No reversal has run yet at this point, so giving up leaves the invoice's stock, finance and
    // accounting as they were.
    if (!aceito) {
        AlertaCancelamento(administrador, "Não foi possivel cancelar a NF-e: " + daNota);
        return;
    }

    // 9. The reversals, each one whole or not at all: a refusal or an error
    // undoes that reversal only and is told to the administrator; the
    // authority has cancelled the document, so the others and the record go on.
    const auto estorno = [&](const std::string& nome, const std::function<std::string()>& executa) {
        db::Connection& c = Db();
        // An open transaction belongs to the caller, and committing or rolling it back here would
        // take the caller's work along. In that case a savepoint marks off this reversal alone.
        const bool propria = !c.InTransaction();
        if (propria)
            c.StartTransaction();
        else
            c.Savepoint(kSavepointEstorno);
        // An empty text means success throughout this lambda; anything else is the reason shown to
        // the administrator. The commit is inside the try, so a commit that throws is handled like
        // a failed reversal.
        std::string falha;
        try {
            falha = executa();
            if (falha.empty()) {
                if (propria)
                    c.Commit();
                else
                    c.ReleaseSavepoint(kSavepointEstorno);
            }
        } catch (const std::exception& erro) {
            falha = erro.what();
            // An exception without a text would otherwise read as success, and the undo and the
            // message would both be skipped.
            if (falha.empty()) falha = "erro sem mensagem";
        }
        if (falha.empty()) return;
        // An error while undoing is swallowed so that the message below is still sent and the next
        // reversal still runs.
        try {
            if (propria) {
                // The transaction may already be closed by the time the error arrives, so it is
                // rolled back only if it is still open.
                if (c.InTransaction()) c.Rollback();
            } else {
                // Rolling back to a savepoint leaves the savepoint itself in place. The release
                // removes it before the next reversal sets the same name.
                c.RollbackToSavepoint(kSavepointEstorno);
                c.ReleaseSavepoint(kSavepointEstorno);
            }
        } catch (const std::exception&) {
        }
        // The message is inserted after the undo. Before it, the rollback would wipe out the
        // message together with the reversal.
        AlertaCancelamento(administrador, "A NF-e " + daNota + " foi cancelada, mas não foi possível estornar " + nome +
                                              ": " + falha);
    };
    // The reversals of stock and finance carry the processing date, which need not be today's.
    const std::string dataProcessamento = kdt::FormatDateTime("dd/mm/yyyy", Aplicacao->DataProcessamento());
    estorno("o estoque de peças", [&]() -> std::string {
        // A missing module is returned as a reason and not thrown, so it takes the same path as a
        // refusal and the next reversals go on.
        if (!pecas) return "a sessão não tem o módulo de peças";
        const int resposta = pecas->Transaciona_Nota_Fiscal(&Db(), pEmpresa, pRevenda, pNroNota, pSerie,
                                                            pTipoTransacao, 0, Aplicacao->BancoDados(), "C",
                                                            dataProcessamento, cbPfMensagem, "null", true);
        if (resposta == 0) return {};
        // Read only after a non-zero answer, to add the module's own explanation. An answer of 3
        // with the text "saldo" becomes "o estoque respondeu 3 (saldo)", and without a text the
        // brackets are left out.
        const std::string mensagem = pecas->getsPbMensagemTran();
        return "o estoque respondeu " + std::to_string(resposta) + (mensagem.empty() ? "" : " (" + mensagem + ")");
    });
    estorno("o financeiro", [&]() -> std::string {
        if (!financeiro) return "a sessão não tem o módulo de integração financeira";
        // Only a yes or no comes back, so a refusal carries a fixed reason; a more detailed one
        // reaches the administrator only when the module throws.
        if (financeiro->IntegraFinanceiro(&Db(), pEmpresa, pRevenda, fatOperacao, Aplicacao->BancoDados(), nfFatura,
                                          "C", dataProcessamento, cbPfMensagem, -1, "", "", -1))
            return {};
        return "a integração financeira não foi concluída";
    });
    estorno("a contabilidade", [&]() -> std::string {
        if (!contabil) return "a sessão não tem o módulo de integração contábil";
        if (contabil->IntegraContabilidade("C", Componente{}, Aplicacao->Usuario(), Aplicacao->Empresa(),
                                           Aplicacao->Revenda(), operacao, cbPfMensagem, pNroNota, 0, false, false,
                                           false))
            return {};
        return "a integração contábil não foi concluída";
    });

    // Runs even when one or more reversals failed, because it records what the authority accepted.
    // The status is therefore 101 or 135, with the protocol as it stands after the accepted try
    // and at most 255 characters of the description.
    Db().Execute("update FAT_MOVIMENTO_CAPA set NFE_PROTOCOLO_CANCEL = :Protocolo, NFE_JUSTIFICA_CANCEL = "
                 "'Erro na emissao de nota de servico', CSTAT = :Status, NFE_XMOTIVO = :Motivo, "
                 "INTEGRACAO_LIVRO_FISCAL = 'S', INTEGRA_SPED_PIS_COFINS = 'S' where EMPRESA = :Empresa and REVENDA "
                 "= :Revenda and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = :Serie and TIPO_TRANSACAO = "
                 ":Transacao and CONTADOR = 0",
                 {{"Protocolo", protocoloCancel},
                  {"Status", statusCancel},
                  {"Motivo", PrimeirosCaracteres(descricao, 255)},
                  {"Empresa", Aplicacao->Empresa()},
                  {"Revenda", Aplicacao->Revenda()},
                  {"Nota", pNroNota},
                  {"Serie", pSerie},
                  {"Transacao", pTipoTransacao}});
    // The new content is the stored XML followed directly by the cancel XML. If either is empty,
    // nothing is written and the stored document stays as it was.
    if (xmlGravado.empty() || xmlCancel.empty()) return;
    // This module is tested only now because it is needed for nothing but storing the XML. Its
    // absence costs that copy and is reported, while the cancellation already recorded stays.
    if (faturamento)
        faturamento->AtualizaNFE(std::to_string(pNroNota), pSerie, pTipoTransacao, "0", xmlGravado + xmlCancel);
    else
        AlertaCancelamento(administrador, "A NF-e " + daNota +
                                              " foi cancelada, mas o XML do cancelamento não foi guardado: a sessão "
                                              "não tem o módulo de faturamento.");
}

}  // namespace dms
