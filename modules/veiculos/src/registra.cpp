#include "dms/module_catalog.h"
#include "dms/veiculo_server.h"

namespace dms::modules::veiculos {

// The vehicle module's server classes, for the module list.
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmVeiculoServer>(); }

}  // namespace dms::modules::veiculos
