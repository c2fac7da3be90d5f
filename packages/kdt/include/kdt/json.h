// Object-to-JSON helper. Light header: it only needs the forward declaration
// of nlohmann::json. Include kdt/to_json.h to serialise your own classes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kdt {

// Compact JSON text of a value (UTF-8; invalid bytes become U+FFFD). An
// ordered_json object keeps its members in the order they were added.
std::string ToJson(const nlohmann::json& value);
std::string ToJson(const nlohmann::ordered_json& value);

}  // namespace kdt
