// HTTP Basic authentication against one configured login, compared in
// constant time.
#pragma once

#include <string>
#include <string_view>

namespace dms::ui {

// Equal texts, in a time that depends on neither text's content nor length.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// True when an "Authorization" header value carries exactly user and
// password ("Basic " + base64 of "user:password"; the scheme in any case).
bool BasicAuthMatches(std::string_view authorization, std::string_view user, std::string_view password);

// The header value a client sends for user and password.
std::string BasicAuthHeader(std::string_view user, std::string_view password);

}  // namespace dms::ui
