// Server methods of the parts prices and profitability.
#include "dms/peca_server.h"

namespace dms {

const transport::MethodTable& TdmPecaServer::MetodosPrecos() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
