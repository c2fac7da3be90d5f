/*
 * Turns typed field values into lines of delimited text. A TLCampoList gathers field definitions,
 * TRegistro sorts them by position into its own fields, and TLayout holds the registers. Callers
 * look up a register by name, then a field in it, and GetLinha joins what Texto gives for each
 * field. A lookup that finds nothing throws ConvertError.
 */
#include "kdt/filetext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace kdt {

void TLCampoList::Add(std::string_view nome, int posicao, std::string_view tipo, int decimais,
                      std::string_view caractere, std::string_view formato, std::string_view padrao) {
    itens_.push_back(TLCampo{Trim(nome), posicao, UpperCase(Trim(tipo)), decimais, std::string(caractere),
                             std::string(formato), std::string(padrao)});
}

std::string TCampo::Texto() const {
    // The value held decides the format; tipo is not consulted. An unset field gives its default
    // verbatim.
    if (std::holds_alternative<std::monostate>(valor_)) return definicao_.padrao;
    if (const auto* t = std::get_if<std::string>(&valor_)) return *t;
    if (const auto* d = std::get_if<Data>(&valor_))
        return FormatDateTime(definicao_.formato.empty() ? "ddmmyyyy" : definicao_.formato, d->valor);
    const double v = std::get<double>(valor_);
    // A negative precision would make printf fall back to six digits.
    const int decimais = std::clamp(definicao_.decimais, 0, 10);
    double arredondado = RoundToKDT(v, -decimais);
    if (arredondado == 0) arredondado = 0;  // no "-0"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimais, arredondado);
    std::string texto = buffer;
    // With two decimals and no separator configured, 12.5 becomes "12.50" and then "12,50".
    const std::string separador = definicao_.caractere.empty() ? "," : definicao_.caractere.substr(0, 1);
    if (const auto ponto = texto.find('.'); ponto != std::string::npos) texto.replace(ponto, 1, separador);
    return texto;
}

TRegistro::TRegistro(std::string_view nome, std::string_view separador, const TLCampoList& campos)
    : nome_(Trim(nome)), separador_(separador) {
    std::vector<TLCampo> ordem = campos.Itens();
    // Stable, so fields sharing a position keep the order in which they were added.
    std::stable_sort(ordem.begin(), ordem.end(),
                     [](const TLCampo& a, const TLCampo& b) { return a.posicao < b.posicao; });
    for (auto& c : ordem) {
        for (const auto& existente : campos_)
            if (SameText(existente.Definicao().nome, c.nome))
                throw ConvertError("Field '" + c.nome + "' given twice in register " + nome_);
        campos_.emplace_back(std::move(c));
    }
}

TCampo& TRegistro::FieldByName(std::string_view nome) {
    for (auto& c : campos_)
        if (SameText(c.Definicao().nome, Trim(nome))) return c;
    throw ConvertError("Field '" + std::string(nome) + "' not found in register " + nome_);
}

std::string TRegistro::GetLinha() const {
    std::string linha;
    // The separator follows the last field too, and gaps between positions add nothing.
    for (const auto& c : campos_) linha += c.Texto() + separador_;
    return linha;
}

void TRegistro::Limpa() {
    for (auto& c : campos_) c.Clear();
}

// Repeated names are not refused here; RegistroByName returns the first match.
void TLayout::Add(TRegistro registro) { registros_.push_back(std::move(registro)); }

TRegistro& TLayout::RegistroByName(std::string_view nome) {
    for (auto& r : registros_)
        if (SameText(r.Nome(), Trim(nome))) return r;
    throw ConvertError("Register '" + std::string(nome) + "' not found in the layout");
}

}  // namespace kdt
