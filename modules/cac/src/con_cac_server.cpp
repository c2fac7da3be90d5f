#include "dms/con_cac_server.h"

namespace dms {

const ModuleDescription& TdmConCacServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmConCacServer",
        .serverClass = "DSServerClassDMConCac",
        .statementStore = false,
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::Session,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesNothing,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::Nothing,
    };
    return description;
}

const transport::MethodTable& TdmConCacServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
