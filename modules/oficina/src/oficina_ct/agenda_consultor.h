// What the advisor's desk operations share: date texts in the session's
// format, codes the client sends as text, and the parameters of a statement
// the utility package built.
#pragma once

#include <string>

#include "dms/db/query.h"
#include "kdt/sql_montagem.h"

namespace dms::oficina_ct {

// A date and time as text in the session's format ("dd/mm/yyyy hh:nn:ss";
// the date alone at midnight).
std::string DataHoraTexto(double d);
// A whole-number code the client sent as text; a text that is not one raises
// a DbError naming what it should be.
int Inteiro(const std::string& texto, const char* oQue);
// Adds the statement's values to the parameters.
void AdicionaParametros(db::Params& p, const kdt::ComandoSQL& comando);

}  // namespace dms::oficina_ct
