/*
 * Answers the machine's name, its first IPv4 address outside 127.x.x.x and the process id.
 */
#include "dms/os/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace dms::os {

std::string HostName() {
    // One byte more than gethostname may fill, so the text ends in a zero even when cut.
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

std::string LocalIpAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null ifa_addr.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        std::string ip = text;
        if (ip.rfind("127.", 0) == 0) continue;
        found = ip;
        break;
    }
    freeifaddrs(list);
    return found.empty() ? "127.0.0.1" : found;
}

int ProcessId() { return static_cast<int>(getpid()); }

}  // namespace dms::os
