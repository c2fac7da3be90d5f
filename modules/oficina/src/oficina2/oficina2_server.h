// The second workshop module of each session: the providers of the request,
// order, budget, kit, tool, packing-list, checklist and mechanic-schedule
// screens, among them the mechanics' weekly booking slots.
//
// The frame lives in oficina2_server.cpp, the provider catalogue and the
// after-open handlers in provedores.cpp.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmOficina2Server : public ServerModuleOf<TdmOficina2Server> {
public:
    TdmOficina2Server();

    // The frame and providers of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Seconds left in an automaker recall answer wait; 0 when none is awaited.
    int seg_honda = 0;
};

}  // namespace dms
