// Facts about the machine and the process.
#pragma once

#include <cstdint>
#include <string>

namespace dms::os {

std::string HostName();            // empty when unknown
std::string LocalIpAddress();      // first non-loopback IPv4 address, else "127.0.0.1"; empty on error
int ProcessId();

}  // namespace dms::os
