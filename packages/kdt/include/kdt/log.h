// Appending dated lines to text logs.
#pragma once

#include <string>
#include <string_view>

namespace kdt {

// Appends "dd/mm/yyyy hh:nn:ss - text" and a line feed to file (created when
// missing; its folder must exist). Lines are written whole under one
// process-wide lock; errors are swallowed (a log never stops the caller).
void EscreveLog(const std::string& file, std::string_view text);
// Two-taxation log: appends "dd/mm/yyyy hh:nn:ss - title" and then text on
// the following line(s), both under the same lock; never throws.
void GravaLogBiTributacao(std::string_view title, std::string_view text, const std::string& file);

// The running program's file (from /proc/self/exe) and its folder.
std::string GetDLLName();
std::string ExecutableFolder();

}  // namespace kdt
