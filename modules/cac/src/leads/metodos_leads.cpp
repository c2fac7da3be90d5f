// Server methods of the CRM module: automaker leads, activities and revision selection.
#include "dms/cac_server.h"

namespace dms {

const transport::MethodTable& TdmCACServer::MetodosLeads() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
