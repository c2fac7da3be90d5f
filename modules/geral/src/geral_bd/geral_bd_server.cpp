#include "dms/geral_bd_server.h"

namespace dms {

const ModuleDescription& TdmGeralBDServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmGeralBDServer",
        .serverClass = "DSServerClassDMGeralBD",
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

const transport::MethodTable& TdmGeralBDServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
