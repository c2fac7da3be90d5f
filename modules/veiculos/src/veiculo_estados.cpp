/*
 * Turns proposal status codes into display text and picks the status a proposal takes when its
 * invoice is issued or cancelled. The functions are pure and share only the situacao_proposta
 * constants.
 */
#include "dms/veiculo_estados.h"

namespace dms::veiculos {

std::optional<std::string_view> TextoSituacaoProposta(std::string_view situacao) {
    if (situacao.empty()) return std::nullopt;
    // Only the first character selects the text, so "2" and "2x" both give "Aprovada(Ger)"; an
    // empty or unlisted code gives nullopt.
    switch (situacao.front()) {
        case '*':
        case '0': return "Aberta";
        case '1': return "Pendente";
        case '2': return "Aprovada(Ger)";
        case '5': return "Aprovada(Fin)";
        case '7': return "NF Emitida";
        case '8': return "Cancelada";
        case '9': return "Encerrada";
        case 'F': return "Frente Caixa";
        case 'I': return "Interna";
        default: return std::nullopt;
    }
}

bool PropostaAprovada(std::string_view situacao) {
    return situacao == situacao_proposta::kAprovadaGerente || situacao == situacao_proposta::kAprovadaFinanceiro;
}

std::string_view SituacaoAposNotaEmitida(bool aprovadaFinanceiro) {
    return aprovadaFinanceiro ? situacao_proposta::kEncerrada : situacao_proposta::kNotaEmitida;
}

std::string_view SituacaoAposNotaCancelada(bool aprovadaFinanceiro) {
    return aprovadaFinanceiro ? situacao_proposta::kAprovadaFinanceiro : situacao_proposta::kAprovadaGerente;
}

}  // namespace dms::veiculos
