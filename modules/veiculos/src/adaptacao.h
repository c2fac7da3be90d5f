// The adaptation every vehicle module applies to a statement before it
// opens, shared by the modules of this folder.
#pragma once

#include <string>

namespace dms {
namespace db {
class SQLDataSet;
}

namespace veiculos {

// On SQL Server a statement with parameters keeps its text and its bound
// values (nested selects too); one without is adapted with its line feeds
// turned into blanks. Other kinds: always adapted to the kind and branch.
void AdaptaAntesDeAbrir(db::SQLDataSet& sds, const std::string& kind, int branch);

}  // namespace veiculos
}  // namespace dms
