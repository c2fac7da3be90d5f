// JSON read from a peer: a body nested deeper than a limit is refused before
// it is parsed, so no later step (printing, copying, comparing, which recurse
// once per level) can run out of stack on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// The members of a call request ({"op": "call", ...}), read without making
// the whole request a value: the id as the parser would give it, the class
// and method names and the parameter list (an empty list when absent).
struct CallRequestFields {
    nlohmann::json id;
    std::string cls;
    std::string method;
    nlohmann::json params;
};

// True when text is a well-formed call request within the depth limit whose
// id is a whole number, class and method are texts and params (if present)
// is a list; of a repeated member the last holds, as for ParseJson. False
// for anything else, which ParseJson then reads and judges.
bool ReadCallRequest(std::string_view text, std::size_t maxDepth, CallRequestFields& out);

// The members of a call's plain answer ({"id": ..., "result": ...,
// "params": [...]}), read without making the whole answer a value: result
// null and params an empty list when absent.
struct CallAnswerFields {
    std::int64_t id = 0;
    nlohmann::json result;
    nlohmann::json params;
};

// True when text is an object within the depth limit with a whole-number id
// (within 64 signed bits) and neither "op" (a callback, ...) nor "error";
// false for anything else, which ParseJson then reads and judges.
bool ReadCallAnswer(std::string_view text, std::size_t maxDepth, CallAnswerFields& out);

}  // namespace dms::transport
