// The purchasing query module of each session: orders to the automaker and
// their lines, supplier quotations, purchase orders, item details across
// branches, demand history, tax codes, automaker parameters, counter lines
// with their discount and the e-commerce order treatments. Reached only by
// clients.
#pragma once

#include <vector>

#include "dms/ds_server_module.h"

namespace dms {

class TdmPecaConServer : public ServerModuleOf<TdmPecaConServer> {
public:
    TdmPecaConServer();

    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
    // Its providers with their statements and update keys.
    static std::vector<ProviderRow> Provedores();

    // The items of an e-commerce order treatment: a row is found by its
    // treatment and the company, branch and item the rows carry, never
    // across treatments (without the treatment nothing is marked and
    // changes are refused).
    static void sdsOrderTreatmentItemsAfterOpen(db::SQLDataSet& sds);
};

}  // namespace dms
