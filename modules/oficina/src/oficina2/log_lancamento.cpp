// The event log of an attendance's request and order lines: the insert
// statement of one GER_LOG_LANCAMENTO row, composed here with the
// descriptions it needs and answered for the client to run.
#include <optional>
#include <stdexcept>
#include <string>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"
#include "oficina2_server.h"

namespace dms {

namespace {

// A text literal with every quote doubled.
std::string Literal(const std::string& texto) { return "'" + kdt::SubstituiStr(texto, "'", "''") + "'"; }

// A whole number given as text, or nothing.
std::optional<int> Inteiro(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    // The character filter runs before the conversion, so "1.5", "+5" or "0x10" is refused here,
    // while " 42 " passes after the trim. A misplaced minus such as "1-2" gets through the filter
    // and is left to TryStrToInt to judge.
    if (t.empty() || t.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
    return kdt::TryStrToInt(t);
}

// Fills DES_ALTERACAO and DES_RESUMIDA, in that order. A default-made pair holds two empty texts,
// which is what an unknown event type yields.
struct Textos {
    std::string alteracao;
    std::string resumida;
};

// The long and the short text of a service event (origin "S").
Textos TextosServico(char tipo, const std::string& L, const std::string& D, const std::string& S,
                     const std::string& DS, const std::string& VN, const std::string& OS, int usuario) {
    // Ends in a space because the event texts append the next words directly to it.
    const std::string linha = "<" + L + " - " + D + "> ";
    const std::string sol = "DA SOLICITAÇÃO <" + S + " - " + DS + ">.";
    switch (tipo) {
        case 'A': return {"ABERTURA DA O.S. <" + OS + ">.", "O.S. ABERTA"};
        case 'C': return {"ALTERADO O TIPO DE SERVIÇO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DO TIPO DE SERVIÇO DE SERVIÇO"};
        case 'D': return {"ALTERADA A DESCRIÇÃO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DA DESCRIÇÃO DE SERVIÇO"};
        case 'E': return {"SERVIÇO <" + L + " - " + D + "> EXCLUÍDO " + sol, "EXCLUSÃO DE SERVIÇO"};
        case 'I': return {"ADICIONADO SERVIÇO <" + L + " - " + D + "> NA SOLICITAÇÃO <" + S + " - " + DS + ">.",
                          "INCLUSÃO DE SERVIÇO"};
        case 'M': return {"ALTERADO O MECÂNICO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DE MECÂNICO DE SERVIÇO"};
        // The other order's number is taken from the current value (VN), not from OS. The long
        // text names the part by D and the short one by L.
        case 'O': return {"PEÇA <" + D + "> TRANSFERIDA PARA A O.S. <" + VN + ">.",
                          "PEÇA <" + L + "> TRANSFERIDA PARA A O.S. <" + VN + ">."};
        // Here L is not a line code inside brackets but free text closing the sentence, after the
        // request's earlier description in DS.
        case 'P': return {"ALTERADA A DESCRIÇÃO DA SOLICITAÇÃO <" + S + "> ANTES <" + DS + "> " + L,
                          "ALTERAÇÃO DA DESCRIÇÃO DA SOLICITAÇÃO"};
        case 'R': return {"ALTERADO O TIPO DE SERVIÇO DA SOLICITAÇÃO <" + S + " - " + DS + ">.",
                          "ALTERAÇÃO DO TIPO DE SERVIÇO DA SOLICITAÇÃO"};
        case 'S': return {"ALTERADA A SOLICITAÇÃO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DA SOLICITAÇÃO DO SERVIÇO"};
        case 'T': return {"ALTERADO O TEMPO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DO TEMPO DE SERVIÇO"};
        case 'U': return {"ALTERADO O SERVIÇO " + linha + sol, "ALTERAÇÃO DE SERVIÇO"};
        case 'V': return {"ALTERADO O VALOR UNITÁRIO DO SERVIÇO " + linha + sol, "ALTERAÇÃO DO VALOR UNITÁRIO DE SERVIÇO"};
        case 'X': return {"USUARIO DO ENVIO P/ F.C. <" + std::to_string(usuario) + ">.", "USUARIO QUE ENVIOU P/ F.C."};
        // An unknown type is not an error: the insert is still composed, with both texts empty.
        default: return {};
    }
}

// The long and the short text of a part event (origin "P").
Textos TextosPeca(char tipo, const std::string& L, const std::string& D, const std::string& S, const std::string& DS,
                  const std::string& VN) {
    const std::string linha = "<" + L + " - " + D + "> ";
    const std::string sol = "DA SOLICITAÇÃO <" + S + " - " + DS + ">.";
    switch (tipo) {
        case 'C': return {"ALTERADO O TIPO DE SERVIÇO DA PEÇA " + linha + sol, "ALTERAÇÃO DO TIPO DE SERVIÇO DE PEÇA"};
        case 'D': return {"DEVOLUÇÃO DA PEÇA <" + L + " - " + D + ">.", "DEVOLUÇÃO DE PEÇA"};
        case 'E': return {"PEÇA " + linha + "EXCLUÍDA " + sol, "EXCLUSÃO DE PEÇA"};
        // Same long text as 'E' apart from the spelling of the request word; the short text is
        // what tells a budget cancellation from a plain removal.
        case 'F': return {"PEÇA " + linha + "EXCLUÍDA DA SOLICITACAO <" + S + " - " + DS + ">.",
                          "EXCLUSÃO DA PEÇA PELO CANCELAMENTO DO ORÇAMENTO"};
        case 'I': return {"ADICIONADA PEÇA <" + L + " - " + D + "> NA SOLICITAÇÃO <" + S + " - " + DS + ">.",
                          "INCLUSÃO DE PEÇA"};
        case 'M': return {"ALTERADO O MECÂNICO DA PEÇA " + linha + sol, "ALTERAÇÃO DE MECÂNICO DE PEÇA"};
        // Counterpart of the service event 'O': that one says the part was transferred to order
        // VN, this one that it was received from it.
        case 'O': return {"PEÇA <" + D + "> RECEBIDA DA O.S. <" + VN + ">.",
                          "PEÇA <" + L + "> RECEBIDA DA O.S. <" + VN + ">."};
        case 'R': return {"REQUISIÇÃO DA PEÇA <" + L + " - " + D + ">.", "REQUISIÇÃO DE PEÇA"};
        case 'S': return {"ALTERADA A SOLICITAÇÃO DA PEÇA " + linha + sol, "ALTERAÇÃO DA SOLICITAÇÃO DE PEÇA"};
        case 'V': return {"ALTERADO O VALOR UNITÁRIO DA PEÇA " + linha + sol, "ALTERAÇÃO DE VALOR UNITÁRIO DE PEÇA"};
        default: return {};
    }
}

// The match is case-sensitive, and '\0', which stands for a missing type, belongs to no list.
bool Entre(char c, const char* lista) { return c != '\0' && std::string(lista).find(c) != std::string::npos; }

}  // namespace

// Checks the numbers first, then completes descriptions and values, picks the texts by origin and
// type, and composes the insert. The row is not written here, yet the signature removal at the end
// is requested at once, before the client has run the statement.
std::string TdmOficina2Server::SQLLogLancamento(const std::string& pOrigem, const std::string& pContato,
                                                const std::string& pLancamento, const std::string& pDescLancamento,
                                                const std::string& pSolicitacao, const std::string& pDescSolicitacao,
                                                const std::string& pValorAnterior, const std::string& pValorAtual,
                                                const std::string& pNroOS, const std::string& pTipo) {
    // Numbers go into the statement as numbers only: a text that is not one
    // is refused instead of pasted.
    const std::optional<int> contato = Inteiro(pContato);
    // The contact is mandatory, so an empty text throws as well.
    if (!contato) throw std::runtime_error("Contato inválido para o log de lançamentos: [" + pContato + "].");
    std::optional<int> nroOS;
    // An empty order number is allowed and leaves NRO_OS out of the insert. A text of blanks is
    // not empty, so it reaches Inteiro, yields nothing and throws.
    if (!pNroOS.empty()) {
        nroOS = Inteiro(pNroOS);
        if (!nroOS) throw std::runtime_error("Número de O.S. inválido para o log de lançamentos: [" + pNroOS + "].");
    }
    const int empresa = Aplicacao->Empresa();
    const int revenda = Aplicacao->Revenda();
    // Only the first character of pTipo counts.
    const char tipo = pTipo.empty() ? '\0' : pTipo[0];
    // With an origin other than "S" or "P" both flags stay false: the texts are empty and the
    // values go in as received.
    const bool servico = pOrigem == "S";
    const bool peca = pOrigem == "P";

    std::string descSolicitacao = pDescSolicitacao;
    // The caller's description wins; the table is read only when none was given. A request number
    // that is not numeric, or not found, leaves the description empty without failing, and
    // pSolicitacao still appears in the text as received.
    if (descSolicitacao.empty() && !pSolicitacao.empty()) {
        if (const auto solicitacao = Inteiro(pSolicitacao))
            descSolicitacao = Db().Query("select DES_SOLICITACAO from OFI_SOLICITACAO where EMPRESA = :Empresa and "
                                         "REVENDA = :Revenda and CONTATO = :Contato and NRO_SOLICITACAO = :Sol",
                                         {{"Empresa", empresa}, {"Revenda", revenda}, {"Contato", *contato},
                                          {"Sol", *solicitacao}})
                                  .OptionalScalar<std::string>()
                                  .value_or("");
    }

    std::string descLancamento = pDescLancamento;
    // For these four part events pDescLancamento must carry the item number, not a description.
    // "120" for an item described as FILTRO with public code X1 becomes "FILTRO X1". Text that is
    // not a number, or an unknown item, ends as an empty description. Other part events use the
    // argument as given.
    if (peca && Entre(tipo, "IDRE") && !descLancamento.empty()) {
        std::string descricao;
        std::string publico;
        if (const auto item = Inteiro(descLancamento))
            if (const auto r = Db().Query("select DES_ITEM_ESTOQUE, ITEM_ESTOQUE_PUB from PEC_ITEM_ESTOQUE where "
                                          "EMPRESA = :Empresa and ITEM_ESTOQUE = :Item",
                                          {{"Empresa", empresa}, {"Item", *item}})
                                   .FirstRow()) {
                descricao = r->Get<std::string>("DES_ITEM_ESTOQUE");
                publico = r->Get<std::string>("ITEM_ESTOQUE_PUB");
            }
        descLancamento = descricao.empty() ? descricao : descricao + " " + publico;
    }

    // Codes completed with their descriptions.
    auto tipoServico = [&](const std::string& codigo) -> std::string {
        const auto numero = Inteiro(codigo);
        if (!numero) return {};
        return Db().Query("select DES_TIPO_SERVICO from OFI_TIPO_SERVICO where EMPRESA = :Empresa and REVENDA = "
                          ":Revenda and TIPO_SERVICO = :Tipo",
                          {{"Empresa", empresa}, {"Revenda", revenda}, {"Tipo", *numero}})
            .OptionalScalar<std::string>()
            .value_or("");
    };
    auto mecanico = [&](const std::string& codigo) -> std::string {
        const auto numero = Inteiro(codigo);
        if (!numero) return {};
        return Db().Query("select NOME from OFI_MECANICO where EMPRESA = :Empresa and REVENDA = :Revenda and "
                          "MECANICO = :Mecanico",
                          {{"Empresa", empresa}, {"Revenda", revenda}, {"Mecanico", *numero}})
            .OptionalScalar<std::string>()
            .value_or("");
    };
    std::string valorAnterior = pValorAnterior;
    std::string valorAtual = pValorAtual;
    // 'R' counts only for services, since for a part it means a requisition and carries no service
    // type. The lookup uses the untouched parameter while the copy grows: "3" named GARANTIA
    // becomes "3- GARANTIA".
    if ((tipo == 'C' && (servico || peca)) || (tipo == 'R' && servico)) {
        valorAnterior += "- " + tipoServico(pValorAnterior);
        valorAtual += "- " + tipoServico(pValorAtual);
        // Only the request-level change is cut, to the first 68 positions, code and dash included.
        if (tipo == 'R') {
            valorAnterior = kdt::Copy(valorAnterior, 1, 68);
            valorAtual = kdt::Copy(valorAtual, 1, 68);
        }
    } else if (tipo == 'M' && (servico || peca)) {
        // A service with no previous mechanic keeps an empty previous value, whereas a part gets
        // "- " even then.
        if (peca || !pValorAnterior.empty()) valorAnterior += "- " + mecanico(pValorAnterior);
        valorAtual += "- " + mecanico(pValorAtual);
    }

    Textos textos;
    if (servico)
        textos = TextosServico(tipo, pLancamento, descLancamento, pSolicitacao, descSolicitacao, valorAtual, pNroOS,
                               Aplicacao->Usuario());
    else if (peca)
        textos = TextosPeca(tipo, pLancamento, descLancamento, pSolicitacao, descSolicitacao, valorAtual);

    // A subquery, so the number is worked out when the client runs the insert, not now. It counts
    // per company, branch and contact: a highest value of 7 gives 8, and a contact without rows
    // starts at 1.
    const std::string sequencia = "(select coalesce(max(SEQUENCIA), 0) + 1 from GER_LOG_LANCAMENTO where EMPRESA = " +
                                  std::to_string(empresa) + " and REVENDA = " + std::to_string(revenda) +
                                  " and CONTATO = " + std::to_string(*contato) + ")";
    const std::string data = kdt::DataHoraPSql(Aplicacao->DataHora(false, true), Aplicacao->BancoDados());
    // Must keep the order of the first five columns in both inserts: SEQUENCIA, EMPRESA, REVENDA,
    // CONTATO, USUARIO.
    const std::string comum = sequencia + ", " + std::to_string(empresa) + ", " + std::to_string(revenda) + ", " +
                              std::to_string(*contato) + ", " + std::to_string(Aplicacao->Usuario());
    // Carries its own comma, so value and separator vanish together with the column name: order 55
    // gives "55, ", no order gives nothing.
    const std::string os = nroOS ? std::to_string(*nroOS) + ", " : std::string();
    // Descriptions and values enter the statement only through Literal, so O'RING is written as
    // 'O''RING' and cannot end the literal early.
    std::string sql;
    // These types store no previous or current value, whatever the origin. NRO_OS stands before
    // the date here but after the texts in the other form, so a change to either column list must
    // be matched in its values.
    if (Entre(tipo, "EDF"))
        sql = std::string("insert into GER_LOG_LANCAMENTO (SEQUENCIA, EMPRESA, REVENDA, CONTATO, USUARIO, ") +
              (nroOS ? "NRO_OS, " : "") + "DTA_ALTERACAO, DES_ALTERACAO, DES_RESUMIDA) values (" + comum + ", " + os +
              data + ", " + Literal(textos.alteracao) + ", " + Literal(textos.resumida) + ")";
    else
        sql = std::string("insert into GER_LOG_LANCAMENTO (SEQUENCIA, EMPRESA, REVENDA, CONTATO, USUARIO, "
                          "DTA_ALTERACAO, DES_ALTERACAO, DES_RESUMIDA, ") +
              (nroOS ? "NRO_OS, " : "") + "VAL_ANTERIOR, VAL_ATUAL) values (" + comum + ", " + data + ", " +
              Literal(textos.alteracao) + ", " + Literal(textos.resumida) + ", " + os + Literal(valorAnterior) +
              ", " + Literal(valorAtual) + ")";

    // The same letter can differ by origin: 'R' asks for the removal for a service but not for a
    // part. Coming last, it is not reached when an invalid number has thrown.
    if ((servico && Entre(tipo, "EDIRTUV")) || (peca && Entre(tipo, "DIEVF")))
        ExcluirAssinaturaAtendimento(empresa, revenda, *contato);
    return sql;
}

}  // namespace dms
