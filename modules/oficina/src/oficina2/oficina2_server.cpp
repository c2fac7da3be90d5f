#include "oficina2_server.h"

#include "provedores.h"

namespace dms {

const ModuleDescription& TdmOficina2Server::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmOficina2Server",
        .serverClass = "DSServerClassDMOficina2",
        .registeredUnder = "ListofdmOficina2Server",
        // Every statement is adapted before each open, SQL Server included;
        // parameter values stay bound.
        .beforeOpen = BeforeOpenForm::B,
        .takesAtCreation = kTakesGeneralServices,
        .criadmRecordsSession = true,
        .providers = oficina2::Provedores(),
        .dataSets = oficina2::DataSetsDeTrabalho(),
    };
    return description;
}

const transport::MethodTable& TdmOficina2Server::OwnMethods() {
    static const transport::MethodTable table{};
    return table;
}

TdmOficina2Server::TdmOficina2Server() { oficina2::InstalaHandlersProprios(*this); }

}  // namespace dms
