// Workshop part lines and the look-ups of the general module.
#include "dms/geral_server.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::MetodosOficina() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
