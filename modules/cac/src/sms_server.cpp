#include "dms/sms_server.h"

namespace dms {

const ModuleDescription& TdmSMSServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmSMSServer",
        .serverClass = "DSServerClassDMSMSServer",
        .statementStore = false,
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::One,
        .adaptsAtBinding = false,
        .takesAtCreation = kTakesNothing,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::Nothing,
    };
    return description;
}

const transport::MethodTable& TdmSMSServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
