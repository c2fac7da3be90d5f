/*
 * Writes JSON values as compact text and checks how deeply a text nests without parsing it.
 */
#include "kdt/json.h"

#include <nlohmann/json.hpp>

namespace kdt {

std::string ToJson(const nlohmann::json& value) {
    // Invalid UTF-8 becomes U+FFFD, where the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ToJson(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool JsonDepthWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not nest, and an escaped quote does not end the string.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // With maxDepth 2, "[[1]]" passes and a third open bracket fails at once.
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;  // unbalanced text is the parser's to refuse
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace kdt
