#include "dms/cac_bd_server.h"

namespace dms {

const ModuleDescription& TdmCACBDServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmCACBDServer",
        .serverClass = "DSServerClassDMCACBD",
        .statementStore = false,
        .beforeOpen = BeforeOpenForm::A,
        .branch = AdapterBranch::One,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::Nothing,
    };
    return description;
}

const transport::MethodTable& TdmCACBDServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
