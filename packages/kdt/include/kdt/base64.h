// Base64 text of bytes (RFC 4648, with padding).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kdt {

std::string Base64Encode(std::string_view data);
// nullopt when the text is not valid base64.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace kdt
