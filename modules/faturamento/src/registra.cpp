#include "dms/cad_cliente_server.h"
#include "dms/faturamento2_server.h"
#include "dms/faturamento_server.h"
#include "dms/module_catalog.h"
#include "dms/notas_entrada_server.h"

namespace dms::modules::faturamento {

// The server classes of the billing modules, for the module list.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmFaturamentoServer>();
    catalog.Add<TdmFaturamento2Server>();
    catalog.Add<TdmCadClienteServer>();
    catalog.Add<TdmNotasEntradaServer>();
}

}  // namespace dms::modules::faturamento
