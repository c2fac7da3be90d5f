#include "dms/consulta_gerencial_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::consultagerencial {

// The managerial report module's server class.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmConsultaGerencialServer>(); }

}  // namespace dms::modules::consultagerencial
