// How a read of the server's configuration files (TAplicacao::AbriArqIni and
// AbriArqDat) may talk to a person.
#pragma once

#include <iosfwd>
#include <optional>

namespace dms {

struct ConfigReadOptions {
    // Reading for a client session: nothing is asked, reports go to the log.
    bool forSession = false;
    std::istream* in = nullptr;        // std::cin when null
    std::ostream* out = nullptr;       // std::cout when null
    std::optional<bool> interactive;   // default: stdin and stdout are terminals
};

}  // namespace dms
