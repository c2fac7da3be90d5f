// Object-to-JSON helper. Light header: it only needs the forward declaration
// of nlohmann::json. Include kdt/to_json.h to serialise your own classes.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace kdt {

// Compact JSON text of a value (UTF-8; invalid bytes become U+FFFD). An
// ordered_json object keeps its members in the order they were added.
std::string ToJson(const nlohmann::json& value);
std::string ToJson(const nlohmann::ordered_json& value);

// True when no array or object of the JSON text (outside its strings) nests
// deeper than maxDepth. Reads the text once, without recursion; says nothing
// else about its validity. Text from outside is checked with it before it is
// parsed, so nothing that later walks the value can run out of stack.
bool JsonDepthWithin(std::string_view text, std::size_t maxDepth);

}  // namespace kdt
