#include "dms/funcoes_gerais_server.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::MetodosFrame() {
    static const transport::MethodTable table{};
    return table;
}

}  // namespace dms

namespace dms {

TdmFuncoesGeraisServer::TdmFuncoesGeraisServer() = default;
TdmFuncoesGeraisServer::~TdmFuncoesGeraisServer() = default;

const ModuleDescription& TdmFuncoesGeraisServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmFuncoesGeraisServer",
        .serverClass = "DSServerClassDMFuncoesGerais",
        .registeredUnder = "ListofdmFuncoesGeraisServer",
    };
    return description;
}

}  // namespace dms
