// Audit triggers, XML signing and the remote administration of the server.
#include "dms/geral1_server.h"

namespace dms {

const transport::MethodTable& TdmGeral1Server::MetodosAdministracao() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
