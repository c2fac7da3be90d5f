// Small helpers shared by the contact routines of the CRM module.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dms/db/query.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace dms::cac {

// A numeric column read as a whole number whatever its declared kind (a
// null, an empty or non-numeric text is 0).
inline std::int64_t Numero(const db::Value& v) {
    if (v.IsNull()) return 0;
    try {
        return v.AsInt64();
    } catch (...) {
        return static_cast<std::int64_t>(kdt::StrToReal(v.AsString()));
    }
}

// The codes of a comma list of users ("3, 7,12"); items that are not whole
// numbers are left out.
inline std::vector<int> ListaUsuarios(const std::string& lista, const std::string& separador1 = ",",
                                      const std::string& separador2 = "") {
    std::vector<int> usuarios;
    for (const std::string& item : kdt::StringToStringList(lista, separador1, separador2)) {
        const std::string t = kdt::Trim(item);
        if (t.empty()) continue;
        const int codigo = kdt::StrToIntDef(t, -1);
        if (codigo >= 0 && kdt::IntToStr(codigo) == t) usuarios.push_back(codigo);
    }
    return usuarios;
}

// The date `meses` months before d (the day kept, or the month's last day).
inline kdt::TDateTime MesesAntes(kdt::TDateTime d, int meses) {
    int ano = 0, mes = 0, dia = 0;
    kdt::DecodeDate(d, ano, mes, dia);
    int total = ano * 12 + (mes - 1) - meses;
    ano = total / 12;
    mes = total % 12 + 1;
    const kdt::TDateTime primeiro = kdt::EncodeDate(ano, mes, 1);
    int ultimoDia = 0, a2 = 0, m2 = 0;
    kdt::DecodeDate(kdt::UltimoDia(primeiro), a2, m2, ultimoDia);
    const double fracao = d - std::floor(d);
    return kdt::EncodeDate(ano, mes, std::min(dia, ultimoDia)) + fracao;
}

// The number as the text a VARCHAR column keeps, or null when below 1.
inline db::Value TextoOuNulo(std::int64_t n) { return n < 1 ? db::Value() : db::Value::String(std::to_string(n)); }

}  // namespace dms::cac
