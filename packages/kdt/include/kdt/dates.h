// Dates as the platform keeps them: a double counting days since 1899-12-30,
// the fraction is the time of day. Before 1899-12-30 the whole part is the
// day (counted toward zero) and the fraction's magnitude is the time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kdt {

using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day);                // throws ConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec);  // throws ConvertError
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
void DecodeDate(TDateTime d, int& year, int& month, int& day);
void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec);
TDateTime Now();             // local time
TDateTime Date();            // today without time
TDateTime Time();            // the time of day now
int DayOfWeek(TDateTime d);  // 1 = Sunday .. 7 = Saturday
// The instant of a local date and time, by the zone's own rule for that day.
std::time_t LocalInstant(TDateTime d);

// Pattern letters (any case): yyyy year, yy two-digit year, mm/m month
// (minutes when they follow an hour specifier with only separators or
// literals between, as in "hh:mm"), dd/d day, hh/h hour, nn/n minutes,
// ss/s seconds, zzz milliseconds. Text in single or double quotes is copied
// without the quotes; every other character (such as "/", ":", "-", " ")
// is copied as it is.
std::string FormatDateTime(std::string_view pattern, TDateTime d);
// "dd/mm/yyyy" (day and month may have one digit) and "dd/mm/yyyy hh:nn[:ss[.zzz]]",
// blanks around allowed; throw ConvertError when invalid. A year of one or
// two digits ("31/01/25") falls in the hundred years that begin 50 years
// before the current one (in 2026: 1976 to 2075).
TDateTime StrToDate(std::string_view s);
TDateTime StrToDateTime(std::string_view s);
// ISO 8601 forms of the wire: "2026-12-16T08:01:22.000" and "2026-12-16".
std::string DateTimeToIso(TDateTime d);
std::string DateToIso(TDateTime d);
// Accepts both forms, "T" or a blank before the time, optional seconds,
// fraction and a final "Z"; throws ConvertError.
TDateTime IsoToDateTime(std::string_view s);

// Package operations.
TDateTime PrimeiroDia(TDateTime d);  // first day of the month (no time)
TDateTime UltimoDia(TDateTime d);    // last day of the month (no time)
int Ano(TDateTime d);
int Mes(TDateTime d);
int DiaSemana(TDateTime d);  // 1 = Sunday .. 7 = Saturday
// The Portuguese weekday name: "Domingo", "Segunda-feira", "Terça-feira",
// "Quarta-feira", "Quinta-feira", "Sexta-feira", "Sábado". The server only
// uses form 1; every form answers the name.
std::string DiaSemana(TDateTime d, int form);
// The local zone's offset from UTC in force at a local date and time:
// "-03:00", "+00:00".
std::string TimeZoneLocal(TDateTime d);
// Year-month text "yyyymm" -> month-year text "mm/yyyy" ("202612" -> "12/2026");
// throws ConvertError when the text is not a valid year and month.
std::string AmPMesAno(std::string_view yyyymm);
// Date text "dd/mm/yyyy" -> sortable text "yyyymmdd" ("16/12/2026" -> "20261216");
// throws ConvertError when the text is not a valid date.
std::string DmaPAmd(std::string_view ddmmyyyy);

}  // namespace kdt

namespace kdt {

// Whole months from `de` to `ate` (negative when `ate` is earlier; times
// ignored). A month counts once its day is reached, or once `ate` is the last
// day of its month: 15/01 -> 14/02 is 0, 15/01 -> 15/02 is 1, 31/01 -> 28/02
// is 1.
int DifMes(TDateTime de, TDateTime ate);
// The year of a date as four digits ("2026").
std::string StrAno4(TDateTime d);
// The year-month text "yyyymm" of a date ("202612").
std::string DataPAm(TDateTime d);
// The first day of the month of a year-month text "yyyymm"; throws
// ConvertError when the text is not six digits of a valid year and month.
TDateTime AmPData(std::string_view yyyymm);
// The day of the month of a date (1 to 31).
int Dia(TDateTime d);
// The date `meses` months later (earlier when negative), the time dropped; a
// day the target month lacks becomes its last day (31/01/2026 + 1 is
// 28/02/2026).
TDateTime SomaMes(TDateTime d, int meses);
// The last day of the month of a date text "dd/mm/yyyy", as the same text
// ("10/02/2024" -> "29/02/2024"); throws ConvertError when the text is not a
// date.
std::string UltimoDia(std::string_view dataTexto);

}  // namespace kdt
