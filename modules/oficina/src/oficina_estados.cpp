/*
 * Translates the workshop's stored codes into types, letters, column names and display texts, and
 * back. The service types all go through one table, kTipos, so a letter and the two order columns
 * of its type cannot drift apart. The functions keep no state, and the views they return point at
 * string literals, so they stay valid for the whole run.
 */
#include "dms/oficina_estados.h"

#include <algorithm>
#include <iterator>

namespace dms::oficina {

namespace {

// Each type with its letter and the order's columns of its state and of its
// closing date (none for X).
struct DadosTipo {
    TipoServicoOS tipo;
    std::string_view letra;
    std::string_view situacao;
    std::string_view fim;
};

constexpr DadosTipo kTipos[] = {
    {TipoServicoOS::Externo, "E", "SERVICO_EXTERNO", "DTA_FIM_EXTERNO"},
    {TipoServicoOS::Interno, "I", "SERVICO_INTERNO", "DTA_FIM_INTERNO"},
    {TipoServicoOS::Garantia, "G", "SERVICO_GARANTIA", "DTA_FIM_GARANTIA"},
    {TipoServicoOS::Revisao, "R", "SERVICO_REVISAO", "DTA_FIM_REVISAO"},
    {TipoServicoOS::ContratoScania, "C", "SERVICO_PMS_SCANIA", "DTA_FIM_PMS_SCANIA"},
    {TipoServicoOS::Franquia, "F", "SITUACAO_FRANQUIA", "DTA_FIM_FRANQUIA"},
    {TipoServicoOS::GarantiaTerceiro, "X", "", ""},
};

// A value found in no row gets the last one, so GarantiaTerceiro, with its empty column names, has
// to stay at the end of kTipos.
const DadosTipo& Dados(TipoServicoOS tipo) {
    for (const DadosTipo& d : kTipos)
        if (d.tipo == tipo) return d;
    return kTipos[std::size(kTipos) - 1];
}

}  // namespace

std::string_view Letra(TipoServicoOS tipo) { return Dados(tipo).letra; }

// "C" and "C12" both give ContratoScania; "E1", "C1x", a lower-case "e" and an empty text give
// nothing.
std::optional<TipoServicoOS> TipoPorLetra(std::string_view letra) {
    if (letra.empty()) return std::nullopt;
    const std::string_view resto = letra.substr(1);
    // Only C carries a request number after it.
    const bool numero =
        letra[0] == 'C' && std::all_of(resto.begin(), resto.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (!resto.empty() && !numero) return std::nullopt;
    for (const DadosTipo& d : kTipos)
        if (d.letra == letra.substr(0, 1)) return d.tipo;
    return std::nullopt;
}

std::string_view ColunaSituacaoDoTipo(TipoServicoOS tipo) { return Dados(tipo).situacao; }

// Empty for GarantiaTerceiro: test for that before putting the name into a statement.
std::string_view ColunaFimDoTipo(TipoServicoOS tipo) { return Dados(tipo).fim; }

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

// Only spaces are trimmed. A blank text is still under evaluation, and whatever is neither blank
// nor the refusal code counts as approved.
EstadoAprovacao LeAprovacao(std::string_view aprovado) {
    while (!aprovado.empty() && aprovado.back() == ' ') aprovado.remove_suffix(1);
    while (!aprovado.empty() && aprovado.front() == ' ') aprovado.remove_prefix(1);
    if (aprovado.empty()) return EstadoAprovacao::EmAvaliacao;
    if (aprovado == kAprovacaoRecusada) return EstadoAprovacao::Recusada;
    return EstadoAprovacao::Aprovada;
}

}  // namespace dms::oficina
