// Lists of request numbers as the client sends them (numbers separated by
// commas), bound as numbers.
#pragma once

#include <string>
#include <vector>

#include "dms/db/query.h"

namespace dms::oficina::scania {

// The numbers of the list; items that are not numbers are left out.
std::vector<int> NumerosDaLista(const std::string& lista);
// ":Sol0, :Sol1, ..." for an "in (...)" filter, each bound in params; a
// statement with two lists gives the second another prefix.
std::string MarcadoresDaLista(const std::vector<int>& numeros, db::Params& params,
                              const std::string& prefixo = "Sol");

}  // namespace dms::oficina::scania
