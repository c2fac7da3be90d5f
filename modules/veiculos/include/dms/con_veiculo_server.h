// The vehicle query module of each session: vehicle selection, stock and
// detail listings with the client's statement, a customer's vehicles, option
// filters, cost-formula values and the catalogue of a classified-ads site.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmConVeiculoServer : public ServerModuleOf<TdmConVeiculoServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // Adapts with branch 1 whatever the session's branch.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;
};

}  // namespace dms
