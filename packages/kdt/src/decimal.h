// Decimal rounding on a double's decimal form (internal to the package).
#pragma once

#include <string>

namespace kdt::detail {

enum class Tie { AwayFromZero, ToEven, Cut };

// The digits of |value| x 10^decimals rounded to a whole number by tie, with
// no sign and no leading zeros ("0" for zero). |value| is read with 15
// significant digits (17 from 1e15 up, where whole numbers need them), which
// hides binary representation errors. value must be finite.
std::string RoundedDigits(double value, int decimals, Tie tie);

// value rounded to decimals places (negative decimals: tens, hundreds...).
// NaN and infinities come back unchanged; a zero result is +0.
double RoundDecimal(double value, int decimals, Tie tie);

}  // namespace kdt::detail
