#include "dms/fabrica_server.h"
#include "dms/fabrica_zumaro_server.h"
#include "dms/module_catalog.h"

namespace dms::modules::fabrica {

// The module's server classes, each under the component its description names.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmFabricaZumaroServer>();
    catalog.Add<TdmFabricaServer>();
}

}  // namespace dms::modules::fabrica
