// Server methods of the general-functions module: automatic e-mails.
#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosEmailsAutomaticos() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
