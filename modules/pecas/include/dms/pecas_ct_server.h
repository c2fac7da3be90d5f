// The parts consultation query module of each session: an item's demand
// history, substitutes, public-code relations, open orders, kits,
// promotions, purchase orders, pending workshop parts and the inputs of the
// client's purchase-order simulation. Reached only by clients.
#pragma once

#include <vector>

#include "dms/ds_server_module.h"

namespace dms {

class TdmPecasCTServer : public ServerModuleOf<TdmPecasCTServer> {
public:
    TdmPecasCTServer();

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
    // Its providers with their statements and update keys.
    static std::vector<ProviderRow> Provedores();

    // The demand history datasets: the key fields must be there, and the
    // computed DEMANDA (which must be there too) is never written back.
    static void sdsDemandaAfterOpen(db::SQLDataSet& sds);
};

}  // namespace dms
