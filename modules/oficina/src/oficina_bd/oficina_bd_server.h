// The workshop registry module of each session: the providers of the
// workshop's registry screens (services and their parts, kits, the vehicle
// record with its owners, users, optionals, special needs and remarks,
// maintenance and revision contracts, field-service visit reports, fleet
// types and segments, the truck registries, problems, diagnoses, tools and
// the DTC codes of an order). It has no business methods and no other module
// looks it up: the client opens its providers and applies its changes
// through them.
//
// The frame lives in oficina_bd_server.cpp, the provider catalogue and the
// after-open handlers in provedores.cpp.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmOficinaBDServer : public ServerModuleOf<TdmOficinaBDServer> {
public:
    TdmOficinaBDServer();

    // The frame and providers of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Closes the dataset of that name when it is open; a name that is no
    // component of the module does nothing.
    void FechaSds(const std::string& pNomeSds);
};

}  // namespace dms
