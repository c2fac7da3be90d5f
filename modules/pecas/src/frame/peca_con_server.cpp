/*
 * Describes a module that publishes providers but no methods of its own, and hooks one dataset
 * when an instance is created.
 */
#include "dms/peca_con_server.h"

#include "dms/db/dataset.h"

namespace dms {

const ModuleDescription& TdmPecaConServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmPecaConServer",
        .serverClass = "DSServerClassDMPecaCon",
        .beforeOpen = BeforeOpenForm::ANoLineFeedReplacement,
        .providers = Provedores(),
    };
    return description;
}

// The handler is attached in the constructor so that it is already in place at the first opening.
TdmPecaConServer::TdmPecaConServer() { Sds("sdsOrderTreatmentItems").SetAfterOpen(&sdsOrderTreatmentItemsAfterOpen); }

const transport::MethodTable& TdmPecaConServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
