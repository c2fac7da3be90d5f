/*
 * Pins down the kdt text helpers: slicing and searching, case, conversion between text and numbers
 * or booleans, field splitting, padding and cleaning. Most tests walk a table of inputs and stream
 * the input into the failure message, so a new edge case is usually one more row. Positions start
 * at one and lengths count characters rather than bytes, which the accented rows verify. Numbers
 * are read and written with a decimal comma and points between thousands.
 */
#include <gtest/gtest.h>

#include "kdt/strings.h"

namespace {

TEST(Primitives, CopyIsOneBasedAndNeverFails) {
    // A start below one is moved to one without shortening the count: index 0 or -3 with count 2
    // still gives "ab". A count past the end is cut to what is left.
    const struct { const char* s; long index, count; const char* expected; } cases[] = {
        {"abcdef", 2, 3, "bcd"}, {"abcdef", 5, 10, "ef"}, {"abcdef", 7, 1, ""}, {"abcdef", 100, 2, ""},
        {"abcdef", 0, 2, "ab"},  {"abcdef", -3, 2, "ab"}, {"abcdef", 2, 0, ""},  {"abcdef", 2, -1, ""},
        {"", 1, 1, ""},          {"ação", 2, 2, "çã"},    {"ação", 4, 1, "o"},   {"São Paulo", 1, 3, "São"},
    };
    for (const auto& c : cases) EXPECT_EQ(kdt::Copy(c.s, c.index, c.count), c.expected) << c.s << " " << c.index;
}

TEST(Primitives, LengthAndPosCountCharacters) {
    EXPECT_EQ(kdt::Length(""), 0u);
    EXPECT_EQ(kdt::Length("ação"), 4u);
    // The literal is split because a hex escape takes in as many hex digits as follow, and 'a' is
    // one of them.
    EXPECT_EQ(kdt::Length("\xFF" "a"), 2u);  // an invalid byte counts as one character
    // An empty search text gives 0, the same answer as not found, and a repeated text gives its
    // first position.
    const struct { const char* sub; const char* s; long expected; } cases[] = {
        {"c", "abc", 3}, {"x", "abc", 0}, {"", "abc", 0}, {"ab", "abab", 1}, {"o", "ação", 4}, {"abcd", "abc", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(kdt::Pos(c.sub, c.s), c.expected) << c.sub << " in " << c.s;
}

TEST(Primitives, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(kdt::Trim(" \t\r\n abc \x01\x1F "), "abc");
    EXPECT_EQ(kdt::Trim("a b"), "a b");
    EXPECT_EQ(kdt::Trim(" \t "), "");
    EXPECT_EQ(kdt::TrimLeft("  a  "), "a  ");
    EXPECT_EQ(kdt::TrimRight("  a \n"), "  a");
    EXPECT_EQ(kdt::Trim(" ação\r\n"), "ação");
}

TEST(Primitives, CaseFolding) {
    EXPECT_EQ(kdt::UpperCase("ação abc"), "AçãO ABC");  // ASCII only
    EXPECT_EQ(kdt::AnsiUpperCase("ação"), "AÇÃO");
    // The last letter is a special case: capital Ÿ lies outside the Latin-1 range, so the fixed
    // distance of 32 between the other pairs does not reach it.
    EXPECT_EQ(kdt::AnsiUpperCase("éèêëíóôõúüñ àÿ"), "ÉÈÊËÍÓÔÕÚÜÑ ÀŸ");
    EXPECT_EQ(kdt::AnsiLowerCase("AÇÃO ÉÑ"), "ação éñ");
    EXPECT_EQ(kdt::LowerCase("AÇÃO"), "aÇÃo");
    // The division sign sits among the small accented letters, and the same distance of 32 would
    // turn it into a multiplication sign.
    EXPECT_EQ(kdt::AnsiUpperCase("x÷y \xFF"), "X÷Y \xFF");  // division sign and invalid bytes untouched
}

TEST(StrToInt, AcceptsWholeNumbersOnly) {
    // Blanks are accepted in front but not behind, and hexadecimal may start with $ or 0x, with a
    // sign before it: -$10 is -16. The lowest int is written as a subtraction because 2147483648
    // does not fit an int.
    const struct { const char* s; int v; } good[] = {
        {"0", 0}, {"123", 123}, {"-45", -45}, {"+7", 7}, {"  12", 12}, {"$FF", 255}, {"$ff", 255},
        {"0x10", 16}, {"-$10", -16}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"007", 7},
    };
    for (const auto& c : good) {
        EXPECT_EQ(kdt::StrToInt(c.s), c.v) << c.s;
        // An empty optional differs from any value, so this also proves that a result is present.
        EXPECT_EQ(kdt::TryStrToInt(c.s), c.v) << c.s;
    }
    const char* bad[] = {"", " ", "abc", "12a", "1.5", "1,5", "12 ", "- 1", "+", "$", "2147483648", "1e3", "--1"};
    // The three forms must refuse the same texts, each in its own way: an exception, the caller's
    // default or an empty optional.
    for (const char* s : bad) {
        EXPECT_THROW(kdt::StrToInt(s), kdt::ConvertError) << '"' << s << '"';
        EXPECT_EQ(kdt::StrToIntDef(s, -9), -9) << s;
        EXPECT_FALSE(kdt::TryStrToInt(s).has_value()) << s;
    }
    // The loop above has already proved that "12 " throws, so this block is about the message,
    // which quotes the input with its trailing blank.
    try {
        kdt::StrToInt("12 ");
    } catch (const kdt::ConvertError& e) {
        EXPECT_STREQ(e.what(), "'12 ' is not a valid integer value");
    }
    EXPECT_EQ(kdt::StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_THROW(kdt::StrToInt64("9223372036854775808"), kdt::ConvertError);
    EXPECT_EQ(kdt::IntToStr(-42), "-42");
}

TEST(StrToFloat, BrazilianSeparators) {
    // A point may only part groups of three digits before the comma: "1.234,50" reads as 1234.5,
    // while "1.5" and "12.34" are refused rather than taken as decimals. One side of the comma may
    // be empty, but not both.
    const struct { const char* s; double v; } good[] = {
        {"1,5", 1.5}, {"-1,5", -1.5}, {"1234,50", 1234.5}, {"1.234,50", 1234.5}, {"1.234.567", 1234567},
        {" 12 ", 12}, {"0,001", 0.001}, {",5", 0.5}, {"5,", 5}, {"1,5E3", 1500}, {"1E-2", 0.01},
    };
    for (const auto& c : good) EXPECT_DOUBLE_EQ(kdt::StrToFloat(c.s), c.v) << c.s;
    const char* bad[] = {"", "abc", "1.5", "1,2,3", "12.34", "1.2345,0", ".5", "1,5x", "1E", "1 000", ","};
    for (const char* s : bad) {
        EXPECT_THROW(kdt::StrToFloat(s), kdt::ConvertError) << s;
        EXPECT_DOUBLE_EQ(kdt::StrToFloatDef(s, -1), -1) << s;
    }
}

TEST(FloatText, FloatToStrAndFormatFloat) {
    EXPECT_EQ(kdt::FloatToStr(1.5), "1,5");
    EXPECT_EQ(kdt::FloatToStr(100), "100");
    // The sum is 0.30000000000000004 in binary, so the text must be limited to fewer digits than
    // the double holds.
    EXPECT_EQ(kdt::FloatToStr(0.1 + 0.2), "0,3");
    EXPECT_EQ(kdt::FloatToStr(-2.25), "-2,25");
    EXPECT_EQ(kdt::FloatToStr(1e20), "1E20");
    // In the pattern the point marks decimals and the comma grouping, and the output swaps them. 0
    // forces a digit and # leaves it out when it is not needed. Sections after ";" serve negative
    // and zero values, and a negative section brings its own sign: -3 gives "(3,00)". Rounding
    // comes before grouping and sign, so 999.999 becomes "1.000,00" and -0.001 loses its minus.
    const struct { const char* pattern; double v; const char* expected; } cases[] = {
        {"0.00", 1234.5, "1234,50"},       {"#,##0.00", 1234.5, "1.234,50"}, {"#,##0.00", 1234567.891, "1.234.567,89"},
        {"#,##0.00", -1234.5, "-1.234,50"}, {"0.00", 2.675, "2,68"},          {"0.00", 1.005, "1,01"},
        {"0.00", -0.001, "0,00"},           {"0", 2.5, "3"},                  {"000", 7, "007"},
        {"#.##", 0.5, ",5"},                {"0.##", 1.5, "1,5"},             {"0.##", 2, "2"},
        {"#,##0.00", 999.999, "1.000,00"}, {"\"R$ \"#,##0.00", 10, "R$ 10,00"}, {"0.00;(0.00)", -3, "(3,00)"},
        {"0.00;-0.00;\"zero\"", 0, "zero"},  {"0.00", 0, "0,00"},
    };
    for (const auto& c : cases) EXPECT_EQ(kdt::FormatFloat(c.pattern, c.v), c.expected) << c.pattern << " " << c.v;
    // The text it writes reads back.
    EXPECT_DOUBLE_EQ(kdt::StrToFloat(kdt::FormatFloat("#,##0.00", 98765.43)), 98765.43);
}

TEST(BoolText, BoolToStrAndStrToBool) {
    // True is written as -1 by default, which StrToBool below reads back as true.
    EXPECT_EQ(kdt::BoolToStr(true), "-1");
    EXPECT_EQ(kdt::BoolToStr(false), "0");
    EXPECT_EQ(kdt::BoolToStr(true, true), "True");
    EXPECT_EQ(kdt::BoolToStr(false, true), "False");
    for (const char* s : {"S", "s", "SIM", "Sim", "T", "true", "TRUE", " True ", "V", "Y", "yes", "1", "-1", "2"})
        EXPECT_TRUE(kdt::StrToBool(s)) << s;
    for (const char* s : {"", "N", "NAO", "F", "false", "0", "abc", "x1"}) EXPECT_FALSE(kdt::StrToBool(s)) << s;
}

TEST(SeparaCampos, NthFieldOrEmpty) {
    // Fields count from one, and a missing field looks the same as an empty one: 3 and 5 of
    // "a;b;;d" both give "". The separator is matched as a whole text, and blanks around a field
    // stay.
    const struct { const char* text; int n; const char* sep; const char* expected; } cases[] = {
        {"/SLEEP=500", 1, "=", "/SLEEP"}, {"/SLEEP=500", 2, "=", "500"}, {"/SLEEP=500", 3, "=", ""},
        {"a;b;;d", 3, ";", ""},           {"a;b;;d", 4, ";", "d"},        {"a;b;;d", 5, ";", ""},
        {"a;b;", 3, ";", ""},             {"a;b", 0, ";", ""},            {"a;b", -1, ";", ""},
        {"abc", 1, ";", "abc"},           {"abc", 2, ";", ""},            {"", 1, ";", ""},
        {"1 - 2 - 3", 2, " - ", "2"},     {" x ; y ", 2, ";", " y "},     {"a::b", 2, "::", "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kdt::SeparaCampos(c.text, c.n, c.sep), c.expected) << c.text << " #" << c.n;
}

TEST(Filling, CompletaFormataVerificaTamanho) {
    // "E" fills on the left and "D" on the right, up to a width counted in characters.
    EXPECT_EQ(kdt::CompletaString("12", 4, "E"), "  12");
    EXPECT_EQ(kdt::CompletaString("12", 4, "D"), "12  ");
    EXPECT_EQ(kdt::CompletaString("12", 4, "E", '0'), "0012");
    EXPECT_EQ(kdt::CompletaString("12345", 4, "E"), "12345");  // longer stays whole
    EXPECT_EQ(kdt::CompletaString("ção", 5, "D", '.'), "ção..");
    EXPECT_EQ(kdt::FormataString("123", 8, '0', true), "00000123");
    // With the last argument true both the filling and the cutting happen on the left: 17 digits
    // at width 14 lose the leading 123. Without it both happen on the right.
    EXPECT_EQ(kdt::FormataString("12345678901234567", 14, '0', true), "45678901234567");
    EXPECT_EQ(kdt::FormataString("abc", 5), "abc  ");
    EXPECT_EQ(kdt::FormataString("abcdef", 3), "abc");
    EXPECT_EQ(kdt::FormataString("ação", 3), "açã");
    // "N" treats the text as a number, with zeros in front and the last digits kept. "A" treats it
    // as text, with blanks behind and the first characters kept.
    EXPECT_EQ(kdt::VerificaTamanho("123450", 18, "N"), "000000000000123450");
    EXPECT_EQ(kdt::VerificaTamanho("1234567890123456", 14, "N"), "34567890123456");
    EXPECT_EQ(kdt::VerificaTamanho("ABC", 6, "A"), "ABC   ");
    EXPECT_EQ(kdt::VerificaTamanho("ABCDEFG", 6, "A"), "ABCDEF");
    EXPECT_EQ(kdt::VerificaTamanho("", 3, "N"), "000");
}

TEST(Cleaning, LimpaStringReplacesAccentsAndMarks) {
    // The ç is left as it is, while the ã next to it loses its accent.
    EXPECT_EQ(kdt::LimpaString("Manutenção Elétrica"), "Manutençao Eletrica");
    EXPECT_EQ(kdt::LimpaString("D'Ávila"), "D Avila");
    EXPECT_EQ(kdt::LimpaString("ÁÀÂÃÄ ÉÈÊË ÍÌÎÏ ÓÒÔÕÖ ÚÙÛÜ Ñ"), "AAAAA EEEE IIII OOOOO UUUU N");
    EXPECT_EQ(kdt::LimpaString("áàâãä éèêë íìîï óòôõö úùûü ñ"), "aaaaa eeee iiii ooooo uuuu n");
    EXPECT_EQ(kdt::LimpaString("´`'^~¨"), "      ");
    EXPECT_EQ(kdt::LimpaString("Ç ç 123 #@"), "Ç ç 123 #@");
    // Each accent, quote or mark is replaced by one character and never dropped, so column
    // positions in a fixed layout survive the cleaning.
    const std::string mixed = "Joã'o ^Ü";
    EXPECT_EQ(kdt::Length(kdt::LimpaString(mixed)), kdt::Length(mixed));
}

TEST(Cleaning, SubstituiRetiraFiltro) {
    EXPECT_EQ(kdt::SubstituiStr("a,b,,c", ",", ";"), "a;b;;c");
    // The search goes on behind each replacement: the first two letters become b and the last a
    // has no partner left.
    EXPECT_EQ(kdt::SubstituiStr("aaa", "aa", "b"), "ba");
    EXPECT_EQ(kdt::SubstituiStr("abc", "", "x"), "abc");
    EXPECT_EQ(kdt::SubstituiStr("abc", "b", ""), "ac");
    EXPECT_EQ(kdt::RetiraEspacosExtras("  SELECT  *\r\n\tFROM   T  "), "SELECT * FROM T");
    EXPECT_EQ(kdt::RetiraEspacosExtras(""), "");
    // One comma at the end is removed, together with blanks after it and before it, so "a ,  "
    // becomes "a". A second one stays: "1,," gives "1,".
    const struct { const char* in; const char* out; } lists[] = {
        {"1,2,3,", "1,2,3"}, {"1, 2, ", "1, 2"}, {"1,2,3", "1,2,3"}, {",", ""}, {"", ""}, {"1,,", "1,"}, {"a ,  ", "a"},
    };
    for (const auto& c : lists) EXPECT_EQ(kdt::FiltroVirgula(c.in), c.out) << c.in;
}

TEST(Checks, IsNumber) {
    for (const char* s : {"0", "123", "0001"}) EXPECT_TRUE(kdt::IsNumber(s)) << s;
    // The last entry is a digit of another script, which shows that just the ASCII digits count.
    for (const char* s : {"", " 1", "1 ", "-1", "1,5", "1.5", "12a", "١"}) EXPECT_FALSE(kdt::IsNumber(s)) << s;
}

}  // namespace
