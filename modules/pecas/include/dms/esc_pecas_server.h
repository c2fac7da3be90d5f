// The counter-sale and quotation module of each session (counter and
// boutique attendances, quotations). Other modules reach the session's
// instance through RetornadmEscPecasServer.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmEscPecasServer : public ServerModuleOf<TdmEscPecasServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();
};

// The calling session's counter-sale module, or nullptr (also when the
// lookup fails); creates none.
TdmEscPecasServer* RetornadmEscPecasServer();

}  // namespace dms
