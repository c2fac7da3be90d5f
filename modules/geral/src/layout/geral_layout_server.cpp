#include "dms/geral_layout_server.h"

namespace dms {

const ModuleDescription& TdmGeralLayoutServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmGeralLayoutServer",
        .serverClass = "DSServerClassDMGeralLayout",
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

const transport::MethodTable& TdmGeralLayoutServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
