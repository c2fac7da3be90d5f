#include "dms/integracao_contabil_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::integracaocontabil {

// The accounting-integration module's server class.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmIntegracaoContabilServer>(); }

}  // namespace dms::modules::integracaocontabil
