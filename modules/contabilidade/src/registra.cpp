#include "dms/contabilidade_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::contabilidade {

// The module's server class, under the component its description names.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmContabilidadeServer>(); }

}  // namespace dms::modules::contabilidade
