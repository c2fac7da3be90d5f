// The incoming-invoice module of each session: the invoice header, items,
// taxes and free-description lines of the entry screens, the fiscal codes and
// registries they offer, the purchase orders and budgets an invoice settles
// and the remittances of outside services. Reached only by clients.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmNotasEntradaServer : public ServerModuleOf<TdmNotasEntradaServer> {
public:
    TdmNotasEntradaServer();

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The departments statement as adapted to the session's database at
    // binding, for the client to build its own department queries on.
    std::string GetCommandTextsdsDepartamento();
    // Whether the automaker log has a row of the session's company and
    // branch for that process date and time and identification.
    bool VerificaLog(const std::string& identificacao, const std::string& DtMovto);
};

}  // namespace dms
