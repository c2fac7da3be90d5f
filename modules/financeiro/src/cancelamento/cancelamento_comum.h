// Small helpers of the cancellation routines: the key of the current posted
// title and the statements' error handling.
#pragma once

#include <string>

#include "dms/copia_memoria.h"
#include "dms/db/query.h"
#include "dms/db/value.h"
#include "kdt/strings.h"

namespace dms::cancelamento {

// The six key columns of a title, as markers of a where clause.
inline constexpr const char* kChaveTitulo =
    "EMPRESA = :Empresa and REVENDA = :Revenda and TITULO = :Titulo and DUPLICATA = :Duplicata and "
    "CLIENTE = :Cliente and TIPO = :Tipo";

// The key of the current title of the list: company and branch as given,
// the rest from the row.
inline db::Params ChaveTitulo(const CopiaMemoria& titulos, int empresa, int revenda) {
    return {{"Empresa", empresa},
            {"Revenda", revenda},
            {"Titulo", titulos.Campo("TITULO")},
            {"Duplicata", titulos.Campo("DUPLICATA")},
            {"Cliente", titulos.Campo("CLIENTE")},
            {"Tipo", titulos.Campo("TIPO")}};
}

// A column's trimmed text on the current row ("" when null, absent or at
// the end).
inline std::string Texto(const CopiaMemoria& c, const char* coluna) {
    return c.Tem(coluna) && !c.Eof() ? kdt::Trim(c.Campo(coluna).AsString()) : std::string();
}

// A column's number on the current row (0 when null, absent or at the end).
inline double Numero(const CopiaMemoria& c, const char* coluna) {
    return c.Tem(coluna) && !c.Eof() ? c.Campo(coluna).AsFloat() : 0.0;
}

// The first letter of a payment condition's type ('\0' when none).
inline char LetraPagamento(const CopiaMemoria& condicoes) {
    const std::string t = Texto(condicoes, "TIPO_PAGTO");
    return t.empty() ? '\0' : t[0];
}

}  // namespace dms::cancelamento
