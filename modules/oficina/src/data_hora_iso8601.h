// Date-times as the outside interfaces of the workshop take them.
#pragma once

#include <string>

#include "kdt/dates.h"

namespace dms::oficina {

// "yyyy-mm-ddThh:mm:ss.zzz" followed by the local time-zone offset
// ("2026-12-16T08:01:22.000-03:00").
std::string DataHoraISO8601(kdt::TDateTime dataHora);

}  // namespace dms::oficina
