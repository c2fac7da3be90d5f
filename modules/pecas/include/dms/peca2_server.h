// The parts lookup module of each session (unavailability, ICE import,
// items by public code, pending parts, transaction types, departments,
// price tables and checklists); reached only by clients.
#pragma once

#include <vector>

#include "dms/ds_server_module.h"

namespace dms {

class TdmPeca2Server : public ServerModuleOf<TdmPeca2Server> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
    // Its providers with their statements and update keys.
    static std::vector<ProviderRow> Provedores();
};

}  // namespace dms
