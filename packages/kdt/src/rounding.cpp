/*
 * Rounds doubles by their decimal digits, so that a value written as 1.005 counts as a tie
 * although its binary form lies slightly off. RoundedDigits prints the value and rounds the text,
 * and RoundDecimal puts sign and scale back. Most public functions just pick a tie rule; Round and
 * RoundHalfEven work on the binary value instead.
 */
#include "kdt/rounding.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "decimal.h"

namespace kdt {

namespace detail {

// Returns |value| x 10^decimals as digits without leading zeros; value must be finite. 1.005 with
// 2 decimals keeps "100" and drops "500000000000", giving "101" away from zero but "100" to even.
std::string RoundedDigits(double value, int decimals, Tie tie) {
    value = std::fabs(value);
    if (value == 0) return "0";
    // Fifteen digits hide binary noise; from 1e15 on, the integer part itself needs more.
    const int sig = value >= 1e15 ? 17 : 15;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, value);
    // buf: "d.ddd...e[+-]XX"
    std::string digits;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int exp10 = std::atoi(p + 1);
    // value == digits x 10^(exp10 - (sig - 1)); scale to 10^-decimals units.
    const int shift = exp10 - (sig - 1) + decimals;
    if (shift >= 0) return digits + std::string(static_cast<std::size_t>(shift), '0');

    const int keep = static_cast<int>(digits.size()) + shift;
    std::string kept, dropped;
    if (keep > 0) {
        kept = digits.substr(0, static_cast<std::size_t>(keep));
        dropped = digits.substr(static_cast<std::size_t>(keep));
    } else {
        kept = "0";
        // The zeros keep dropped[0] the digit right after the cut: 0.0004 with 2 decimals drops
        // "0400...", so it does not round up.
        dropped = std::string(static_cast<std::size_t>(-keep), '0') + digits;
    }
    const char first = dropped.empty() ? '0' : dropped[0];
    const bool restNonZero = dropped.size() > 1 && dropped.find_first_not_of('0', 1) != std::string::npos;
    const bool lastOdd = (kept.back() - '0') % 2 == 1;
    bool up = false;
    switch (tie) {
        case Tie::AwayFromZero: up = first >= '5'; break;
        case Tie::ToEven: up = first > '5' || (first == '5' && (restNonZero || lastOdd)); break;
        case Tie::Cut: up = false; break;
    }
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        // Carries through nines: "199" becomes "200", and "99" needs a new leading 1.
        for (; i >= 0 && kept[static_cast<std::size_t>(i)] == '9'; --i) kept[static_cast<std::size_t>(i)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<std::size_t>(i)];
    }
    const std::size_t nz = kept.find_first_not_of('0');
    return nz == std::string::npos ? "0" : kept.substr(nz);
}

double RoundDecimal(double value, int decimals, Tie tie) {
    if (!std::isfinite(value)) return value;
    const std::string digits = RoundedDigits(value, decimals, tie);
    // Also keeps -0.004 from coming back as negative zero.
    if (digits == "0") return 0.0;
    const std::string text = (value < 0 ? "-" : "") + digits + "e" + std::to_string(-decimals);
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace detail

// Here digits is a power of ten, so -2 means two decimals.
double RoundToKDT(double value, int digits) {
    return detail::RoundDecimal(value, -digits, detail::Tie::AwayFromZero);
}

std::int64_t Round(double value) { return static_cast<std::int64_t>(RoundHalfEven(value)); }

double RoundHalfEven(double value) {
    // The platform rounds the exact binary value, halves to even.
    const int saved = std::fegetround();
    // nearbyint follows the thread's current rounding mode, so the mode is set first and restored
    // afterwards.
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(value);
    std::fesetround(saved);
    return r == 0 ? 0.0 : r;
}

double RoundHalfEvenTo(double value, int decimals) {
    return detail::RoundDecimal(value, decimals, detail::Tie::ToEven);
}

double RoundHalfAwayTo(double value, int decimals) {
    return detail::RoundDecimal(value, decimals, detail::Tie::AwayFromZero);
}

double Trunca(double value, int decimals) { return detail::RoundDecimal(value, decimals, detail::Tie::Cut); }

double TruncaValor(double value, int decimals) { return Trunca(value, decimals); }

double RoundABNT(double value, int decimals) {
    // NBR 5891's rules are the half-to-even rule on the decimal digits.
    return detail::RoundDecimal(value, decimals, detail::Tie::ToEven);
}

}  // namespace kdt
