#include "dms/geral_server.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::MetodosNotas() {
    static const transport::MethodTable table{};
    return table;
}

}  // namespace dms
