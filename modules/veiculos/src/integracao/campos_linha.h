// A column of a row that may be missing (no row, no such column, or null),
// read as the vehicle invoice integration reads it.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "dms/db/query.h"
#include "kdt/strings.h"

namespace dms::integracao {

// The column's value as it stands; null without the row or the column.
inline db::Value Valor(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value* v = r ? r->Find(coluna) : nullptr;
    return v ? *v : db::Value();
}
// Text; padrao when missing or null.
inline std::string Texto(const std::optional<db::Row>& r, const char* coluna, const char* padrao = "") {
    const db::Value v = Valor(r, coluna);
    return v.IsNull() ? std::string(padrao) : v.AsString();
}
inline int Inteiro(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value v = Valor(r, coluna);
    return v.IsNull() ? 0 : v.AsInteger();
}
inline long long Grande(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value v = Valor(r, coluna);
    return v.IsNull() ? 0 : v.AsInt64();
}
inline double Numero(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value v = Valor(r, coluna);
    return v.IsNull() ? 0 : v.AsFloat();
}
// A vehicle code ("N03801", "3801"): the column's text without surrounding
// blanks; a code is text and is never read as a number.
inline std::string CodigoVeiculo(const std::optional<db::Row>& r, const char* coluna = "VEICULO") {
    return kdt::Trim(Texto(r, coluna));
}
// A vehicle code given as text, bound as text; null when blank.
inline db::Value CodigoVeiculo(const std::string& codigo) {
    const std::string c = kdt::Trim(codigo);
    return c.empty() ? db::Value() : db::Value::String(c);
}
// A date column as a bound date value: null stays null.
inline db::Value DataValor(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value v = Valor(r, coluna);
    return v.IsNull() ? db::Value() : db::Value::Date(v.AsDateTime());
}
// A date column as a day (no time); nothing when null.
inline std::optional<double> Dia(const std::optional<db::Row>& r, const char* coluna) {
    const db::Value v = Valor(r, coluna);
    if (v.IsNull()) return std::nullopt;
    return std::floor(v.AsDateTime());
}

}  // namespace dms::integracao
