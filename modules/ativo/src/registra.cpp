#include "dms/ativo_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::ativo {

// The fixed-assets module's server class.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmAtivoServer>(); }

}  // namespace dms::modules::ativo
