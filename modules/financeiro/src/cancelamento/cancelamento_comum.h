// Small helpers of the cancellation routines: the key of the current posted
// title and the statements' error handling.
#pragma once

#include <exception>
#include <string>

#include "../titulos/titulos_comum.h"
#include "dms/copia_memoria.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "dms/db/value.h"
#include "dms/integracao_financeira_server.h"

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

// The first letter of a payment condition's type ('\0' when none).
inline char LetraPagamento(const CopiaMemoria& condicoes) {
    const std::string t = titulos::Txt(condicoes, "TIPO_PAGTO");
    return t.empty() ? '\0' : t[0];
}

// A failed statement of the routine: the step is flagged and the failure
// logged with the statement and the user's message.
inline void Falha(TdmIntegracaoFinanceiraServer& m, const std::string& rotina, const std::exception& e,
                  const std::string& sql, const std::string& mensagem) {
    m.Erro = true;
    m.RegistraErro(rotina + ": " + e.what(), "udmIntegracaoFinanceiraServer", e.what(), sql, mensagem);
}

// Runs a statement of the routine; a failure is handled as Falha says and
// the routine goes on.
inline void Executa(TdmIntegracaoFinanceiraServer& m, const std::string& rotina, const std::string& sql,
                    const db::Params& params, const std::string& mensagem) {
    try {
        m.Db().Execute(sql, params);
    } catch (const std::exception& e) {
        Falha(m, rotina, e, sql, mensagem);
    }
}

}  // namespace dms::cancelamento
