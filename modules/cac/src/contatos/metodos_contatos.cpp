// Server methods of the CRM module: CRM contacts, replacement-period scheduling, measures and closing.
#include "dms/cac_server.h"

namespace dms {

const transport::MethodTable& TdmCACServer::MetodosContatos() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
