/*
 * Formats a date-time with milliseconds and appends its local time-zone offset.
 */
#include "data_hora_iso8601.h"

namespace dms::oficina {

std::string DataHoraISO8601(kdt::TDateTime dataHora) {
    return kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", dataHora) + kdt::TimeZoneLocal(dataHora);
}

}  // namespace dms::oficina
