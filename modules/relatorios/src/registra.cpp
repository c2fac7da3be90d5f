#include "dms/module_catalog.h"
#include "dms/relatorios_tessal_server.h"

namespace dms::modules::relatorios {

// The module's server class, under the component its description names.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmRelatoriosTessalServer>(); }

}  // namespace dms::modules::relatorios
