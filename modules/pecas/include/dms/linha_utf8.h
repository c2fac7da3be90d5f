// A line of a price-list file from a Windows machine, as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace dms::listapreco {

// A line as UTF-8: kept when it is valid UTF-8, otherwise read as
// Windows-1252 (the distributor's files come from Windows machines).
std::string LinhaUtf8(std::string_view bruta);

}  // namespace dms::listapreco
