/*
 * Checks dates kept as a double that counts days from 1899-12-30, with the time of day as the
 * fraction. Encoding and decoding are tested first, since the later tests build their inputs and
 * expected values with EncodeDate and EncodeDateTime. On them rest the checks of patterns, text
 * and ISO conversions, two-digit years, month bounds and weekdays. Invalid input must throw
 * ConvertError rather than give some nearby date.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kdt/dates.h"
#include "kdt/strings.h"

namespace {

TEST(Dates, DayCountsSince18991230) {
    const struct { int y, m, d; double serial; } cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {1899, 12, 29, -1}, {2000, 2, 29, 36585}, {2026, 12, 16, 46372},
        {1970, 1, 1, 25569}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(kdt::EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
        int y = 0, m = 0, d = 0;
        // The time is added away from zero, because before the epoch it counts by magnitude: -1.75
        // is still 29 December 1899, at 18:00. Adding 0.75 to -1 would give -0.25, which is
        // another day.
        kdt::DecodeDate(c.serial + (c.serial < 0 ? -0.75 : 0.75), y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.serial;
    }
    // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000 in the table
    // above.
    for (auto bad : {std::array{2025, 2, 29}, std::array{2026, 13, 1}, std::array{2026, 0, 1}, std::array{2026, 4, 31},
                     std::array{0, 1, 1}, std::array{1900, 2, 29}})
        EXPECT_THROW(kdt::EncodeDate(bad[0], bad[1], bad[2]), kdt::ConvertError);
}

TEST(Dates, TimeOfDayIsTheFraction) {
    const double t = kdt::EncodeDateTime(2026, 12, 16, 8, 1, 22, 345);
    int h = 0, n = 0, s = 0, ms = 0;
    kdt::DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 8 * 10000000 + 1 * 100000 + 22 * 1000 + 345);
    EXPECT_DOUBLE_EQ(kdt::EncodeTime(12, 0, 0, 0), 0.5);
    // Twenty minutes is 1/72 of a day.
    kdt::DecodeTime(kdt::EncodeTime(10, 0, 0, 0) - 1.0 / 72, h, n, s, ms);
    // 9:40 packed as 9 * 100 + 40. The subtraction is inexact, so a decoder that cut off instead
    // of rounding to the millisecond could answer 9:39.
    EXPECT_EQ(h * 100 + n, 940);
    // Milliseconds that round up to the next day carry into it.
    int y = 0, m = 0, d = 0;
    // The value is about 9 microseconds short of midnight on 16 December, which rounds to a full
    // day. Both decoders must carry alike, to the 17th and to 00:00:00.000; if just one did, date
    // and time together would be a day off.
    kdt::DecodeDate(46372.9999999999, y, m, d);
    kdt::DecodeTime(46372.9999999999, h, n, s, ms);
    EXPECT_EQ(d, 17);
    EXPECT_EQ(h + n + s + ms, 0);
    // Before the epoch the fraction's magnitude is the time.
    EXPECT_DOUBLE_EQ(kdt::EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    kdt::DecodeDate(-1.25, y, m, d);
    kdt::DecodeTime(-1.25, h, n, s, ms);
    // Day 29 and hour 6, packed as 29 * 100 + 6.
    EXPECT_EQ(d * 100 + h, 2906);
    EXPECT_THROW(kdt::EncodeTime(24, 0, 0, 0), kdt::ConvertError);
}

// mm is the month, except after an hour, where it means minutes: "mm/hh:mm" gives 03/07:08, with
// both readings in one pattern. Quoted text is copied without its quotes, so 'mm' stays mm.
// Letters count in either case.
TEST(Dates, FormatDateTimePatterns) {
    const double t = kdt::EncodeDateTime(2026, 3, 5, 7, 8, 9, 45);
    const struct { const char* pattern; const char* expected; } cases[] = {
        {"dd/mm/yyyy", "05/03/2026"},       {"d/m/yy", "5/3/26"},      {"hh:nn:ss", "07:08:09"},
        {"hh:mm", "07:08"},                 {"hh mm", "07 08"},        {"mm/hh:mm", "03/07:08"},
        {"yyyymmdd", "20260305"},           {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-05 07:08:09.045"},
        {"DD/MM/YYYY HH:NN", "05/03/2026 07:08"}, {"h:n:s", "7:8:9"}, {"\"dia\" dd 'mm'", "dia 05 mm"},
        {"dd/mm/yyyy hh:nn:ss", "05/03/2026 07:08:09"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(kdt::FormatDateTime(c.pattern, t), c.expected) << c.pattern;
}

TEST(Dates, TextConversions) {
    EXPECT_DOUBLE_EQ(kdt::StrToDate("16/12/2026"), kdt::EncodeDate(2026, 12, 16));
    EXPECT_DOUBLE_EQ(kdt::StrToDate(" 1/2/2026 "), kdt::EncodeDate(2026, 2, 1));
    // Nothing may be left over after the year, and the separator must be a slash. 29/02/27 fails
    // in whichever century it is placed, as neither 1927 nor 2027 is a leap year.
    for (const char* bad : {"", "31/02/2026", "2026-12-16", "16/12/", "16/12/20261", "16/12/2026x", "16-12-2026",
                            "aa/bb/cccc", "16/12/2026 10:00", "29/02/27"})
        EXPECT_THROW(kdt::StrToDate(bad), kdt::ConvertError) << bad;
    EXPECT_DOUBLE_EQ(kdt::StrToDateTime("16/12/2026 08:01:22"), kdt::EncodeDateTime(2026, 12, 16, 8, 1, 22, 0));
    EXPECT_DOUBLE_EQ(kdt::StrToDateTime("16/12/2026 08:01"), kdt::EncodeDateTime(2026, 12, 16, 8, 1, 0, 0));
    EXPECT_DOUBLE_EQ(kdt::StrToDateTime("16/12/2026"), kdt::EncodeDate(2026, 12, 16));
    EXPECT_THROW(kdt::StrToDateTime("16/12/2026 25:00"), kdt::ConvertError);
    EXPECT_THROW(kdt::StrToDateTime("31/01/"), kdt::ConvertError);

    const double t = kdt::EncodeDateTime(2026, 12, 16, 8, 1, 22, 5);
    EXPECT_EQ(kdt::DateTimeToIso(t), "2026-12-16T08:01:22.005");
    EXPECT_EQ(kdt::DateToIso(t), "2026-12-16");
    EXPECT_DOUBLE_EQ(kdt::IsoToDateTime("2026-12-16T08:01:22.005"), t);
    EXPECT_DOUBLE_EQ(kdt::IsoToDateTime("2026-12-16"), kdt::EncodeDate(2026, 12, 16));
    // The Z is accepted but shifts nothing: the hour stays 8.
    EXPECT_DOUBLE_EQ(kdt::IsoToDateTime("2026-12-16 08:01:22Z"), kdt::EncodeDateTime(2026, 12, 16, 8, 1, 22, 0));
    // Digits beyond the milliseconds are dropped, so .0051234 is 5 ms.
    EXPECT_DOUBLE_EQ(kdt::IsoToDateTime("2026-12-16T08:01:22.0051234"), t);
    for (const char* bad : {"", "2026-13-01", "16/12/2026", "2026-12-16T", "2026-12-16T08", "2026-12-16X08:00"})
        EXPECT_THROW(kdt::IsoToDateTime(bad), kdt::ConvertError) << bad;
}

// A year of one or two digits lies in the hundred years that begin 50 years
// before the current year; three or four digits are taken as written.
TEST(Dates, TwoDigitYearsFallInTheCenturyWindow) {
    // The window moves with the clock, so the expected years are computed instead of fixed. In
    // 2026 it runs from 1976 to 2075: "76" means 1976 and "75" means 2075.
    const int atual = kdt::Ano(kdt::Now());
    const int base = atual - 50;
    // The year of the window [base, base + 99] that ends in these two digits.
    auto naJanela = [&](int yy) {
        // Among a hundred consecutive years exactly one ends in a given pair of digits, so -1 is
        // not reached for 0 to 99.
        for (int y = base; y < base + 100; ++y)
            if (y % 100 == yy) return y;
        return -1;
    };
    // The zero is put back because 2007 % 100 is 7, and the text wanted is "07".
    auto doisDigitos = [](int ano) {
        const int yy = ano % 100;
        return std::string(yy < 10 ? "0" : "") + std::to_string(yy);
    };
    const struct {
        std::string ano;
        int esperado;
    } casos[] = {
        {doisDigitos(atual), atual},
        {doisDigitos(base), base},            // the first year of the window
        {doisDigitos(base - 1), base + 99},   // the year before it: the window's last
        {doisDigitos(atual + 1), atual + 1},
        {"7", naJanela(7)},
        {"07", naJanela(7)},
        {"99", naJanela(99)},
        {"0", naJanela(0)},
        {"202", 202},
        {"1925", 1925},
    };
    for (const auto& c : casos) {
        const std::string data = "31/01/" + c.ano;
        EXPECT_DOUBLE_EQ(kdt::StrToDate(data), kdt::EncodeDate(c.esperado, 1, 31)) << data;
        EXPECT_DOUBLE_EQ(kdt::StrToDateTime(data + " 10:30"), kdt::EncodeDateTime(c.esperado, 1, 31, 10, 30, 0, 0))
            << data;
    }
    if (atual >= 2025 && atual < 2075) {
        EXPECT_DOUBLE_EQ(kdt::StrToDateTime("31/01/25"), kdt::EncodeDate(2025, 1, 31));
        EXPECT_DOUBLE_EQ(kdt::StrToDate("1/2/99"), kdt::EncodeDate(1999, 2, 1));
    }
}

TEST(Dates, MonthBoundsAndParts) {
    const struct { int y, m, d, last; } cases[] = {
        {2026, 1, 15, 31}, {2024, 2, 10, 29}, {2025, 2, 28, 28}, {1900, 2, 1, 28}, {2000, 2, 1, 29}, {2026, 4, 30, 30},
        {2026, 12, 31, 31},
    };
    for (const auto& c : cases) {
        // The added 0.6 is an afternoon time, which the month bounds must drop and which must not
        // push the last day into the next month.
        const double d = kdt::EncodeDate(c.y, c.m, c.d) + 0.6;
        EXPECT_DOUBLE_EQ(kdt::PrimeiroDia(d), kdt::EncodeDate(c.y, c.m, 1));
        EXPECT_DOUBLE_EQ(kdt::UltimoDia(d), kdt::EncodeDate(c.y, c.m, c.last));
        EXPECT_EQ(kdt::Ano(d), c.y);
        EXPECT_EQ(kdt::Mes(d), c.m);
    }
}

TEST(Dates, Weekdays) {
    // 2026-12-13 is a Sunday.
    const char* names[] = {"Domingo", "Segunda-feira", "Terça-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira",
                           "Sábado"};
    for (int i = 0; i < 7; ++i) {
        // At 0.9 of a day, rounding instead of cutting off would give the next weekday.
        const double d = kdt::EncodeDate(2026, 12, 13 + i) + 0.9;
        EXPECT_EQ(kdt::DiaSemana(d), i + 1);
        EXPECT_EQ(kdt::DayOfWeek(d), i + 1);
        EXPECT_EQ(kdt::DiaSemana(d, 1), names[i]);
    }
    EXPECT_EQ(kdt::DiaSemana(0.0), 7);   // 1899-12-30 was a Saturday
    // A negative serial must still wrap into 1 to 7; the C++ remainder of a negative number is not
    // positive, so it needs correcting.
    EXPECT_EQ(kdt::DiaSemana(-1.0), 6);
}

// AmPMesAno takes exactly six digits, year then month, and refuses months 00 and 13. DmaPAmd fills
// day and month to two digits, so 1/2/2026 becomes 20260201.
TEST(Dates, PackageTexts) {
    EXPECT_EQ(kdt::AmPMesAno("202612"), "12/2026");
    EXPECT_EQ(kdt::AmPMesAno("200001"), "01/2000");
    for (const char* bad : {"", "2026", "202613", "202600", "2026121", "abcdef"})
        EXPECT_THROW(kdt::AmPMesAno(bad), kdt::ConvertError) << bad;
    EXPECT_EQ(kdt::DmaPAmd("16/12/2026"), "20261216");
    EXPECT_EQ(kdt::DmaPAmd("1/2/2026"), "20260201");
    EXPECT_THROW(kdt::DmaPAmd("30/02/2026"), kdt::ConvertError);
}

TEST(Dates, NowIsToday) {
    const double now = kdt::Now();
    EXPECT_DOUBLE_EQ(kdt::Date(), std::trunc(now));
    // The two calls read the clock at different moments, so they are held to the range of a day's
    // fraction and not to a value.
    EXPECT_GE(kdt::Time(), 0.0);
    EXPECT_LT(kdt::Time(), 1.0);
    EXPECT_GT(now, kdt::EncodeDate(2024, 1, 1));
}

}  // namespace
