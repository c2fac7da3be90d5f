/*
 * Describes a module that offers only providers: its method table is an explicitly empty list, and
 * both objects are built once on first use.
 */
#include "dms/peca2_server.h"

namespace dms {

const ModuleDescription& TdmPeca2Server::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmPeca2Server",
        .serverClass = "DSServerClassDMPeca2",
        .providers = Provedores(),
    };
    return description;
}

const transport::MethodTable& TdmPeca2Server::OwnMethods() {
    static const transport::MethodTable table(std::vector<transport::MethodSpec>{});
    return table;
}

}  // namespace dms
