/*
 * Describes the inventory server module and builds its method table by joining an empty table of
 * its own with the one from MetodosListaPreco().
 */
#include "dms/inventario_server.h"

namespace dms {

const ModuleDescription& TdmInventarioServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmInventarioServer",
        .serverClass = "DSServerClassDMInventarioServer",
        .providers = Provedores(),
    };
    return description;
}

// Contributes no methods, yet gives OwnMethods() a table to join, so an entry added here is
// published without touching the join.
const transport::MethodTable& TdmInventarioServer::MetodosFrame() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

const transport::MethodTable& TdmInventarioServer::OwnMethods() {
    static const transport::MethodTable table = transport::MethodTable::Join({&MetodosFrame(), &MetodosListaPreco()});
    return table;
}

}  // namespace dms
