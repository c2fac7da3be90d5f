// Load figures of the machine and of this process (Linux /proc), and the
// release of the process's unused heap back to the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dms::os {

// Memory load of the machine in percent (memory in use over total), from
// /proc/meminfo; 0 when it cannot be read.
double MemoryLoadPercent();
// Resident set of this process in KB (VmRSS of /proc/self/status); 0 when unknown.
std::int64_t ProcessWorkingSetKb();
// Threads of this process (Threads of /proc/self/status); 0 when unknown.
int ProcessThreadCount();
// Gives the process's free heap back to the system (malloc_trim).
void TrimWorkingSet();

// Parsers of the /proc texts above, for the figures and their tests.
// The memory load from a meminfo text: (MemTotal - MemAvailable) / MemTotal,
// with MemFree + Buffers + Cached when MemAvailable is absent.
std::optional<double> MemoryLoadFromMeminfo(std::string_view meminfo);
// The leading whole number of a "Name:  value ..." line of a status text.
std::optional<std::int64_t> StatusNumber(std::string_view status, std::string_view name);

}  // namespace dms::os
