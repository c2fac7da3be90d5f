#include "dms/esc_pecas_server.h"

namespace dms {

const ModuleDescription& TdmEscPecasServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmEscPecasServer",
        .serverClass = "DSServerClassDMEscPecas",
        .registeredUnder = "ListofdmEscPecasServer",
        .statementStore = true,
        .beforeOpen = BeforeOpenForm::B,
        .branch = AdapterBranch::Session,
        .adaptsAtBinding = true,
        .takesAtCreation = kTakesNothing,
        .criadmRecordsSession = false,
        .onDestroy = OnDestroy::CloseDataSets,
    };
    return description;
}

const transport::MethodTable& TdmEscPecasServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

TdmEscPecasServer* RetornadmEscPecasServer() { return TdmEscPecasServer::OfSession(); }

}  // namespace dms
