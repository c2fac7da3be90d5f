#include "dms/financeiro2_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::financeiro2 {

// The second finance module, under the component its description names.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmFinanceiro2Server>(); }

}  // namespace dms::modules::financeiro2
