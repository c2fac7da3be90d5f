#include "dms/geral1_server.h"

namespace dms {

const ModuleDescription& TdmGeral1Server::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmGeral1Server",
        .serverClass = "DSServerClassDMGeral1",
        .statementStore = false,
        .beforeOpen = BeforeOpenForm::A,
        .branch = AdapterBranch::Session,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesNothing,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::CloseDataSets,
    };
    return description;
}

const transport::MethodTable& TdmGeral1Server::MetodosGeral1() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

const transport::MethodTable& TdmGeral1Server::OwnMethods() {
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosGeral1(), &MetodosAdministracao()});
    return table;
}

}  // namespace dms
