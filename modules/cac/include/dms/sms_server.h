// The SMS query module of each session; reached only by clients. Its
// statements are adapted before each open only.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmSMSServer : public ServerModuleOf<TdmSMSServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

}  // namespace dms
