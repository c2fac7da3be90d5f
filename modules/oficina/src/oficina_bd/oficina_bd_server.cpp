#include "oficina_bd_server.h"

#include <fmt/format.h>

#include "dms/db/dataset.h"
#include "provedores.h"

namespace dms {

const ModuleDescription& TdmOficinaBDServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmOficinaBDServer",
        .serverClass = "DSServerClassDMOficinaBD",
        // No other module looks it up: it is in no session registry.
        .registeredUnder = "",
        // Every statement is adapted before each open, SQL Server included;
        // parameter values stay bound.
        .beforeOpen = BeforeOpenForm::B,
        .providers = oficina_bd::Provedores(),
    };
    return description;
}

const transport::MethodTable& TdmOficinaBDServer::OwnMethods() {
    using transport::Method;
    using M = TdmOficinaBDServer;
    static const transport::MethodTable table{
        Method("FechaSds", &M::FechaSds),
    };
    return table;
}

TdmOficinaBDServer::TdmOficinaBDServer() { oficina_bd::InstalaHandlersProprios(*this); }

void TdmOficinaBDServer::FechaSds(const std::string& pNomeSds) {
    if (db::SQLDataSet* sds = FindSds(pNomeSds)) {
        if (sds->Active()) sds->Close();
        return;
    }
    // A provider is a component of another kind: refused as the frame does.
    if (FindProvider(pNomeSds)) throw db::DbError(fmt::format("{} não é um dataset do módulo.", pNomeSds));
}

}  // namespace dms
