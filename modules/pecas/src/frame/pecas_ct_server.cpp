/*
 * Describes a module with providers and no methods of its own, and gives its three demand datasets
 * a common after-open handler.
 */
#include "dms/pecas_ct_server.h"

#include "dms/db/dataset.h"

namespace dms {

const ModuleDescription& TdmPecasCTServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmPecasCTServer",
        .serverClass = "DSServerClassDMPecaCT",
        .providers = Provedores(),
    };
    return description;
}

TdmPecasCTServer::TdmPecasCTServer() {
    // The names must match the datasets' own; a further demand dataset gets the same treatment by
    // being added to this list.
    for (const char* sds : {"sdsDemanda", "sdsDemandaSimOC", "sdsDemandaGer"})
        Sds(sds).SetAfterOpen(&sdsDemandaAfterOpen);
}

const transport::MethodTable& TdmPecasCTServer::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
