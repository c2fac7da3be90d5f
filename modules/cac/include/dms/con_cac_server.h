// The CRM query module of each session (attendance panel); reached only by
// clients.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmConCacServer : public ServerModuleOf<TdmConCacServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

}  // namespace dms
