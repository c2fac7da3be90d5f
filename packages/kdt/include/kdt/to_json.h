// Object-to-JSON for classes: a class lists its fields once (for instance with
// NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE in its own header) and ToJson writes
// them under their own names. Pulls in the full nlohmann/json.hpp.
#pragma once

#include <nlohmann/json.hpp>

#include "kdt/json.h"

namespace kdt {

template <class T>
std::string ToJson(const T& value) {
    return ToJson(nlohmann::json(value));
}

}  // namespace kdt
