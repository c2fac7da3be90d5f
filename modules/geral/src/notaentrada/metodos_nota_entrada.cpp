#include "dms/geral_server.h"

namespace dms {

// The published methods of the incoming-invoice consolidation.
const transport::MethodTable& TdmGeralServer::MetodosNotaEntrada() {
    using transport::Method;
    using M = TdmGeralServer;
    static const transport::MethodTable table{
        Method("ValidaItensNotaEntrada", &M::ValidaItensNotaEntrada),
    };
    return table;
}

}  // namespace dms
