#include "dms/peca_server.h"

namespace dms {

// The server methods of the stock routines.
const transport::MethodTable& TdmPecaServer::MetodosEstoque() {
    using transport::Method;
    using M = TdmPecaServer;
    static const transport::MethodTable table{
        Method("AcertaEstoque", &M::AcertaEstoque),
        Method("AcertaEstoqueCompleto", &M::AcertaEstoqueCompleto),
        Method("AcertaEstoqueCompletoC", &M::AcertaEstoqueCompletoCRemoto),
    };
    return table;
}

}  // namespace dms
