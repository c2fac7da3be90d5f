/*
 * Converts between calendar fields, text and TDateTime, a double holding days since 1899-12-30
 * with the time of day as the fraction. Encoding goes through DaysFromCivil and FromDays; decoding
 * goes through Split, which separates day and milliseconds, and then CivilFromDays. The text
 * parsers share small readers that advance one index and return false on a mismatch, and the
 * public functions turn that into a ConvertError. Before day zero the fraction still counts
 * forward in time, so code that joins a date and a time must look at the sign of the date.
 */
#include "kdt/dates.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "kdt/strings.h"

namespace kdt {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, which puts the leap day at the
    // end of the counted year: 2024-02-29 is handled in year 2023.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to get the floor;
    // yoe then stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are numbered from March = 0 to February = 11. The -3 becomes a huge unsigned value,
    // but the addition wraps back to the right month.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // The same floor division as in DaysFromCivil, here over days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March-based year: m must already be set, since January and February belong to the
    // next calendar year.
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Day zero of TDateTime on the 1970 scale, -25569; it is added when decoding and subtracted when
// encoding.
const std::int64_t kEpoch = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : days[m - 1];
}

// DaysInMonth indexes its table with m - 1, so the month range has to be tested before the day.
bool ValidDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m); }

// Whole day (toward zero, as the platform counts) and the milliseconds of the
// time of day, rounded to the millisecond.
void Split(TDateTime dt, std::int64_t& day, std::int64_t& ms) {
    // Truncating keeps the fraction's meaning for negative values: -1.25 gives day -1 and 0.25 of
    // a day, that is 1899-12-29 06:00.
    const double whole = std::trunc(dt);
    day = static_cast<std::int64_t>(whole);
    ms = std::llround(std::fabs(dt - whole) * kMsPerDay);
    // A fraction within half a millisecond of a full day rounds up to 24:00. The carry moves the
    // day away from zero and keeps ms below kMsPerDay, so DecodeTime never yields hour 24.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += dt < 0 ? -1 : 1;
    }
}

TDateTime FromDays(std::int64_t civilDays) { return static_cast<double>(civilDays - kEpoch); }

// v in decimal, zero-padded to width digits (a minus sign counts in the width).
std::string Pad(int v, int width) {
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = end;
    const bool negative = v < 0;
    // Negating in unsigned arithmetic also handles the smallest int, whose positive value does not
    // fit in an int.
    unsigned u = negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    const int digits = static_cast<int>(end - p) + (negative ? 1 : 0);
    // Stops one place short of the buffer's start to leave room for the sign. Pad(-5, 3) counts
    // two characters, adds one zero and returns "-05".
    for (int n = digits; n < width && p > buf + 1; ++n) *--p = '0';
    if (negative) *--p = '-';
    return std::string(p, end);
}

// Reads 1..maxDigits digits at s[i]; false when there are none.
bool ReadNumber(std::string_view s, std::size_t& i, int maxDigits, int& out, int minDigits = 1) {
    int n = 0;
    out = 0;
    // Stops at maxDigits even when more digits follow; the surplus stays at s[i], where the
    // caller's next separator or end check rejects it. The index stays advanced when the result is
    // false.
    while (i < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[i]))) {
        out = out * 10 + (s[i] - '0');
        ++i;
        ++n;
    }
    return n >= minDigits;
}

// Moves the index only on a match, so it can also probe for an optional part.
bool Expect(std::string_view s, std::size_t& i, char c) {
    if (i < s.size() && s[i] == c) {
        ++i;
        return true;
    }
    return false;
}

// "h:n[:s[.z]]" from s[i]; the fraction may have any number of digits.
bool ReadTime(std::string_view s, std::size_t& i, TDateTime& t) {
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!ReadNumber(s, i, 2, h) || !Expect(s, i, ':') || !ReadNumber(s, i, 2, n)) return false;
    if (Expect(s, i, ':')) {
        if (!ReadNumber(s, i, 2, sec)) return false;
        if (Expect(s, i, '.')) {
            int digits = 0;
            while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
                // Digits past the third are consumed but dropped, not rounded: ".1239" gives 123.
                if (digits < 3) ms = ms * 10 + (s[i] - '0');
                ++digits;
                ++i;
            }
            if (digits == 0) return false;
            // Scales a short fraction to milliseconds: ".5" gives 500, not 5.
            for (int k = digits; k < 3; ++k) ms *= 10;
        }
    }
    // Checked here so that a bad time returns false and the caller reports the whole text, instead
    // of EncodeTime throwing its own message.
    if (h > 23 || n > 59 || sec > 59) return false;
    t = EncodeTime(h, n, sec, ms);
    return true;
}

// A year written with one or two digits lies in the hundred years that begin
// 50 years before the current year (the platform's century window).
constexpr int kTwoDigitYearCenturyWindow = 50;

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

int WindowedYear(int year) {
    // With a current year of 2024 the base is 1974: 80 becomes 1980, while 30 becomes 1930, falls
    // below the base and moves to 2030.
    const int base = CurrentYear() - kTwoDigitYearCenturyWindow;
    year += base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

// "d/m/yyyy" from s[i]; a year of one or two digits is put in the century
// window, one of three or four digits is taken as written.
bool ReadDate(std::string_view s, std::size_t& i, TDateTime& d) {
    int day = 0, month = 0, year = 0;
    if (!ReadNumber(s, i, 2, day) || !Expect(s, i, '/') || !ReadNumber(s, i, 2, month) || !Expect(s, i, '/'))
        return false;
    const std::size_t inicio = i;
    if (!ReadNumber(s, i, 4, year)) return false;
    // Counts the digits typed, not the value: "24" goes through the window, but "0024" stays year
    // 24.
    if (i - inicio <= 2) year = WindowedYear(year);
    if (!ValidDate(year, month, day)) return false;
    d = EncodeDate(year, month, day);
    return true;
}

// Drops control characters as well as spaces. The result is a view into the caller's text, not a
// copy.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

[[noreturn]] void Invalid(std::string_view s, const char* what) {
    throw ConvertError("'" + std::string(s) + "' is not a valid " + what);
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
    if (!ValidDate(year, month, day))
        throw ConvertError("Invalid argument to date encode: " + std::to_string(year) + "-" +
                           std::to_string(month) + "-" + std::to_string(day));
    return FromDays(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw ConvertError("Invalid argument to time encode: " + std::to_string(hour) + ":" +
                           std::to_string(minute) + ":" + std::to_string(second) + "." + std::to_string(msec));
    // The largest total, 86399999, fits in an int, and the result is always below 1, so adding a
    // time cannot change the day.
    return static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMsPerDay;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, minute, second, msec);
    // Before day zero the time is subtracted so that Split can read it back: 1899-12-29 06:00 is
    // -1 - 0.25 = -1.25.
    return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime d, int& year, int& month, int& day) {
    std::int64_t whole = 0, ms = 0;
    Split(d, whole, ms);
    CivilFromDays(whole + kEpoch, year, month, day);
}

void DecodeTime(TDateTime d, int& hour, int& minute, int& second, int& msec) {
    std::int64_t whole = 0, ms = 0;
    Split(d, whole, ms);
    msec = static_cast<int>(ms % 1000);
    second = static_cast<int>(ms / 1000 % 60);
    minute = static_cast<int>(ms / 60000 % 60);
    hour = static_cast<int>(ms / 3600000);
}

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The local date and time of a second are worked out once per thread:
    // the conversion takes the C library's time-zone lock, and the server
    // stamps every call with the time.
    thread_local time_t second = -1;
    thread_local TDateTime day = 0;
    thread_local int hour = 0, minute = 0, sec = 0;
    // Within the same second only the milliseconds are new. The key is stored after the cached
    // fields, and its initial -1 makes a thread's first call do the conversion.
    if (ts.tv_sec != second) {
        tm local{};
        localtime_r(&ts.tv_sec, &local);
        day = FromDays(DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                     static_cast<unsigned>(local.tm_mday)));
        hour = local.tm_hour;
        minute = local.tm_min;
        // EncodeTime throws on second 60, so a leap second is reported as 59.
        sec = local.tm_sec > 59 ? 59 : local.tm_sec;  // leap second
        second = ts.tv_sec;
    }
    return day + EncodeTime(hour, minute, sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
    // Takes a single reading, so the day removed belongs to the same instant as the time even
    // around midnight.
    const TDateTime n = Now();
    return n - std::trunc(n);
}

int DayOfWeek(TDateTime d) {
    // The result runs from 1 for Sunday to 7 for Saturday. The second modulo keeps dates before
    // day zero in range: day -10 gives -4, then 3, and returns 4, a Wednesday.
    std::int64_t whole = 0, ms = 0;
    Split(d, whole, ms);
    // 1899-12-30 was a Saturday.
    const std::int64_t r = ((whole + 6) % 7 + 7) % 7;  // 0 = Sunday
    return static_cast<int>(r) + 1;
}

std::string FormatDateTime(std::string_view pattern, TDateTime d) {
    int y = 0, mo = 0, da = 0, h = 0, mi = 0, s = 0, ms = 0;
    DecodeDate(d, y, mo, da);
    DecodeTime(d, h, mi, s, ms);
    std::string out;
    // Makes "m" mean minutes when the previous field was an hour, as in "hh:mm"; elsewhere it is
    // the month.
    bool afterHour = false;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = pattern.find(c, i + 1);
            // A quote that is never closed copies the rest of the pattern literally.
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
            out += pattern.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lc != 'y' && lc != 'm' && lc != 'd' && lc != 'h' && lc != 'n' && lc != 's' && lc != 'z') {
            out += c;
            ++i;
            continue;
        }
        std::size_t n = 0;
        while (i + n < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + n])) == lc) ++n;
        i += n;
        const int w = n >= 2 ? 2 : 1;
        switch (lc) {
            // One or two letters give the last two digits of the year, three or more give four
            // digits.
            case 'y': out += n <= 2 ? Pad(y % 100, 2) : Pad(y, 4); break;
            case 'm': out += afterHour ? Pad(mi, w) : Pad(mo, w); break;
            case 'd': out += Pad(da, w); break;
            case 'h': out += Pad(h, w); break;
            case 'n': out += Pad(mi, w); break;
            case 's': out += Pad(s, w); break;
            // Fewer than three letters print the milliseconds without padding, so 7 ms is "7" and
            // not "007".
            case 'z': out += Pad(ms, n >= 3 ? 3 : 1); break;
        }
        // Reached only after a field; literals and quoted text skip it by continue, so the colon
        // in "hh:mm" does not clear the flag.
        afterHour = lc == 'h';
    }
    return out;
}

TDateTime StrToDate(std::string_view s) {
    const std::string_view t = Trimmed(s);
    std::size_t i = 0;
    TDateTime d = 0;
    // The whole trimmed text must be consumed; a time or any other text after the date is an
    // error.
    if (!ReadDate(t, i, d) || i != t.size()) Invalid(s, "date");
    return d;
}

TDateTime StrToDateTime(std::string_view s) {
    const std::string_view t = Trimmed(s);
    std::size_t i = 0;
    TDateTime d = 0, tm = 0;
    if (!ReadDate(t, i, d)) Invalid(s, "date and time");
    // The time is optional, and a date alone means midnight. When present, it must be separated by
    // at least one space.
    if (i < t.size()) {
        if (!Expect(t, i, ' ')) Invalid(s, "date and time");
        while (i < t.size() && t[i] == ' ') ++i;
        if (!ReadTime(t, i, tm) || i != t.size()) Invalid(s, "date and time");
    }
    return d >= 0 ? d + tm : d - tm;
}

std::string DateTimeToIso(TDateTime d) { return FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", d); }

std::string DateToIso(TDateTime d) { return FormatDateTime("yyyy-mm-dd", d); }

TDateTime IsoToDateTime(std::string_view s) {
    const std::string_view t = Trimmed(s);
    std::size_t i = 0;
    int y = 0, m = 0, d = 0;
    // Minimum and maximum widths are equal, so "2024-1-5" is refused and only the zero-padded form
    // passes.
    if (!ReadNumber(t, i, 4, y, 4) || !Expect(t, i, '-') || !ReadNumber(t, i, 2, m, 2) || !Expect(t, i, '-') ||
        !ReadNumber(t, i, 2, d, 2) || !ValidDate(y, m, d))
        Invalid(s, "ISO 8601 date");
    TDateTime day = EncodeDate(y, m, d), tm = 0;
    if (i < t.size()) {
        if (t[i] != 'T' && t[i] != ' ') Invalid(s, "ISO 8601 date");
        ++i;
        if (!ReadTime(t, i, tm)) Invalid(s, "ISO 8601 date");
        // The result is ignored because the "Z" is optional. It causes no time-zone conversion:
        // the clock time is kept as written.
        Expect(t, i, 'Z');
        if (i != t.size()) Invalid(s, "ISO 8601 date");
    }
    return day >= 0 ? day + tm : day - tm;
}

TDateTime PrimeiroDia(TDateTime d) {
    int y = 0, m = 0, da = 0;
    DecodeDate(d, y, m, da);
    return EncodeDate(y, m, 1);
}

TDateTime UltimoDia(TDateTime d) {
    int y = 0, m = 0, da = 0;
    DecodeDate(d, y, m, da);
    return EncodeDate(y, m, DaysInMonth(y, m));
}

int Ano(TDateTime d) {
    int y = 0, m = 0, da = 0;
    DecodeDate(d, y, m, da);
    return y;
}

int Mes(TDateTime d) {
    int y = 0, m = 0, da = 0;
    DecodeDate(d, y, m, da);
    return m;
}

int DiaSemana(TDateTime d) { return DayOfWeek(d); }

std::string DiaSemana(TDateTime d, int /*form*/) {
    static const char* const names[] = {"Domingo",     "Segunda-feira", "Terça-feira", "Quarta-feira",
                                        "Quinta-feira", "Sexta-feira",  "Sábado"};
    // DayOfWeek counts from 1, the table from 0.
    return names[DayOfWeek(d) - 1];
}

std::string AmPMesAno(std::string_view yyyymm) {
    const std::string_view t = Trimmed(yyyymm);
    std::size_t i = 0;
    int y = 0, m = 0;
    // The month takes exactly two digits and nothing may follow: "202403" becomes "03/2024", while
    // "20243" throws.
    if (!ReadNumber(t, i, 4, y, 4) || !ReadNumber(t, i, 2, m, 2) || i != t.size() || y < 1 || m < 1 || m > 12)
        Invalid(yyyymm, "year and month");
    return Pad(m, 2) + "/" + Pad(y, 4);
}

// Parsing through StrToDate validates the date and also accepts years of one or two digits.
std::string DmaPAmd(std::string_view ddmmyyyy) { return FormatDateTime("yyyymmdd", StrToDate(ddmmyyyy)); }

std::time_t LocalInstant(TDateTime d) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(d, year, month, day);
    DecodeTime(d, hour, minute, second, msec);
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Lets mktime decide whether daylight saving applies on that date. Milliseconds are dropped,
    // and mktime's -1 for an unrepresentable time is passed on.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace kdt
