#include "dms/integracao_financeira_server.h"

namespace dms {

const transport::MethodTable& TdmIntegracaoFinanceiraServer::MetodosIntegracao() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
