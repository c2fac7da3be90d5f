#include "dms/transport/json_limits.h"

namespace dms::transport {

bool JsonDepthWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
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

nlohmann::json ParseJson(std::string_view text, std::size_t maxDepth, JsonReadError* error) {
    if (!JsonDepthWithin(text, maxDepth)) {
        if (error) *error = JsonReadError::TooDeep;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (error) *error = value.is_discarded() ? JsonReadError::Malformed : JsonReadError::None;
    return value;
}

}  // namespace dms::transport
