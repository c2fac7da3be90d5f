// Whole numbers from the wire: what fits in 64 bits is taken as it stands,
// anything else is refused instead of wrapped; the 32- and 64-bit parameter
// decoders refuse the same values.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/transport/numero_inteiro.h"
#include "dms/transport/values.h"

namespace {

using Json = nlohmann::json;
// kMin is -2^63, which a double holds exactly, while kMax is 2^63-1, which it does not: converted
// to double it rounds up to 2^63. That is why the cases below treat the two ends of the range
// differently.
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// One input and the outcome it must have; an empty esperado means the value is refused, which is
// not the same as a result of zero.
struct Caso {
    const char* nome;
    Json valor;
    std::optional<std::int64_t> esperado;
};

// The same number appears in several JSON storage forms (signed, unsigned, double, parsed text),
// because each form takes its own route to 64 bits. Near the top the doubles are 1024 apart, so
// 9223372036854774784 (2^63 - 1024) is the last one that fits and the next, 2^63, must be refused.
std::vector<Caso> Casos() {
    return {
        {"zero", Json(0), 0},
        {"11 digits", Json(12345678909LL), 12345678909LL},
        {"14 digits as a double", Json(98765432000198.0), 98765432000198LL},
        {"2^63-1 as an unsigned", Json(std::uint64_t{9223372036854775807ULL}), kMax},
        {"2^63-1 parsed from text", Json::parse("9223372036854775807"), kMax},
        {"-2^63", Json(kMin), kMin},
        {"-2^63 parsed from text", Json::parse("-9223372036854775808"), kMin},
        {"-2^63 as a double", Json(-9223372036854775808.0), kMin},
        {"largest double below 2^63", Json(9223372036854774784.0), 9223372036854774784LL},
        {"2^63 as a double", Json(9.223372036854776e18), std::nullopt},
        {"2^63 parsed from text", Json::parse("9223372036854775808"), std::nullopt},
        {"2^64-1", Json(std::numeric_limits<std::uint64_t>::max()), std::nullopt},
        {"2^64-1 parsed from text", Json::parse("18446744073709551615"), std::nullopt},
        {"9.3e18", Json(9.3e18), std::nullopt},
        {"-9.3e18", Json(-9.3e18), std::nullopt},
        {"a fraction", Json(1.5), std::nullopt},
        {"a negative fraction", Json(-0.5), std::nullopt},
        {"not a number", Json(std::nan("")), std::nullopt},
        {"infinity", Json(std::numeric_limits<double>::infinity()), std::nullopt},
        {"a text", Json("12"), std::nullopt},
        {"null", Json(nullptr), std::nullopt},
        {"a boolean", Json(true), std::nullopt},
    };
}

TEST(WholeInt64, TakesWhatFitsIn64BitsAndRefusesTheRest) {
    for (const Caso& k : Casos()) {
        SCOPED_TRACE(k.nome);
        EXPECT_EQ(dms::transport::WholeInt64(k.valor), k.esperado);
        // 12 is not an expected value of any case, so a decoder that reports success without
        // writing its output is caught by the comparison below.
        std::int64_t decodificado = 12;
        EXPECT_EQ(dms::transport::DecodeValue(k.valor, decodificado), k.esperado.has_value());
        if (k.esperado) EXPECT_EQ(decodificado, *k.esperado);
    }
}

// Values such as 4294967297 (2^32 + 1) matter here: cut to 32 bits they would become a plausible
// 1, so a refusal proves that the range is checked before narrowing.
TEST(WholeInt64, TheIntegerDecoderRefusesWhatDoesNotFitIn32Bits) {
    struct Inteiro {
        Json valor;
        std::optional<int> esperado;
    };
    // Both ends of the 32-bit range are taken, one as an integer and the other as a double, and
    // 2147483648 is the first value past the top.
    const std::vector<Inteiro> casos = {
        {Json(2147483647), 2147483647},           {Json(-2147483648.0), std::numeric_limits<int>::min()},
        {Json(2147483648LL), std::nullopt},       {Json(4294967297.0), std::nullopt},
        {Json(12345678909LL), std::nullopt},      {Json(9.223372036854776e18), std::nullopt},
        {Json(std::uint64_t{4294967297ULL}), std::nullopt}, {Json(7.5), std::nullopt},
    };
    for (const Inteiro& k : casos) {
        SCOPED_TRACE(k.valor.dump());
        int decodificado = 12;
        EXPECT_EQ(dms::transport::DecodeValue(k.valor, decodificado), k.esperado.has_value());
        if (k.esperado) EXPECT_EQ(decodificado, *k.esperado);
    }
}

// Readers that drop a fraction: the whole part, within the reader's range;
// a value past it is refused, never cut to 32 bits.
TEST(WholeInt64, TruncatingReadersKeepTheWholePartWithinTheirRange) {
    // em64 and em32 are separate because one value may fit the wide reader and not the narrow one.
    struct Truncado {
        Json valor;
        std::optional<std::int64_t> em64;
        std::optional<int> em32;
    };
    // The range applies to the whole part, after the fraction is dropped: -2147483648.9 lies below
    // the 32-bit minimum, yet its whole part is exactly that minimum and is taken.
    const std::vector<Truncado> casos = {
        {Json(1.9), 1, 1},
        {Json(-1.9), -1, -1},
        {Json(2147483647.7), 2147483647LL, 2147483647},
        {Json(-2147483648.9), -2147483648LL, std::numeric_limits<int>::min()},
        {Json(2147483648.0), 2147483648LL, std::nullopt},
        {Json(4294967297LL), 4294967297LL, std::nullopt},
        {Json(98765432000198.5), 98765432000198LL, std::nullopt},
        {Json(1e19), std::nullopt, std::nullopt},
        {Json(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt},
        {Json("7"), std::nullopt, std::nullopt},
    };
    for (const Truncado& k : casos) {
        // JSON has no infinity, so dump() shows that case as null in the trace.
        SCOPED_TRACE(k.valor.dump());
        EXPECT_EQ(dms::transport::TruncatedInt64(k.valor), k.em64);
        EXPECT_EQ(dms::transport::TruncatedInt32(k.valor), k.em32);
    }
}

}  // namespace
