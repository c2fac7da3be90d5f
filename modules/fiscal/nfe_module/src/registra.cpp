#include "dms/module_catalog.h"
#include "dms/nota_fiscal_eletronica_server.h"

namespace dms::modules::nfe_module {

// The NF-e server module's class.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmNotaFiscalEletronicaServer>(); }

}  // namespace dms::modules::nfe_module
