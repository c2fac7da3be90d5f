// Server methods of the parts month close.
#include "dms/peca_server.h"

namespace dms {

const transport::MethodTable& TdmPecaServer::MetodosEncerramento() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
