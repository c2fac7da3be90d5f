// A column of a row that may be missing (no row, no such column, or null),
// read as the vehicle invoice integration reads it.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "dms/db/query.h"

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
