#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosTributos() {
    static const transport::MethodTable table{};
    return table;
}

}  // namespace dms
