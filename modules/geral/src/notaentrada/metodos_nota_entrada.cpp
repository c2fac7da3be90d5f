#include "dms/geral_server.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::MetodosNotaEntrada() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
