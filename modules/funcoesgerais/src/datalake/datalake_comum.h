// Value forms shared by the data-lake records.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "dms/db/value.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::funcoesgerais::datalake {

using Registro = nlohmann::ordered_json;

// The fiscal classification as the records send it.
inline std::string Ncm(const std::string& posicaoFiscal) {
    const std::string p = kdt::Trim(posicaoFiscal);
    if (p.empty() || p == "99") return "00000000";
    if (p.size() >= 8) return p.substr(0, 8);
    return p.substr(0, 2);
}

// A GTIN worth sending.
inline bool GtinValido(const std::string& gtin) {
    return !gtin.empty() && kdt::UpperCase(gtin).find("SEM GTIN") == std::string::npos;
}

// Digits filled with zeros on the left to n characters.
inline std::string Zeros(const std::string& texto, std::size_t n) { return kdt::FormataString(texto, n, '0', true); }

// A whole number held in a text or number column, as digits ("" for null).
inline std::string Digitos(const db::Value& v) {
    if (v.IsNull()) return {};
    if (v.Kind() == db::ValueKind::String) return kdt::Trim(v.AsString());
    return std::to_string(v.AsInt64());
}

// "yyyy-mm-dd".
inline std::string DataIso(double d) { return kdt::FormatDateTime("yyyy-mm-dd", d); }

// A local date and time in UTC, "yyyy-mm-ddThh:nn:ssZ".
inline std::string DataHoraUtcZ(double local) {
    const std::time_t instante = kdt::LocalInstant(local);
    std::tm u{};
    gmtime_r(&instante, &u);
    char texto[96];
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02dT%02d:%02d:%02dZ", u.tm_year + 1900, u.tm_mon + 1, u.tm_mday,
                  u.tm_hour, u.tm_min, u.tm_sec);
    return texto;
}

// A JSON number with a fixed count of decimals.
inline std::string Numero(double v, int casas) {
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.*f", casas, v);
    return texto;
}

// A JSON string.
inline std::string Texto(const std::string& s) { return nlohmann::json(s).dump(); }

}  // namespace dms::funcoesgerais::datalake
