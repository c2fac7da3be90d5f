#include "dms/oficina_estados.h"

namespace dms::oficina {

std::string_view Letra(TipoServicoOS tipo) {
    switch (tipo) {
        case TipoServicoOS::Externo: return "E";
        case TipoServicoOS::Interno: return "I";
        case TipoServicoOS::Garantia: return "G";
        case TipoServicoOS::Revisao: return "R";
        case TipoServicoOS::ContratoScania: return "C";
        case TipoServicoOS::Franquia: return "F";
        case TipoServicoOS::GarantiaTerceiro: return "X";
    }
    return "";
}

std::optional<TipoServicoOS> TipoPorLetra(std::string_view letra) {
    if (letra.empty()) return std::nullopt;
    const std::string_view resto = letra.substr(1);
    // Only C carries a request number after it.
    if (letra[0] == 'C') {
        for (char ch : resto)
            if (ch < '0' || ch > '9') return std::nullopt;
        return TipoServicoOS::ContratoScania;
    }
    if (!resto.empty()) return std::nullopt;
    switch (letra[0]) {
        case 'E': return TipoServicoOS::Externo;
        case 'I': return TipoServicoOS::Interno;
        case 'G': return TipoServicoOS::Garantia;
        case 'R': return TipoServicoOS::Revisao;
        case 'F': return TipoServicoOS::Franquia;
        case 'X': return TipoServicoOS::GarantiaTerceiro;
        default: return std::nullopt;
    }
}

std::string_view ColunaSituacaoDoTipo(TipoServicoOS tipo) {
    switch (tipo) {
        case TipoServicoOS::Externo: return "SERVICO_EXTERNO";
        case TipoServicoOS::Interno: return "SERVICO_INTERNO";
        case TipoServicoOS::Garantia: return "SERVICO_GARANTIA";
        case TipoServicoOS::Revisao: return "SERVICO_REVISAO";
        case TipoServicoOS::ContratoScania: return "SERVICO_PMS_SCANIA";
        case TipoServicoOS::Franquia: return "SITUACAO_FRANQUIA";
        case TipoServicoOS::GarantiaTerceiro: return "";
    }
    return "";
}

std::string_view ColunaFimDoTipo(TipoServicoOS tipo) {
    switch (tipo) {
        case TipoServicoOS::Externo: return "DTA_FIM_EXTERNO";
        case TipoServicoOS::Interno: return "DTA_FIM_INTERNO";
        case TipoServicoOS::Garantia: return "DTA_FIM_GARANTIA";
        case TipoServicoOS::Revisao: return "DTA_FIM_REVISAO";
        case TipoServicoOS::ContratoScania: return "DTA_FIM_PMS_SCANIA";
        case TipoServicoOS::Franquia: return "DTA_FIM_FRANQUIA";
        case TipoServicoOS::GarantiaTerceiro: return "";
    }
    return "";
}

std::string_view LetraSituacaoSolicitacao(int situacao) {
    if (situacao == situacao_solicitacao::kCancelada) return "C";
    if (situacao == situacao_solicitacao::kEncerrada) return "F";
    return "";
}

std::string_view DescricaoSituacaoNF(std::string_view situacaoNF) {
    if (situacaoNF == situacao_nf::kPendenteFrenteCaixa) return "Pend. Frente Caixa";
    if (situacaoNF == situacao_nf::kFrenteCaixa) return "Frente Caixa";
    if (situacaoNF == situacao_nf::kEncerrada) return "Encerrada/Faturada";
    return "Aberto";
}

EstadoAprovacao LeAprovacao(std::string_view aprovado) {
    while (!aprovado.empty() && aprovado.back() == ' ') aprovado.remove_suffix(1);
    while (!aprovado.empty() && aprovado.front() == ' ') aprovado.remove_prefix(1);
    if (aprovado.empty()) return EstadoAprovacao::EmAvaliacao;
    if (aprovado == kAprovacaoRecusada) return EstadoAprovacao::Recusada;
    return EstadoAprovacao::Aprovada;
}

}  // namespace dms::oficina
