// Server methods of the general-functions module: invoice salespeople, totals, price history and ERP credit.
#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosNotasVendedores() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
