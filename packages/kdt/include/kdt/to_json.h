// Object-to-JSON for classes: a class lists its fields once, in its own
// namespace, with KDT_TO_JSON(Type, field, ...), and ToJson writes them under
// their own names in that order. Pulls in the full nlohmann/json.hpp.
#pragma once

#include <nlohmann/json.hpp>

#include "kdt/json.h"

// Defines to_json(nlohmann::ordered_json&, const Type&) writing the fields
// listed, in that order.
#define KDT_TO_JSON(Type, ...)                                                              \
    inline void to_json(nlohmann::ordered_json& nlohmann_json_j, const Type& nlohmann_json_t) { \
        NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))             \
    }

namespace kdt {

template <class T>
std::string ToJson(const T& value) {
    return ToJson(nlohmann::ordered_json(value));
}

}  // namespace kdt
