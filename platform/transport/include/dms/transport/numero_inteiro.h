// Whole numbers as they come from the wire.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace dms::transport {

// A whole number of the wire in 64 bits: a JSON integer, or a double without
// a fraction, from -2^63 up to (not including) 2^63. A fraction, a number past
// 64 bits, an infinity and any other kind answer nothing: a value that does
// not fit is refused rather than wrapped. Every decoder of whole numbers from
// the wire goes through it.
std::optional<std::int64_t> WholeInt64(const nlohmann::json& j);

// The same, for readers that drop a fraction: a double's whole part (1.9 ->
// 1, -1.9 -> -1), within the same range; anything else answers nothing.
std::optional<std::int64_t> TruncatedInt64(const nlohmann::json& j);

// The same whole part, for readers of 32-bit fields: a value past the range
// of an int answers nothing instead of being cut.
std::optional<int> TruncatedInt32(const nlohmann::json& j);

}  // namespace dms::transport
