// Object-to-JSON helper. Light header: it only needs the forward declaration
// of nlohmann::json. Include kdt/to_json.h to serialise your own classes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kdt {

// Compact JSON text of a value (UTF-8; invalid bytes become U+FFFD).
std::string ToJson(const nlohmann::json& value);

}  // namespace kdt
