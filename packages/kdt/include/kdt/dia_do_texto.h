// The day a date given as text names: "22/12/2026" and "22/12/2026 08:00:00"
// alike (processing, closing and reopening dates come either way).
#pragma once

#include <cmath>
#include <string>

#include "kdt/dates.h"

namespace kdt {

// The date part of a date or date-time text; throws the conversion error of
// StrToDateTime when the text is neither.
inline TDateTime DiaDoTexto(const std::string& texto) { return std::floor(StrToDateTime(texto)); }

}  // namespace kdt
