// The second parts module of each session (parts lookups); reached only by
// clients.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmPeca2Server : public ServerModuleOf<TdmPeca2Server> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

}  // namespace dms
