// Text helpers of the utility package, with the platform's string rules:
// 1-based positions, lengths counted in characters (UTF-8 code points; a byte
// that is not part of a valid UTF-8 sequence counts as one character).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace kdt {

// Raised by the conversions below when a text is not what they expect.
struct ConvertError : std::exception {
    explicit ConvertError(std::string m) : message(std::move(m)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// --- platform primitives -------------------------------------------------
std::size_t Length(std::string_view s);  // characters
// count characters from position index (1-based). An index below 1 counts as
// 1; past the end, or a count below 1, gives a shorter or empty text.
std::string Copy(std::string_view s, long index, long count);
// Character position (1-based) of the first sub in s; 0 when absent or sub is empty.
long Pos(std::string_view sub, std::string_view s);
// Trim removes blanks and control characters (every byte up to 0x20) at both ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);      // ASCII letters only
std::string LowerCase(std::string_view s);      // ASCII letters only
std::string AnsiUpperCase(std::string_view s);  // also accented Latin letters ("ação" -> "AÇÃO")
// Equal but for ASCII letter case.
bool SameText(std::string_view a, std::string_view b);
std::string AnsiLowerCase(std::string_view s);

// Whole numbers. StrToInt throws ConvertError ("'x' is not a valid integer
// value") on anything that is not a whole number: "", letters, a decimal
// point, trailing blanks, a value out of range. Leading blanks, a sign and
// hexadecimal with "$" or "0x" ("$FF", "-0x10") are accepted.
int StrToInt(std::string_view s);
int StrToIntDef(std::string_view s, int def);
std::int64_t StrToInt64(std::string_view s);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def);
std::optional<int> TryStrToInt(std::string_view s);
std::string IntToStr(std::int64_t v);

// Decimal numbers with the Brazilian settings: "," decimal, "." thousands.
// StrToFloat accepts blanks around the number, a sign, digits with thousand
// dots in groups of three ("1.234,5"), one decimal comma and an exponent
// ("1,5E3"); anything else throws ConvertError ("'x' is not a valid floating
// point value").
double StrToFloat(std::string_view s);
double StrToFloatDef(std::string_view s, double def);
// Shortest text with up to 15 significant digits and a decimal comma
// ("1,5", "100", "1E20").
std::string FloatToStr(double v);
// Format patterns: "0" digit, "#" optional digit, "." decimal comma place,
// "," thousands dots anywhere before the decimal place, text in quotes kept,
// up to three sections "positive;negative;zero". Rounds half away from zero
// at the pattern's decimals: FormatFloat("0.00", 1234.5) == "1234,50",
// FormatFloat("#,##0.00", 1234.5) == "1.234,50".
std::string FormatFloat(std::string_view pattern, double v);

std::string BoolToStr(bool b, bool useBoolStrs = false);  // "True"/"False" or "-1"/"0"

// --- package operations ---------------------------------------------------
// The n-th field (from 1) of text split at separator; empty when n is below 1
// or past the last field. Fields are not trimmed.
std::string SeparaCampos(std::string_view text, int n, std::string_view separator);
// True for "S", "SIM", "T", "TRUE", "V", "VERDADEIRO", "Y", "YES" (any case,
// trimmed) and for a whole number other than 0 ("1", "-1"); false otherwise.
bool StrToBool(std::string_view text);
// Fills text with fill up to size characters: side "E" fills on the left
// (esquerda), anything else on the right. A longer text is kept whole.
std::string CompletaString(std::string_view text, std::size_t size, std::string_view side = "D", char fill = ' ');
// Fills and cuts text to exactly size characters. aLeft fills on the left and
// then a longer text loses its first characters (numbers keep their low
// digits); otherwise it is filled on the right and loses its last characters.
// FormataString("123", 8, '0', true) == "00000123".
std::string FormataString(std::string_view text, std::size_t size, char ch = ' ', bool aLeft = false);
// Replaces the accented vowels (and ñ) by their plain letter and the marks
// ´ ` ' ^ ~ ¨ by a blank; every other character stays ("Manutenção Elétrica"
// -> "Manutençao Eletrica"). Never changes the length.
std::string LimpaString(std::string_view text);
// Replaces every occurrence of what by with (what empty: text unchanged).
std::string SubstituiStr(std::string_view text, std::string_view what, std::string_view with);
// Fits text to exactly size characters for fixed-width records: kind "N"
// (numeric) fills with zeros on the left and keeps the last size characters;
// any other kind ("A") fills with blanks on the right and keeps the first.
std::string VerificaTamanho(std::string_view text, std::size_t size, std::string_view kind);
// True when text is not empty and holds only the digits 0-9.
bool IsNumber(std::string_view text);
// Folds every run of blanks, tabs and line breaks into one blank and trims.
std::string RetiraEspacosExtras(std::string_view text);
// A comma list without its trailing separator: trailing blanks, then one
// trailing ",", then the blanks before it are removed ("1, 2, " -> "1, 2").
std::string FiltroVirgula(std::string_view text);

}  // namespace kdt

#include <vector>

namespace kdt {

// The number a text shows, never raising: a leading "-" is the sign, "," the
// decimal separator, and every other character (thousands dots, currency,
// separators of a document number) is left out; a text without digits is 0.
// "1.234,56" -> 1234.56, "123.456.789-09" -> 12345678909.
double StrToReal(std::string_view text);
// The items of a text split at every occurrence of either separator (an empty
// separator is not used), each trimmed; a trailing separator adds no item and
// an empty text gives none. ("1;2;3", "<|>", ";") -> {"1", "2", "3"}.
std::vector<std::string> StringToStringList(std::string_view text, std::string_view separador1,
                                            std::string_view separador2);
// How many fields the text has at the separator: 0 for a blank text, and a
// trailing separator adds none ("1,2,3" and "1,2,3," -> 3).
int ContaQuantosSlecionados(std::string_view text, std::string_view separator);
// The text in exactly `width` characters: left-aligned and filled with blanks
// on the right (AlinhaEsq), or right-aligned and filled on the left
// (AlinhaDir); a longer text keeps its first `width` characters.
std::string AlinhaEsq(std::string_view text, std::size_t width);
std::string AlinhaDir(std::string_view text, std::size_t width);
// The text percent-encoded byte by byte: ASCII letters, digits and the
// characters of keep stay, every other byte becomes "%" and two upper-case
// hex digits; with spaceAsPlus a blank becomes "+" (form encoding). The
// default keeps the unreserved characters of a URL: "a b/ç" -> "a%20b%2F%C3%A7".
std::string PercentEncode(std::string_view text, std::string_view keep = "-_.~", bool spaceAsPlus = false);

}  // namespace kdt
