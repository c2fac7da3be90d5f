// Comma-separated lists of the report's filters turned into IN conditions
// whose every value is a bound parameter.
#pragma once

#include <string>

#include "dms/db/query.h"

namespace dms::consultagerencial {

// " and <coluna> in (:<nome>1, :<nome>2, ...)" with each value of the list
// bound (whole numbers as integers, other values as text); "" for an empty
// list.
std::string CondicaoLista(const std::string& coluna, const std::string& lista, const std::string& nome,
                          db::Params& params);

}  // namespace dms::consultagerencial
