// Server methods of the data-lake export and the payment-hub client.
#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosDataLake() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
