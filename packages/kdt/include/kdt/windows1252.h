// Single-byte text for files that Windows programs read: UTF-8 to
// Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// The text in Windows-1252, one byte per character; a character the code page
// cannot hold, and a byte that starts no valid UTF-8 sequence, become "?".
std::string ParaWindows1252(std::string_view utf8);

}  // namespace kdt
