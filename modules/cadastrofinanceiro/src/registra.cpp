#include "dms/financeiro_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::cadastrofinanceiro {

// The finance registry module, under the component its description names.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmFinanceiroServer>(); }

}  // namespace dms::modules::cadastrofinanceiro
