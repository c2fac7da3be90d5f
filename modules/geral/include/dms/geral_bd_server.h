// The general data module of each session: the parts selection screen, the
// ICMS sharing surcharge, the message lists and the departmental tables.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmGeralBDServer : public ServerModuleOf<TdmGeralBDServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

}  // namespace dms
