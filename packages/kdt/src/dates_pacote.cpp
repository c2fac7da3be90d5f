// Month and year helpers of the utility package.
#include <cmath>
#include <cstdio>

#include "kdt/dates.h"
#include "kdt/strings.h"

namespace kdt {

namespace {

// Dropping the time first stops Split from rounding the last instants of a day into the next one.
void Partes(TDateTime d, int& ano, int& mes, int& dia) { DecodeDate(std::trunc(d), ano, mes, dia); }

bool UltimoDiaDoMes(TDateTime d) { return std::trunc(d) == UltimoDia(d); }

}  // namespace

int DifMes(TDateTime de, TDateTime ate) {
    // Swaps the dates so that the code below sees them in order, and negates the count.
    if (std::trunc(ate) < std::trunc(de)) return -DifMes(ate, de);
    int a1 = 0, m1 = 0, d1 = 0, a2 = 0, m2 = 0, d2 = 0;
    Partes(de, a1, m1, d1);
    Partes(ate, a2, m2, d2);
    int meses = (a2 - a1) * 12 + (m2 - m1);
    // An incomplete last month does not count, unless ate is the last day of its month: 31/01 to
    // 28/02/2023 is one month, 31/01 to 27/02 is none.
    if (d2 < d1 && !UltimoDiaDoMes(ate)) --meses;
    return meses;
}

std::string StrAno4(TDateTime d) {
    char s[8];
    // The remainder keeps the text at four digits, within the buffer.
    std::snprintf(s, sizeof s, "%04d", Ano(d) % 10000);
    return s;
}

std::string DataPAm(TDateTime d) {
    int a = 0, m = 0, dia = 0;
    Partes(d, a, m, dia);
    char s[12];
    std::snprintf(s, sizeof s, "%04d%02d", a % 10000, m);
    return s;
}

TDateTime AmPData(std::string_view yyyymm) {
    if (yyyymm.size() != 6 || !IsNumber(yyyymm))
        throw ConvertError("'" + std::string(yyyymm) + "' is not a valid year and month");
    const int ano = StrToInt(yyyymm.substr(0, 4));
    const int mes = StrToInt(yyyymm.substr(4, 2));
    if (ano < 1 || mes < 1 || mes > 12)
        throw ConvertError("'" + std::string(yyyymm) + "' is not a valid year and month");
    return EncodeDate(ano, mes, 1);
}

std::string TimeZoneLocal(TDateTime d) {
    const std::time_t instant = LocalInstant(d);
    std::tm local{};
    localtime_r(&instant, &local);
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const long magnitude = offset < 0 ? -offset : offset;
    char text[16];
    // The sign is written apart from the magnitude, so an offset of -210 minutes gives "-03:30".
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

int Dia(TDateTime d) {
    int a = 0, m = 0, dia = 0;
    Partes(d, a, m, dia);
    return dia;
}

TDateTime SomaMes(TDateTime d, int meses) {
    int a = 0, m = 0, dia = 0;
    Partes(d, a, m, dia);
    // Counts months from zero so that division carries the year: January 2024 plus 1 is 24289,
    // which gives year 2024 and month 2.
    const int total = a * 12 + (m - 1) + meses;
    const int ano = total / 12;
    const int mes = total % 12 + 1;
    const TDateTime primeiro = EncodeDate(ano, mes, 1);
    const int ultimo = Dia(UltimoDia(primeiro));
    // A day missing from the target month becomes its last day: 31/01/2024 plus one month is
    // 29/02/2024. The time of day is lost.
    return EncodeDate(ano, mes, dia < ultimo ? dia : ultimo);
}

std::string UltimoDia(std::string_view dataTexto) {
    return FormatDateTime("dd/mm/yyyy", UltimoDia(StrToDate(Trim(dataTexto))));
}

}  // namespace kdt
