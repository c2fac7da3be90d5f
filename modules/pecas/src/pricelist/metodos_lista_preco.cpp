// Server methods of the distributor price-list imports.
#include "dms/inventario_server.h"

namespace dms {

const transport::MethodTable& TdmInventarioServer::MetodosListaPreco() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
