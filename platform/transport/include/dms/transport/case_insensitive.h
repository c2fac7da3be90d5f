// Look-ups of class, module and method names, which clients may write in any
// letter case (ASCII), without making an upper-case copy of the name.
#pragma once

#include <cstddef>
#include <string_view>

#include "kdt/strings.h"

namespace dms::transport {

inline unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c; }

struct CaseInsensitiveLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        const std::size_t n = a.size() < b.size() ? a.size() : b.size();
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char x = AsciiUpper(static_cast<unsigned char>(a[i]));
            const unsigned char y = AsciiUpper(static_cast<unsigned char>(b[i]));
            if (x != y) return x < y;
        }
        return a.size() < b.size();
    }
};

struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return kdt::SameText(a, b); }
};

// FNV-1a over the upper-case letters.
struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::size_t h = 14695981039346656037ull;
        for (char c : s) {
            h ^= AsciiUpper(static_cast<unsigned char>(c));
            h *= 1099511628211ull;
        }
        return h;
    }
};

}  // namespace dms::transport
