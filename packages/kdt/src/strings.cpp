/*
 * Handles text as UTF-8 and numbers with a decimal comma and thousand dots. Positions and lengths
 * count characters: CharLen measures each one, and an invalid byte counts as a character of its
 * own. The Parse functions report bad input by returning false, which the public conversions turn
 * into a ConvertError, a default or an empty optional. FormatFloat reads its pattern through
 * ParseSection and takes rounded digits from detail::RoundedDigits. Nothing here keeps state
 * between calls.
 */
#include "kdt/strings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "decimal.h"

namespace kdt {

namespace {

// Byte length of the UTF-8 character starting at s[i]; 1 for a byte that does
// not start a valid sequence.
std::size_t CharLen(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    // C0, C1 and anything above F4 cannot start a UTF-8 character, so n stays 1 for them.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    // A sequence cut off by the end of the text counts byte by byte.
    if (n == 1 || i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Byte offset of the character with 0-based index idx (s.size() when past the end).
std::size_t ByteOffset(std::string_view s, std::size_t idx) {
    std::size_t i = 0;
    while (idx > 0 && i < s.size()) {
        i += CharLen(s, i);
        --idx;
    }
    return i;
}

// Decodes the character at s[i] (len bytes); a lone byte decodes as itself.
char32_t Decode(std::string_view s, std::size_t i, std::size_t len) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
        // "é" is C3 A9: 3 << 6 plus 0x29 gives 0xE9.
        case 2: return char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F);
        case 3: return char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
        case 4:
            return char32_t(b(0) & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 |
                   char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
        default: return b(0);
    }
}

// The inverse of Decode; each limit is the first code point that no longer fits the shorter form.
void Encode(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Applies map to every valid multi-byte character and ascii to every byte
// below 0x80; invalid bytes are copied unchanged.
template <class Ascii, class Map>
std::string MapChars(std::string_view s, Ascii ascii, Map map) {
    std::string out;
    // Just a size hint, since a mapped character may take fewer bytes, as when LimpaString turns
    // "á" into "a".
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = CharLen(s, i);
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) out += ascii(static_cast<char>(c));
        else if (len == 1) out += s[i];
        else Encode(map(Decode(s, i, len)), out);
        i += len;
    }
    return out;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Latin-1 supplement and Latin Extended-A case pairs.
char32_t LatinUpper(char32_t c) {
    // In this block capitals lie 0x20 below their small letters. 0xF7 is the division sign, which
    // would otherwise turn into the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // The capital of this letter lies outside the block, so the subtraction above does not fit it.
    if (c == 0xFF) return 0x178;
    // Here the capital is even and its small letter is the next odd number, so clearing the low
    // bit is enough: 0x101 gives 0x100.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t(1);
    // In these two ranges the capital is the odd one: 0x17A gives 0x179.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    return c;
}
// Mirrors LatinUpper range by range; a change to one table needs the same change in the other.
char32_t LatinLower(char32_t c) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
    return c;
}

// Covers space and all control characters. Without the cast, UTF-8 bytes would be negative where
// char is signed and would be trimmed as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Reads optional leading blanks, a sign, and decimal digits or hex after "$" or "0x". Trailing
// characters, even blanks, make it fail, and out is set just on success.
bool ParseInt64(std::string_view s, std::int64_t& out) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a hex prefix with nothing behind it is not a number.
    if (i >= s.size()) return false;
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    std::uint64_t mag = 0;
    // Reading into an unsigned type refuses a second sign, as in "+-5", and leaves room for the
    // magnitude of the smallest negative value. ec reports a number over 64 bits, and p != last
    // reports leftover text.
    auto [p, ec] = std::from_chars(first, last, mag, base);
    if (ec != std::errc() || p != last) return false;
    if (base == 16) {
        // Hexadecimal spells the bit pattern, as the platform reads it.
        if (mag > std::numeric_limits<std::uint64_t>::max()) return false;
        out = static_cast<std::int64_t>(mag);
        // Negating in unsigned arithmetic wraps around, where negating the smallest signed value
        // would be undefined.
        if (neg) out = static_cast<std::int64_t>(0 - mag);
        return true;
    }
    // The negative side reaches one further: 9223372036854775808 is accepted just with a minus
    // sign.
    const std::uint64_t limit = neg ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                    : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (mag > limit) return false;
    out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
    return true;
}

bool ParseInt32(std::string_view s, int& out) {
    std::int64_t v = 0;
    if (!ParseInt64(s, v)) return false;
    // "$FFFFFFFF" is -1 for a 32-bit integer, as on the platform.
    const bool hex = s.find('$') != std::string_view::npos || s.find('x') != std::string_view::npos ||
                     s.find('X') != std::string_view::npos;
    // The upper half of the 32-bit range wraps to negative here; decimal text of the same size is
    // refused by the range check below.
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
        out = static_cast<int>(static_cast<std::uint32_t>(v));
        return true;
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

// Rewrites the number in plain as from_chars expects it, without thousand dots and with '.' for
// the comma: "1.234,5" becomes "1234.5". A dot is never a decimal mark here, so "1.5" fails
// because its last group lacks three digits.
bool ParseFloat(std::string_view s, double& out) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    s = s.substr(b, e - b);
    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
    // Integer part, with optional thousand dots in groups of three.
    std::size_t digits = 0, group = 0;
    bool dotted = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            plain += c;
            ++digits;
            ++group;
        } else if (c == '.') {
            // The first group may have one to three digits and later ones need exactly three:
            // "1.234.567" passes, "1234.567" does not.
            if (digits == 0 || (dotted && group != 3) || (!dotted && group > 3)) return false;
            dotted = true;
            group = 0;
        } else {
            break;
        }
    }
    if (dotted && group != 3) return false;
    std::size_t frac = 0;
    if (i < s.size() && s[i] == ',') {
        plain += '.';
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++frac) plain += s[i];
    }
    // One digit on either side of the comma is enough, so ",5" and "5," are valid but a lone sign
    // or comma is not.
    if (digits + frac == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) plain += s[i++];
        std::size_t ed = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++ed) plain += s[i];
        // An 'e' must be followed by at least one exponent digit.
        if (ed == 0) return false;
    }
    if (i != s.size()) return false;
    const char* first = plain.data();
    // from_chars accepts a leading minus but no plus. The digit check above guarantees that plain
    // is not empty.
    if (*first == '+') ++first;
    auto [p, ec] = std::from_chars(first, plain.data() + plain.size(), out);
    // A number beyond the range of double, such as 1e999, counts as invalid rather than as
    // infinity.
    return ec == std::errc() && p == plain.data() + plain.size() && std::isfinite(out);
}

std::string ToUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiUpper(c);
    return out;
}

}  // namespace

// --- platform primitives -------------------------------------------------

std::size_t Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += CharLen(s, i)) ++n;
    return n;
}

// Index counts from 1, and lower values are taken as 1. Copy("ação", 2, 2) gives "çã"; a start
// past the end gives an empty string, because ByteOffset stops at s.size().
std::string Copy(std::string_view s, long index, long count) {
    if (index < 1) index = 1;
    if (count < 1) return {};
    const std::size_t from = ByteOffset(s, static_cast<std::size_t>(index - 1));
    const std::string_view rest = s.substr(from);
    return std::string(rest.substr(0, ByteOffset(rest, static_cast<std::size_t>(count))));
}

// Returns a 1-based character position that fits Copy, or 0 when sub is empty or not found. The
// "o" in "ação" is at byte offset 5 but at position 4.
long Pos(std::string_view sub, std::string_view s) {
    if (sub.empty()) return 0;
    const std::size_t at = s.find(sub);
    if (at == std::string_view::npos) return 0;
    return static_cast<long>(Length(s.substr(0, at))) + 1;
}

std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) { return ToUpperAscii(s); }

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = AsciiLower(c);
    return out;
}

// Changes accented Latin letters too, which UpperCase leaves alone.
std::string AnsiUpperCase(std::string_view s) { return MapChars(s, AsciiUpper, LatinUpper); }
std::string AnsiLowerCase(std::string_view s) { return MapChars(s, AsciiLower, LatinLower); }

int StrToInt(std::string_view s) {
    int v = 0;
    if (!ParseInt32(s, v)) throw ConvertError(Quoted(s) + " is not a valid integer value");
    return v;
}

int StrToIntDef(std::string_view s, int def) {
    int v = 0;
    return ParseInt32(s, v) ? v : def;
}

std::int64_t StrToInt64(std::string_view s) {
    std::int64_t v = 0;
    if (!ParseInt64(s, v)) throw ConvertError(Quoted(s) + " is not a valid integer value");
    return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) {
    std::int64_t v = 0;
    return ParseInt64(s, v) ? v : def;
}

std::optional<int> TryStrToInt(std::string_view s) {
    int v = 0;
    if (!ParseInt32(s, v)) return std::nullopt;
    return v;
}

std::string IntToStr(std::int64_t v) { return std::to_string(v); }

double StrToFloat(std::string_view s) {
    double v = 0;
    if (!ParseFloat(s, v)) throw ConvertError(Quoted(s) + " is not a valid floating point value");
    return v;
}

double StrToFloatDef(std::string_view s, double def) {
    double v = 0;
    return ParseFloat(s, v) ? v : def;
}

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as "0,3".
std::string FloatToStr(double v) {
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    std::string in(buf), out;
    // "1.5E+20" -> "1,5E20", "1E-05" -> "1E-5".
    const std::size_t e = in.find('E');
    const std::string mant = in.substr(0, e);
    for (char c : mant) out += (c == '.') ? ',' : c;
    if (e != std::string::npos) {
        out += 'E';
        // Keeps a minus, drops a plus, then strips zeros up to the last digit, so the exponent
        // cannot end up empty.
        std::size_t i = e + 1;
        if (in[i] == '-') out += '-';
        if (in[i] == '+' || in[i] == '-') ++i;
        while (i + 1 < in.size() && in[i] == '0') ++i;
        out += in.substr(i);
    }
    if (out == "-0") out = "0";
    return out;
}

namespace {

// One section of a FormatFloat pattern, reduced to its literal text and digit counts. Fraction
// digits beyond minFrac appear just when needed, up to maxFrac.
struct FloatSection {
    std::string prefix, suffix;  // literal text around the number
    int minInt = 0;              // '0' placeholders before the decimal place
    int minFrac = 0, maxFrac = 0;
    bool thousands = false;
    // Set by any of '0', '#', '.' and ','; it tells a section with a number from pure text.
    bool hasDigits = false;
};

// Moves from prefix to number to suffix and does not go back: once the number has ended, later
// placeholders are literal text. "R$ #,##0.00" gives prefix "R$ ", thousands on, minInt 1, and
// minFrac and maxFrac 2.
FloatSection ParseSection(std::string_view p) {
    FloatSection sec;
    bool inNumber = false, afterNumber = false, decimal = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        std::string* lit = (inNumber || afterNumber) ? &sec.suffix : &sec.prefix;
        if (c == '"' || c == '\'') {
            const std::size_t close = p.find(c, i + 1);
            // An unclosed quote takes the rest of the section as text.
            const std::size_t end = close == std::string_view::npos ? p.size() : close;
            *lit += p.substr(i + 1, end - i - 1);
            if (inNumber) afterNumber = true, inNumber = false;
            i = end;
            continue;
        }
        const bool numberChar = !afterNumber && (c == '0' || c == '#' || c == '.' || c == ',');
        if (!numberChar) {
            if (inNumber) afterNumber = true, inNumber = false;
            (afterNumber ? sec.suffix : sec.prefix) += c;
            continue;
        }
        inNumber = true;
        sec.hasDigits = true;
        // After the '.', every place raises maxFrac and a '0' lifts minFrac to its own place, so
        // "0.0#" gives minFrac 1 and maxFrac 2. Before it, a '#' behind a '0' counts like a '0':
        // "0#" asks for two digits.
        if (c == '.') decimal = true;
        else if (c == ',') { if (!decimal) sec.thousands = true; }
        else if (decimal) { ++sec.maxFrac; if (c == '0') sec.minFrac = sec.maxFrac; }
        else if (c == '0' || sec.minInt > 0) ++sec.minInt;
    }
    return sec;
}

}  // namespace

// Takes up to three sections split by ';', for positive, negative and zero values; a missing or
// empty one falls back to the first. With "#,##0.00", 1234.5 becomes the digits "123450", is split
// two places from the right into "1234" and "50", and comes out as "1.234,50".
std::string FormatFloat(std::string_view pattern, double v) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        // Quoted text may hold ';'.
        std::size_t i = start;
        char quote = 0;
        for (; i < pattern.size(); ++i) {
            if (quote) { if (pattern[i] == quote) quote = 0; }
            else if (pattern[i] == '"' || pattern[i] == '\'') quote = pattern[i];
            else if (pattern[i] == ';') break;
        }
        parts.push_back(pattern.substr(start, i - start));
        // Stops at the third section; anything after a further ';' is ignored.
        if (i >= pattern.size() || parts.size() == 3) break;
        start = i + 1;
    }
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";

    FloatSection sec = ParseSection(parts[0]);
    bool negative = v < 0;
    // A negative section brings its own sign or brackets, so no '-' is added for it later.
    const bool ownNegative = negative && parts.size() >= 2 && !parts[1].empty();
    if (ownNegative) sec = ParseSection(parts[1]);
    if (!sec.hasDigits && sec.prefix.empty() && sec.suffix.empty() && pattern.empty())
        return FloatToStr(v);

    // Must follow the choice of the negative section, whose own maxFrac decides the rounding.
    std::string digits = detail::RoundedDigits(std::fabs(v), sec.maxFrac, detail::Tie::AwayFromZero);
    // digits is the value times 10^maxFrac, without sign or leading zeros ("" for zero).
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    // Zero is judged after rounding, so -0.001 under "0.00" prints "0,00" without a sign and a
    // zero section applies to it as well.
    if (zero) {
        negative = false;
        if (parts.size() == 3 && !parts[2].empty()) sec = ParseSection(parts[2]);
    }
    std::string intPart, fracPart;
    if (static_cast<int>(digits.size()) > sec.maxFrac) {
        intPart = digits.substr(0, digits.size() - sec.maxFrac);
        fracPart = digits.substr(digits.size() - sec.maxFrac);
    } else {
        // Small values have fewer digits than places: 0.05 with two places arrives as "5" and
        // needs the zero put back to read "05".
        fracPart = std::string(sec.maxFrac - digits.size(), '0') + digits;
    }
    // Removes a lone zero too, and minInt then decides whether it returns: 0.5 prints "0,50" under
    // "0.00" but ",50" under "#.00".
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    if (static_cast<int>(intPart.size()) < sec.minInt)
        intPart.insert(0, sec.minInt - intPart.size(), '0');
    while (static_cast<int>(fracPart.size()) > sec.minFrac && fracPart.back() == '0') fracPart.pop_back();
    if (sec.thousands) {
        std::string grouped;
        const std::size_t n = intPart.size();
        for (std::size_t i = 0; i < n; ++i) {
            // Counts from the right: a dot goes in wherever the digits still to come are a
            // multiple of three.
            if (i > 0 && (n - i) % 3 == 0) grouped += '.';
            grouped += intPart[i];
        }
        intPart = grouped;
    }
    std::string out;
    // The sign goes before the prefix, so -5 under "R$ 0" prints "-R$ 5".
    if (negative && !ownNegative) out += '-';
    out += sec.prefix;
    out += intPart;
    // Optional places that were all zero have been trimmed, so "0.##" shows 2 as "2" with no
    // comma.
    if (!fracPart.empty()) out += ',' + fracPart;
    out += sec.suffix;
    return out;
}

// StrToBool reads all four of these spellings back correctly.
std::string BoolToStr(bool b, bool useBoolStrs) {
    if (useBoolStrs) return b ? "True" : "False";
    return b ? "-1" : "0";
}

// --- package operations ---------------------------------------------------

std::string SeparaCampos(std::string_view text, int n, std::string_view separator) {
    // Fields count from 1: field 2 of "a;b;c" is "b". A number below 1 or past the last field
    // gives an empty string, the same as a field that is empty.
    if (n < 1) return {};
    // An empty separator would match at the start without moving on, so the whole text is taken as
    // field 1.
    if (separator.empty()) return n == 1 ? std::string(text) : std::string();
    std::size_t start = 0;
    for (int field = 1;; ++field) {
        const std::size_t at = text.find(separator, start);
        if (field == n)
            return std::string(text.substr(start, at == std::string_view::npos ? text.size() - start : at - start));
        if (at == std::string_view::npos) return {};
        start = at + separator.size();
    }
}

// Any word outside the list is read as an integer, true when not zero. Unreadable or empty text is
// false and does not throw.
bool StrToBool(std::string_view text) {
    const std::string t = ToUpperAscii(Trim(text));
    if (t == "S" || t == "SIM" || t == "T" || t == "TRUE" || t == "V" || t == "VERDADEIRO" || t == "Y" ||
        t == "YES")
        return true;
    std::int64_t v = 0;
    return ParseInt64(t, v) && v != 0;
}

// Pads to size characters, on the left for side "E" and on the right for any other, and leaves
// longer text whole, unlike FormataString.
std::string CompletaString(std::string_view text, std::size_t size, std::string_view side, char fill) {
    const std::size_t len = Length(text);
    if (len >= size) return std::string(text);
    const std::string pad(size - len, fill);
    if (side == "E" || side == "e") return pad + std::string(text);
    return std::string(text) + pad;
}

// Returns exactly size characters. aLeft pads on the left and, for longer text, keeps the end:
// "12345" at size 3 gives "345", and "123" without aLeft.
std::string FormataString(std::string_view text, std::size_t size, char ch, bool aLeft) {
    const std::size_t len = Length(text);
    if (len > size) {
        if (aLeft) return std::string(text.substr(ByteOffset(text, len - size)));
        return std::string(text.substr(0, ByteOffset(text, size)));
    }
    const std::string pad(size - len, ch);
    return aLeft ? pad + std::string(text) : std::string(text) + pad;
}

// Replaces each listed character by exactly one other, so the length in characters stays the same.
// Accented letters lose their accent, while free-standing accent marks and apostrophes become
// spaces.
std::string LimpaString(std::string_view text) {
    const auto plain = [](char32_t c) -> char32_t {
        switch (c) {
            case U'Á': case U'À': case U'Â': case U'Ã': case U'Ä': return U'A';
            case U'É': case U'È': case U'Ê': case U'Ë': return U'E';
            case U'Í': case U'Ì': case U'Î': case U'Ï': return U'I';
            case U'Ó': case U'Ò': case U'Ô': case U'Õ': case U'Ö': return U'O';
            case U'Ú': case U'Ù': case U'Û': case U'Ü': return U'U';
            case U'Ñ': return U'N';
            case U'á': case U'à': case U'â': case U'ã': case U'ä': return U'a';
            case U'é': case U'è': case U'ê': case U'ë': return U'e';
            case U'í': case U'ì': case U'î': case U'ï': return U'i';
            case U'ó': case U'ò': case U'ô': case U'õ': case U'ö': return U'o';
            case U'ú': case U'ù': case U'û': case U'ü': return U'u';
            case U'ñ': return U'n';
            case U'´': case U'¨': return U' ';
            default: return c;
        }
    };
    const auto ascii = [](char c) { return (c == '`' || c == '\'' || c == '^' || c == '~') ? ' ' : c; };
    return MapChars(text, ascii, plain);
}

std::string SubstituiStr(std::string_view text, std::string_view what, std::string_view with) {
    // An empty what would match at the same place forever.
    if (what.empty()) return std::string(text);
    std::string out;
    std::size_t start = 0;
    // The search resumes behind the match in the source text, so inserted text is not searched
    // again; LiteralSQL relies on this when it replaces one quote by two.
    for (std::size_t at; (at = text.find(what, start)) != std::string_view::npos; start = at + what.size()) {
        out += text.substr(start, at - start);
        out += with;
    }
    out += text.substr(start);
    return out;
}

// Kind "N" right-aligns with zeros, so "42" at size 5 gives "00042", and a longer value loses its
// front. Other kinds fill with blanks on the right and lose their end.
std::string VerificaTamanho(std::string_view text, std::size_t size, std::string_view kind) {
    if (kind == "N" || kind == "n") return FormataString(text, size, '0', true);
    return FormataString(text, size, ' ', false);
}

// Accepts ASCII digits alone: a sign, a separator or an empty text gives false.
bool IsNumber(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string RetiraEspacosExtras(std::string_view text) {
    std::string out;
    bool pending = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // The space is written just before the next visible character, so blanks at the start
            // and the end vanish: "  a \n b " becomes "a b".
            pending = !out.empty();
            continue;
        }
        if (pending) out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

// Removes a single trailing comma and the blanks around it: "a, b, " becomes "a, b", while "a,,"
// keeps one comma.
std::string FiltroVirgula(std::string_view text) {
    std::string out = TrimRight(text);
    if (!out.empty() && out.back() == ',') {
        out.pop_back();
        out = TrimRight(out);
    }
    return out;
}

// Compares bytes and folds ASCII letters alone, so "É" and "é" differ. Folding keeps the byte
// length, which is why unequal sizes can be refused at once.
bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace kdt
