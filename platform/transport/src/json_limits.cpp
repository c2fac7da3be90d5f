#include "dms/transport/json_limits.h"

#include "kdt/json.h"

namespace dms::transport {

bool JsonDepthWithin(std::string_view text, std::size_t maxDepth) { return kdt::JsonDepthWithin(text, maxDepth); }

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
