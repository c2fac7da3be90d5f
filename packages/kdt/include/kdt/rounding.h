// Roundings of the utility package. They are not interchangeable: each
// caller names the one it uses.
//
// The decimal roundings and cuts work on the value's decimal form with 15
// significant digits, so binary representation errors do not leak into the
// result: 1.005 is treated as 1.005 (not 1.00499999999999989...), 2.3 cut to
// two decimals stays 2.3. NaN and infinities come back unchanged.
#pragma once

#include <cstdint>

namespace kdt {

// Decimal rounding, half away from zero, to a multiple of 10^digits
// (digits -2: cents, 0: units, 1: tens). RoundToKDT(2.675, -2) == 2.68,
// RoundToKDT(-2.5, 0) == -3.
double RoundToKDT(double value, int digits);
// Round: to the nearest whole number, halves to even (banker's rounding), on the exact
// binary value. Round(2.5) == 2, Round(3.5) == 4.
std::int64_t Round(double value);
double RoundHalfEven(double value);
// Decimal rounding to n decimals, halves to even.
double RoundHalfEvenTo(double value, int decimals);
// Decimal rounding to n decimals, halves away from zero.
double RoundHalfAwayTo(double value, int decimals);
// Cut toward zero to n decimals: Trunca(1.159) == 1.15, Trunca(-1.159) == -1.15.
double Trunca(double value, int decimals = 2);
double TruncaValor(double value, int decimals = 2);
// ABNT NBR 5891 rounding to n decimals: the digit after the last kept one
// below 5 drops; above 5 rounds up; 5 followed by any nonzero digit rounds
// up; 5 followed only by zeros rounds up when the last kept digit is odd and
// keeps it when even. Negative values mirror positive ones.
double RoundABNT(double value, int decimals = 2);

}  // namespace kdt
