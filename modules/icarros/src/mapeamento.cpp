/*
 * Converts single JSON values to and from the texts, numbers and dates of the messages. Bad input
 * ends in an exception that names the member.
 */
#include "dms/icarros/mapeamento.h"

#include <cmath>
#include <stdexcept>

#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::icarros::detalhe {

void TipoInvalido(const std::string& chave, const char* esperado) {
    throw std::runtime_error("Valor inválido no membro \"" + chave + "\": esperado " + esperado + ".");
}

void ForaDaFaixa(const std::string& chave, const std::string& valor) {
    throw std::runtime_error("Valor fora da faixa no membro \"" + chave + "\": " + valor + ".");
}

std::string TextoDeNumero(const Json& j) {
    if (j.is_number_integer()) return j.dump();
    const double d = j.get<double>();
    // Whole doubles print without a fraction: 42.0 gives "42", while 2.5 falls through to dump.
    // The 1e15 bound keeps the cast exact.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return j.dump();
}

// Accepts only text that is a number from end to end: "12abc" uses 2 of 5 characters and is
// refused, as are empty and infinite values.
double NumeroDeTexto(const std::string& chave, const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    std::size_t usados = 0;
    double d = 0;
    try {
        d = std::stod(t, &usados);
    } catch (const std::exception&) {
        usados = 0;
    }
    if (t.empty() || usados != t.size() || !std::isfinite(d)) TipoInvalido(chave, "número");
    return d;
}

Json EscreveData(const TData& d) { return kdt::DateTimeToIso(d.dias); }

TData LeData(const std::string& chave, const Json& j) {
    // A bare number is taken as a day count.
    if (j.is_number()) return TData{j.get<double>()};
    if (!j.is_string()) TipoInvalido(chave, "data");
    try {
        return TData{kdt::IsoToDateTime(j.get<std::string>())};
    } catch (const std::exception&) {
        TipoInvalido(chave, "data");
    }
}

}  // namespace dms::icarros::detalhe
