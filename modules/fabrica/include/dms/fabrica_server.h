// The parameter and notice tables of the other automakers whose interfaces
// the dealership may feed (Citroën, Hyundai, Audi and the HON_/HAD_ tables):
// providers with the update keys of each dataset and nothing more. No other
// module looks it up.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmFabricaServer : public ServerModuleOf<TdmFabricaServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    TdmFabricaServer();

    // Provider requests; an update through the Audi dealers' data that would
    // change more than one row is refused before anything is written.
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;
};

}  // namespace dms
