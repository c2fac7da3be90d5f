// Scanning SQL text: quoted texts ('...', "..." with doubled quotes) and
// comments (-- to the end of the line, /* ... */).
#pragma once

#include <cstddef>
#include <string>

namespace dms::db::detail {

// The position after the quoted text or comment that starts at i, or i when
// none starts there.
inline std::size_t SkipQuotedOrComment(const std::string& s, std::size_t i) {
    const std::size_t n = s.size();
    const char c = s[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
        const std::size_t j = s.find('\n', i);
        return j == std::string::npos ? n : j + 1;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
        const std::size_t j = s.find("*/", i + 2);
        return j == std::string::npos ? n : j + 2;
    }
    return i;
}

}  // namespace dms::db::detail
