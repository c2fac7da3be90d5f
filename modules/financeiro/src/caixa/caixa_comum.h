// Small helpers shared by the cash, consumed-title, vehicle-payment and
// payable routines of the finance integration.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dms/copia_memoria.h"
#include "dms/db/value.h"
#include "dms/transport/callback.h"
#include "kdt/rounding.h"
#include "kdt/strings.h"

namespace dms::db {
class Connection;
}

namespace dms::caixa {

// Two decimals, halves away from zero.
inline double Arredonda2(double v) { return kdt::RoundToKDT(v, -2); }

// Sends "mtError#$#" and the text through the client callback (when there
// is one); a client that went away does not stop the step.
inline void EnviaErro(transport::Callback* cb, const std::string& texto) {
    if (!cb) return;
    try {
        cb->Execute(nlohmann::json("mtError#$#" + texto));
    } catch (const transport::CallbackError&) {
    }
}

// The text of a column of the copy's current row ("" when null or absent).
inline std::string TextoDe(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Eof() ? c.Campo(coluna).AsString() : std::string();
}
// The number of a column of the copy's current row (0 when null or absent).
inline double ValorDe(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Eof() ? c.Campo(coluna).AsFloat() : 0.0;
}
// The value of a column as it stands (null when absent).
inline db::Value CampoDe(const CopiaMemoria& c, std::string_view coluna) {
    return c.Tem(coluna) && !c.Eof() ? c.Campo(coluna) : db::Value();
}
// A column holding a non-blank value.
inline bool Preenchido(const CopiaMemoria& c, std::string_view coluna) {
    return !c.Nulo(coluna) && !kdt::Trim(c.Campo(coluna).AsString()).empty();
}
// A numeric column above 0.
inline bool Positivo(const CopiaMemoria& c, std::string_view coluna) {
    return !c.Nulo(coluna) && c.Campo(coluna).AsFloat() > 0;
}
// The first character of a column's text ('\0' when empty).
inline char Letra(const CopiaMemoria& c, std::string_view coluna) {
    std::string t = TextoDe(c, coluna);
    return t.empty() ? '\0' : t[0];
}

// The whole-day part of a TDateTime.
inline double SoData(double d) { return std::floor(d); }

// An origin as ValidaOrigem answers it: "null" (or empty) stands for none.
inline db::Value OrigemValor(const std::string& origem) {
    std::string t = kdt::Trim(origem);
    if (t.empty() || kdt::UpperCase(t) == "NULL") return db::Value();
    return db::Value::String(t);
}

// Whether a payable ("CP") of the company and branch with that title number
// and duplicate (text, as written) exists; of that customer only when one is
// given.
bool ExistePagar(db::Connection& conexao, int empresa, int revenda, const db::Value& titulo,
                 const std::string& duplicata, const db::Value* cliente);

}  // namespace dms::caixa
