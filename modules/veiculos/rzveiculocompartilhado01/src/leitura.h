// What the package's rules share: reading a row's columns, codes and dates
// given as text, money rounding and the texts of values.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace rzveiculocompartilhado01::leitura {

using dms::db::Row;

inline double Arredonda(double v) { return kdt::RoundHalfAwayTo(v, 2); }

inline std::string Texto(const Row& r, std::string_view coluna) {
    const auto* v = r.Find(coluna);
    return v && !v->IsNull() ? kdt::Trim(v->AsString()) : std::string();
}
inline double Numero(const Row& r, std::string_view coluna) {
    const auto* v = r.Find(coluna);
    return v && !v->IsNull() ? v->AsFloat() : 0.0;
}
inline int Inteiro(const Row& r, std::string_view coluna) {
    const auto* v = r.Find(coluna);
    return v && !v->IsNull() ? v->AsInteger() : 0;
}
inline double Data(const Row& r, std::string_view coluna) {
    const auto* v = r.Find(coluna);
    return v && !v->IsNull() ? std::floor(v->AsDateTime()) : 0.0;
}

// The vehicle V's entry invoice header C.
inline constexpr const char* kNotaEntrada =
    " from VEI_VEICULO V join FAT_MOVIMENTO_CAPA C on C.EMPRESA = V.EMPRESA_NFENTRADA and C.REVENDA = "
    "V.REVENDA_NFENTRADA and C.NUMERO_NOTA_FISCAL = V.NUMERO_NOTA_NFENTRADA and C.SERIE_NOTA_FISCAL = "
    "V.SERIE_NOTA_NFENTRADA and C.TIPO_TRANSACAO = V.TIPO_TRANSACAO_NFENTRADA and C.CONTADOR = V.CONTADOR_NFENTRADA "
    "where V.EMPRESA = :Empresa and V.VEICULO = :Veiculo";

// A vehicle or formula code given as text; -1 when it is none.
inline int Codigo(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 9) return -1;
    return std::stoi(t);
}

// A vehicle code given as text: the trimmed text ("N03801", "3801"); a code
// is never a number. Empty when none is given.
inline std::string CodigoVeiculo(const std::string& texto) { return kdt::Trim(texto); }

// A date of the server's format; 0 when the text is empty.
inline double DataDoTexto(const std::string& texto) {
    const std::string t = kdt::Trim(texto);
    return t.empty() ? 0.0 : std::floor(kdt::StrToDate(t));
}

// A value as the platform's texts carry it: two decimals after a comma.
inline std::string Valor(double v) { return kdt::SubstituiStr(fmt::format("{:.2f}", v), ".", ","); }

// The paint surcharge column of a paint type ("" for a type without one).
inline std::string ColunaPintura(const std::string& tipo, const char* sufixo = "") {
    if (tipo == "S" || tipo == "M" || tipo == "P" || tipo == "E") return "VAL_PINTURA_" + tipo + sufixo;
    return {};
}


}  // namespace rzveiculocompartilhado01::leitura
