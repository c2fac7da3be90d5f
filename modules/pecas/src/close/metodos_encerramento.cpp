// Server methods of the parts month close.
#include "dms/peca_server.h"

namespace dms {

const transport::MethodTable& TdmPecaServer::MetodosEncerramento() {
    using transport::Method;
    using M = TdmPecaServer;
    static const transport::MethodTable table{
        Method("EncerraMes", &M::EncerraMes),
        Method("ExecutaClassificacao", &M::ExecutaClassificacao),
        Method("ExecutaClassificacaoCliente", &M::ExecutaClassificacaoCliente),
    };
    return table;
}

}  // namespace dms
