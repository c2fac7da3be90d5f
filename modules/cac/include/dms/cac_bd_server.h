// The CRM registry module of each session; reached only by clients.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmCACBDServer : public ServerModuleOf<TdmCACBDServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

private:
    void OnBound() override;
};

}  // namespace dms
