// The print-layout module of each session: the providers of the branch's
// printed-form layouts.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmGeralLayoutServer : public ServerModuleOf<TdmGeralLayoutServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

}  // namespace dms
