#include "data_hora_iso8601.h"

#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

namespace dms::oficina {

std::string TimeZoneLocal(kdt::TDateTime dataHora) {
    int ano = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0, ms = 0;
    kdt::DecodeDate(dataHora, ano, mes, dia);
    kdt::DecodeTime(dataHora, hora, minuto, segundo, ms);
    std::tm t{};
    t.tm_year = ano - 1900;
    t.tm_mon = mes - 1;
    t.tm_mday = dia;
    t.tm_hour = hora;
    t.tm_min = minuto;
    t.tm_sec = segundo;
    t.tm_isdst = -1;  // the zone's own rule for that day
    std::mktime(&t);
    const long deslocamento = t.tm_gmtoff / 60;  // minutes east of UTC
    const long absoluto = std::labs(deslocamento);
    return fmt::format("{}{:02}:{:02}", deslocamento < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
}

std::string DataHoraISO8601(kdt::TDateTime dataHora) {
    return kdt::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", dataHora) + TimeZoneLocal(dataHora);
}

}  // namespace dms::oficina
