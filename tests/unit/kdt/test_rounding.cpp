/*
 * Checks the kdt rounding functions on doubles whose decimal form and binary value disagree. Three
 * parameterised suites push Case triples through decimal rounding, truncation and the ABNT rule,
 * while plain tests cover ties, the sign of zero and NaN. The places argument changes meaning
 * between functions: RoundToKDT takes a power of ten, so -2 keeps two decimals, while the others
 * that take places expect a count of decimals, so 2 does.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kdt/rounding.h"

namespace {

struct Case {
    double value;
    int places;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.value << " @" << c.places << " -> " << c.expected; }

class RoundToKDTTest : public ::testing::TestWithParam<Case> {};
TEST_P(RoundToKDTTest, RoundsHalfAwayFromZeroOnTheDecimalForm) {
    const Case c = GetParam();
    EXPECT_DOUBLE_EQ(kdt::RoundToKDT(c.value, c.places), c.expected);
}
// 49.0 / 11 * 11 / 200 must first be read as 0.245 and then rise to 0.25, yet 1.2349999 must stay
// at 1.23. The allowance for binary noise therefore has to be far smaller than 1e-7.
INSTANTIATE_TEST_SUITE_P(Cases, RoundToKDTTest,
                         ::testing::Values(Case{2.675, -2, 2.68},     // binary 2.67499999...
                                           Case{1.005, -2, 1.01},     // binary 1.00499999...
                                           Case{1.015, -2, 1.02}, Case{-1.005, -2, -1.01},
                                           Case{-2.5, 0, -3}, Case{2.5, 0, 3}, Case{0.5, 0, 1},
                                           Case{1.234, -2, 1.23}, Case{1.2349999, -2, 1.23},
                                           Case{0.1 + 0.2, -2, 0.3}, Case{99.995, -2, 100.0},
                                           Case{1234.5, 1, 1230.0}, Case{1235, 1, 1240.0},
                                           Case{0.0004, -2, 0.0}, Case{49.0 / 11 * 11 / 200, -2, 0.25},  // 0.24499999999999997
                                            Case{8.325, -2, 8.33},
                                           Case{12345678901.125, -2, 12345678901.13},
                                           Case{1e17, -2, 1e17}));

TEST(RoundToKDT, ZeroResultHasNoSign) {
    // EXPECT_DOUBLE_EQ treats -0.0 and 0.0 as equal, so the sign of a zero result needs its own
    // check.
    EXPECT_FALSE(std::signbit(kdt::RoundToKDT(-0.001, -2)));
    EXPECT_TRUE(std::isnan(kdt::RoundToKDT(NAN, -2)));
}

TEST(Round, HalfToEvenOnTheBinaryValue) {
    const struct { double v; std::int64_t r; } cases[] = {
        {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999999999999996, 2}, {2.6, 3}, {-0.4, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kdt::Round(c.v), c.r) << c.v;
        EXPECT_DOUBLE_EQ(kdt::RoundHalfEven(c.v), static_cast<double>(c.r)) << c.v;
    }
}

TEST(RoundHalfTo, TiesPerMode) {
    // 1.005 counts as a tie although its binary value lies just below: even keeps 1.00 because the
    // last kept digit is 0, away gives 1.01. For 2.675 the kept 7 is odd, so both modes reach
    // 2.68. 1.1251 is past the tie and rises in both.
    const struct { double v; double even; double away; } cases[] = {
        {1.125, 1.12, 1.13}, {1.135, 1.14, 1.14}, {1.005, 1.0, 1.01}, {-1.125, -1.12, -1.13}, {2.675, 2.68, 2.68},
        {1.1251, 1.13, 1.13},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(kdt::RoundHalfEvenTo(c.v, 2), c.even) << c.v;
        EXPECT_DOUBLE_EQ(kdt::RoundHalfAwayTo(c.v, 2), c.away) << c.v;
    }
}

class TruncaTest : public ::testing::TestWithParam<Case> {};
TEST_P(TruncaTest, CutsTowardZeroWithoutBinaryErrors) {
    const Case c = GetParam();
    EXPECT_DOUBLE_EQ(kdt::Trunca(c.value, c.places), c.expected);
    EXPECT_DOUBLE_EQ(kdt::TruncaValor(c.value, c.places), c.expected);
}
// A plain multiply and cut would fail here: 0.29 * 100 is 28.999999999999996, which would give
// 0.28 and not 0.29.
INSTANTIATE_TEST_SUITE_P(Cases, TruncaTest,
                         ::testing::Values(Case{2.3, 2, 2.3}, Case{1.15, 2, 1.15}, Case{1.159, 2, 1.15},
                                           Case{-1.159, 2, -1.15}, Case{0.29, 2, 0.29}, Case{4.35 * 100 / 100, 2, 4.35},
                                           Case{0.1 * 3, 2, 0.3}, Case{1.9999, 0, 1.0}, Case{-0.009, 2, 0.0},
                                           Case{123.456, 1, 123.4}, Case{1.0 / 3.0, 4, 0.3333}, Case{49.0 / 11 * 11 / 200, 3, 0.245}));

class RoundABNTTest : public ::testing::TestWithParam<Case> {};
TEST_P(RoundABNTTest, FollowsNBR5891) {
    const Case c = GetParam();
    EXPECT_DOUBLE_EQ(kdt::RoundABNT(c.value, c.places), c.expected);
}
// The sign plays no part in the choice: -1.345 keeps its even 4, and -1.335 moves its odd 3 away
// from zero to -1.34. In 9.995 the last kept 9 is odd, so it rises and carries through to 10.0.
INSTANTIATE_TEST_SUITE_P(Cases, RoundABNTTest,
                         ::testing::Values(Case{1.334, 2, 1.33},    // next digit below 5: dropped
                                           Case{1.336, 2, 1.34},    // above 5: up
                                           Case{1.3351, 2, 1.34},   // 5 then a nonzero digit: up
                                           Case{1.3350, 2, 1.34},   // 5 then zeros, last kept odd: up
                                           Case{1.3450, 2, 1.34},   // 5 then zeros, last kept even: kept
                                           Case{1.125, 2, 1.12}, Case{1.135, 2, 1.14},
                                           Case{25.0 / 11 * 11 / 200, 2, 0.12},  // 0.12500000000000003 is 0.125
                                           Case{61.0 / 11 * 11 / 200, 2, 0.30},  // 0.30500000000000005
                                           Case{-1.345, 2, -1.34}, Case{-1.335, 2, -1.34},
                                           Case{2.5, 0, 2}, Case{3.5, 0, 4}, Case{9.995, 2, 10.0}));

}  // namespace
