/*
 * Reads memory and thread figures of the machine and of this process from the text files under
 * /proc. StatusNumber picks one number out of such a text, and the load calculation works on text
 * alone, so both can be used without the real files. The public readers answer 0 when a figure
 * cannot be had.
 */
#include "dms/os/process.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace dms::os {

namespace {

std::string ReadAll(const char* path) {
    std::ifstream in(path);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::optional<std::int64_t> StatusNumber(std::string_view status, std::string_view name) {
    std::size_t pos = 0;
    while (pos < status.size()) {
        std::size_t end = status.find('\n', pos);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(pos, end - pos);
        pos = end + 1;
        // The colon must follow the name directly, so "Cached" does not match the line
        // "SwapCached: 5" or "CachedX: 5".
        if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') continue;
        std::size_t i = name.size() + 1;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Only an unsigned number is taken, and what follows it is ignored: "VmRSS:  1234 kB"
        // gives 1234.
        if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
        std::int64_t value = 0;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) value = value * 10 + (line[i++] - '0');
        return value;
    }
    return std::nullopt;
}

std::optional<double> MemoryLoadFromMeminfo(std::string_view meminfo) {
    auto total = StatusNumber(meminfo, "MemTotal");
    if (!total || *total <= 0) return std::nullopt;
    auto available = StatusNumber(meminfo, "MemAvailable");
    // Without MemAvailable, the sum of free, buffer and cache memory stands in for it.
    if (!available) {
        auto free = StatusNumber(meminfo, "MemFree");
        if (!free) return std::nullopt;
        available = *free + StatusNumber(meminfo, "Buffers").value_or(0) + StatusNumber(meminfo, "Cached").value_or(0);
    }
    // Capped at the total so that the load is never negative. A total of 8000 with 2000 available
    // gives 6000 used, 75.0 percent.
    const std::int64_t used = *total - std::min(*available, *total);
    return 100.0 * static_cast<double>(used) / static_cast<double>(*total);
}

double MemoryLoadPercent() { return MemoryLoadFromMeminfo(ReadAll("/proc/meminfo")).value_or(0); }

std::int64_t ProcessWorkingSetKb() { return StatusNumber(ReadAll("/proc/self/status"), "VmRSS").value_or(0); }

int ProcessThreadCount() {
    return static_cast<int>(StatusNumber(ReadAll("/proc/self/status"), "Threads").value_or(0));
}

void TrimWorkingSet() { ::malloc_trim(0); }

}  // namespace dms::os
