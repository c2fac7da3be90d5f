// How the module reads the texts and numbers its callers send, and the
// statements' pieces that more than one operation uses.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/value.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::ativo {

// A whole number sent as text ("7"); another text raises.
inline long long Inteiro(const std::string& texto) { return kdt::StrToInt64(kdt::Trim(texto)); }

// An asset number or aggregate sent as a Double, without decimals.
inline long long Numero(double valor) { return std::llround(valor); }

// A date sent as text in the session's format ("dd/mm/yyyy", time optional);
// another text raises.
inline double Data(const std::string& texto) { return std::floor(kdt::StrToDateTime(kdt::Trim(texto))); }

inline db::Value DataSql(double data) { return db::Value::Date(data); }

// An amount rounded to cents, as the module writes it.
inline double Centavos(double valor) { return std::round(valor * 100.0) / 100.0; }

// The filter of one asset row; the statement names :Empresa, :Revenda, :Bem
// and :Agregado.
inline constexpr const char* kFiltroBem =
    "EMPRESA = :Empresa and REVENDA = :Revenda and BEM = :Bem and AGREGADO = :Agregado";

// Runs a write with those of the values that it names (":Name"): the
// operations that write several tables keep one set of values.
inline std::int64_t Executa(db::Connection& conexao, const std::string& sql, const db::Params& valores) {
    db::Params usados;
    const std::string texto = kdt::UpperCase(sql);
    for (const db::NamedParam& v : valores) {
        const std::string marca = ":" + kdt::UpperCase(v.name);
        for (std::size_t at = texto.find(marca); at != std::string::npos; at = texto.find(marca, at + 1)) {
            const std::size_t fim = at + marca.size();
            if (fim < texto.size() && (std::isalnum(static_cast<unsigned char>(texto[fim])) || texto[fim] == '_'))
                continue;
            usados.Add(v.name, v.value);
            break;
        }
    }
    return conexao.Execute(sql, usados);
}

}  // namespace dms::ativo
