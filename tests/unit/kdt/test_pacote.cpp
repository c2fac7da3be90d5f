// Dates, numbers, lists, alignment and part codes of the utility package.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kdt/codigos.h"
#include "kdt/dates.h"
#include "kdt/strings.h"

namespace {

using kdt::EncodeDate;

// A month counts once the starting day is reached again, and the last day of a shorter month
// stands for a day it lacks: from 31 January, 28 February gives 1 in 2026 but 0 in 2024, where the
// 29th is needed. Backwards the same holds with a minus sign: 15 February to 15 January is -1, 14
// February to 15 January is still 0.
TEST(Pacote, DifMesCountsWholeMonths) {
    const struct {
        int a1, m1, d1, a2, m2, d2;
        int meses;
    } casos[] = {
        {2026, 1, 15, 2026, 2, 14, 0},    {2026, 1, 15, 2026, 2, 15, 1},   {2026, 1, 31, 2026, 2, 28, 1},
        {2024, 1, 31, 2024, 2, 28, 0},    {2024, 1, 31, 2024, 2, 29, 1},   {2026, 1, 30, 2026, 3, 29, 1},
        {2025, 12, 16, 2026, 12, 16, 12}, {2020, 3, 10, 2026, 12, 16, 81}, {2026, 12, 16, 2026, 12, 16, 0},
        {2026, 2, 15, 2026, 1, 15, -1},   {2026, 2, 14, 2026, 1, 15, 0},   {2026, 12, 16, 2025, 12, 16, -12},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(kdt::DifMes(EncodeDate(c.a1, c.m1, c.d1), EncodeDate(c.a2, c.m2, c.d2)), c.meses)
            << c.d1 << "/" << c.m1 << "/" << c.a1 << " -> " << c.d2 << "/" << c.m2 << "/" << c.a2;
    }
    // The time of day does not count.
    EXPECT_EQ(kdt::DifMes(EncodeDate(2026, 1, 15) + 0.9, EncodeDate(2026, 2, 15) + 0.1), 1);
}

TEST(Pacote, YearAndMonthTexts) {
    EXPECT_EQ(kdt::StrAno4(EncodeDate(2026, 12, 16) + 0.5), "2026");
    EXPECT_EQ(kdt::StrAno4(EncodeDate(999, 1, 1)), "0999");
    EXPECT_EQ(kdt::DataPAm(EncodeDate(2026, 12, 16)), "202612");
    EXPECT_EQ(kdt::DataPAm(EncodeDate(2004, 2, 29) + 0.99), "200402");
    // The text has no day, so the date is the first of the month. Text to date and back is
    // lossless; date to text and back loses the day.
    EXPECT_DOUBLE_EQ(kdt::AmPData("200402"), EncodeDate(2004, 2, 1));
    EXPECT_DOUBLE_EQ(kdt::AmPData("202612"), EncodeDate(2026, 12, 1));
    EXPECT_EQ(kdt::DataPAm(kdt::AmPData("199901")), "199901");
    // Refused for length (5 or 7 characters), month 13 or 00, a character that is no digit, or
    // year 0000.
    for (const char* ruim : {"", "20041", "2004021", "200413", "200400", "2004-2", "abcdef", "000001"})
        EXPECT_THROW(kdt::AmPData(ruim), kdt::ConvertError) << ruim;
}

// Dots are dropped as thousands marks and the comma is the decimal mark. A leading minus counts,
// but the hyphen inside a document number is dropped, so "123.456.789-09" gives 12345678909. Text
// without a number gives 0 and does not throw, unlike AmPData.
TEST(Pacote, StrToReal) {
    const struct {
        const char* texto;
        double valor;
    } casos[] = {
        {"1.234,56", 1234.56},
        {"10", 10},
        {"-2,5", -2.5},
        {"  7,25 ", 7.25},
        {"", 0},
        {"abc", 0},
        {"000.000.000-00", 0},
        {"123.456.789-09", 12345678909.0},
        {"R$ 1.000,00", 1000},
        {",5", 0.5},
        {"0", 0},
    };
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(kdt::StrToReal(c.texto), c.valor) << c.texto;
}

// Both separators may occur in one text, and one may be several characters long. Items are
// trimmed. A trailing separator adds no item ("1;2;" gives 2), but an empty place between two
// separators is kept ("1;;3" gives 3), so later items keep their position.
TEST(Pacote, StringToStringListSplitsAtEitherSeparator) {
    using L = std::vector<std::string>;
    const struct {
        const char* texto;
        const char* s1;
        const char* s2;
        L itens;
    } casos[] = {
        {"10;20;30", "<|>", ";", L{"10", "20", "30"}},
        {"1523<|>9BWZZZ377VT004251<|>12", "<|>", ";", L{"1523", "9BWZZZ377VT004251", "12"}},
        {"12.15.3", ".", ",", L{"12", "15", "3"}},
        {"12,15,3", ".", ",", L{"12", "15", "3"}},
        {"A#B, C ,D", "#", ",", L{"A", "B", "C", "D"}},
        {"1;2;", "<|>", ";", L{"1", "2"}},
        {"1;;3", "<|>", ";", L{"1", "", "3"}},
        {"7", "<|>", ";", L{"7"}},
        {"", "<|>", ";", L{}},
        {"   ", "<|>", ";", L{}},
    };
    for (const auto& c : casos) EXPECT_EQ(kdt::StringToStringList(c.texto, c.s1, c.s2), c.itens) << c.texto;
}

// Counts items, not separators: "1,2,3," is still 3 and blank text is 0.
TEST(Pacote, ContaQuantosSlecionados) {
    EXPECT_EQ(kdt::ContaQuantosSlecionados("1,2,3", ","), 3);
    EXPECT_EQ(kdt::ContaQuantosSlecionados("1,2,3,", ","), 3);
    EXPECT_EQ(kdt::ContaQuantosSlecionados("1", ","), 1);
    EXPECT_EQ(kdt::ContaQuantosSlecionados("", ","), 0);
    EXPECT_EQ(kdt::ContaQuantosSlecionados("  ", ","), 0);
    EXPECT_EQ(kdt::ContaQuantosSlecionados("'A';'B'", ";"), 2);
}

TEST(Pacote, AlignmentToAWidth) {
    EXPECT_EQ(kdt::AlinhaEsq("ABC", 6), "ABC   ");
    EXPECT_EQ(kdt::AlinhaEsq("ABCDEFGH", 6), "ABCDEF");
    EXPECT_EQ(kdt::AlinhaEsq("", 3), "   ");
    // 11 characters but 12 bytes in UTF-8: padding by bytes would add four blanks instead of five.
    EXPECT_EQ(kdt::AlinhaEsq("MÃO-DE-OBRA", 16), "MÃO-DE-OBRA     ");  // characters, not bytes
    EXPECT_EQ(kdt::AlinhaDir("42", 5), "   42");
    EXPECT_EQ(kdt::AlinhaDir("§", 20), std::string(19, ' ') + "§");
    // Text that is too long loses its end here too, so a right-aligned number loses its last
    // digits, not its first.
    EXPECT_EQ(kdt::AlinhaDir("123456", 4), "1234");
    EXPECT_EQ(kdt::AlinhaDir("ABC", 0), "");
}

// Works byte by byte, with upper-case hex: "ç" is two bytes in UTF-8 and becomes %C3%A7. "%" is
// itself encoded, so encoding a text twice changes it again. Where a blank becomes "+", a real "+"
// must become %2B, or the two could not be told apart.
TEST(Pacote, PercentEncodeKeepsLettersDigitsAndTheChosenMarks) {
    const struct {
        const char* texto;
        const char* manter;
        bool espacoMais;
        const char* codificado;
    } casos[] = {
        // URL path or query value: the unreserved marks stay.
        {"AZaz09-_.~", "-_.~", false, "AZaz09-_.~"},
        {"a b/c?d&e=f", "-_.~", false, "a%20b%2Fc%3Fd%26e%3Df"},
        {"ação", "-_.~", false, "a%C3%A7%C3%A3o"},
        {"100%*", "-_.~", false, "100%25%2A"},
        {"", "-_.~", false, ""},
        // Form fields: "*" stays, "~" does not, a blank is "+".
        {"client credentials*~", "-_.*", true, "client+credentials*%7E"},
        {"a+b", "-_.*", true, "a%2Bb"},
        // RFC 2231 file names: only ".", "-" and "_" stay.
        {"relatório final~.pdf", ".-_", false, "relat%C3%B3rio%20final%7E.pdf"},
    };
    for (const auto& c : casos) EXPECT_EQ(kdt::PercentEncode(c.texto, c.manter, c.espacoMais), c.codificado) << c.texto;
    EXPECT_EQ(kdt::PercentEncode("a b~"), "a%20b~");
    // The length 3 is given because a plain literal would end at the zero byte, which must come
    // out as %00.
    EXPECT_EQ(kdt::PercentEncode(std::string("a\0b", 3)), "a%00b");
}

// Punctuation and blanks go before the code is reversed, and the mask's own marks never reach the
// result. Ascii_Ebcdic also turns letters into capitals.
TEST(Pacote, InvertedPartCodes) {
    EXPECT_EQ(kdt::Inverte_Item("AB-123", "AA-999"), "321BA");
    EXPECT_EQ(kdt::Inverte_Item("7.08.123", "9.99.999;0;_"), "321807");
    EXPECT_EQ(kdt::Inverte_Item("12 34", ""), "4321");
    EXPECT_EQ(kdt::Ascii_Ebcdic("7.08.123-a"), "A321807");
    EXPECT_EQ(kdt::Ascii_Ebcdic("  "), "");
    // Reversed first, then cut to 40: the final X comes to the front and survives, followed by 39
    // of the 45 ones. Cutting first would lose it.
    EXPECT_EQ(kdt::Ascii_Ebcdic(std::string(45, '1') + "X"), "X" + std::string(39, '1'));
}

// With the flag set only FIAT counts; without it FIAT, CHRY, JEEP, CITR and PEUG do. Case and a
// trailing blank do not matter.
TEST(Pacote, StellantisFactoryBrands) {
    const struct {
        const char* marca;
        bool somenteFiat;
        bool resposta;
    } casos[] = {
        {"FIAT", true, true},  {"fiat ", true, true}, {"CHRY", true, false}, {"JEEP", true, false},
        {"PEUG", true, false}, {"CHRY", false, true}, {"JEEP", false, true}, {"CITR", false, true},
        {"PEUG", false, true}, {"FIAT", false, true}, {"VW", false, false},  {"FORD", true, false},
        {"", false, false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(kdt::GetMarcaFabricaStellantis(c.marca, c.somenteFiat), c.resposta) << c.marca << c.somenteFiat;
}

}  // namespace
