// The monitor page itself: one HTML document with its style and script,
// no outside assets.
#pragma once

#include <string>

namespace dms {

const std::string& PaginaMonitor();

}  // namespace dms
