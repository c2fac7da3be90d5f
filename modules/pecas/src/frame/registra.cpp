#include "dms/esc_pecas_server.h"
#include "dms/inventario_server.h"
#include "dms/module_catalog.h"
#include "dms/peca2_server.h"
#include "dms/peca_con_server.h"
#include "dms/peca_server.h"
#include "dms/pecas_ct_server.h"

namespace dms::modules::pecas {

// The server classes of the parts modules, for the module list.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmPecaServer>();
    catalog.Add<TdmEscPecasServer>();
    catalog.Add<TdmPecasCTServer>();
    catalog.Add<TdmPeca2Server>();
    catalog.Add<TdmInventarioServer>();
    catalog.Add<TdmPecaConServer>();
}

}  // namespace dms::modules::pecas
