// JSON read from a peer: a body nested deeper than a limit is refused before
// it is parsed, so no later step (printing, copying, comparing, which recurse
// once per level) can run out of stack on it.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dms::transport {

// Levels of arrays and objects a message may nest. Requests, answers and data
// packets use fewer than ten.
inline constexpr std::size_t kMaxJsonDepth = 256;

// True when no array or object of text (outside its strings) nests deeper
// than maxDepth. Reads the text once; says nothing else about its validity.
bool JsonDepthWithin(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

enum class JsonReadError {
    None,
    Malformed,  // not JSON
    TooDeep,    // nested deeper than the limit
};

// Parses text as JSON within the depth limit. On failure the value is
// discarded (is_discarded()) and error tells why; nothing is thrown.
nlohmann::json ParseJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth,
                         JsonReadError* error = nullptr);

}  // namespace dms::transport
