// Small helpers shared by the order, pending-part and counter routines of
// the parts module, and the services of other modules they reach only when
// the session has them.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dms/db/connection.h"
#include "dms/db/query.h"

namespace dms {
class TdmFuncoesGeraisServer;
namespace transport {
class Callback;
}
}  // namespace dms

namespace dms::pendencias {

// a equals b within the tolerance.
inline bool Igual(double a, double b, double tol) { return std::fabs(a - b) < tol; }
// a above b by more than the tolerance.
inline bool Maior(double a, double b, double tol) { return a - b >= tol; }
// Two decimals, halves away from zero.
inline double Arred2(double v) { return std::round(v * 100.0 + (v >= 0 ? 1e-9 : -1e-9)) / 100.0; }

// The parameters that the statement names (":Name"); the others are left
// out, so that one set of values serves several statements.
db::Params SoUsados(std::string_view sql, const db::Params& params);
inline db::QueryResult Consulta(db::Connection& c, std::string_view sql, const db::Params& params = {}) {
    return c.Query(sql, SoUsados(sql, params));
}
inline std::int64_t Executa(db::Connection& c, std::string_view sql, const db::Params& params = {}) {
    return c.Execute(sql, SoUsados(sql, params));
}

// One line in the server log (routine, text); nothing when the process has
// no server interface (tests of a bare module).
void LinhaLog(const std::string& rotina, const std::string& texto);

}  // namespace dms::pendencias
