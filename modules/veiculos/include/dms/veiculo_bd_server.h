// The vehicle registry module of each session: the registries the desktop
// client edits (the vehicle pool, options, packages and their yearly prices,
// model editions, bonus details, finance companies, the finance returns of a
// negotiation, proposal checklists, the GM sale notice, the Ford programmes'
// contact lists) and the next return number of a negotiation.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmVeiculoBDServer : public ServerModuleOf<TdmVeiculoBDServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    // One more than the greatest return of the negotiation of the session's
    // company and branch; 1 when it has none. The number is not reserved.
    int BuscaSequenciaRetorno(int PProposta, int PNegociacao);

    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;
};

}  // namespace dms
