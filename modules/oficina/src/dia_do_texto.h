// The day a processing date given as text names: the closing and the
// reopening of an order take "22/12/2026" and "22/12/2026 08:00:00" alike.
#pragma once

#include <cmath>
#include <string>

#include "kdt/dates.h"

namespace dms::oficina {

// The date part of a date or date-time text; throws kdt's conversion error
// when the text is neither.
inline kdt::TDateTime DiaDoTexto(const std::string& texto) { return std::floor(kdt::StrToDateTime(texto)); }

}  // namespace dms::oficina
