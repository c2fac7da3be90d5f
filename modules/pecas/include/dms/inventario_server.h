// The inventory query module of each session; reached only by clients.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmInventarioServer : public ServerModuleOf<TdmInventarioServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- inventory queries (begin) ---
    // --- inventory queries (end) ---

    // --- distributor price lists (begin) ---
    // --- distributor price lists (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosListaPreco();
};

}  // namespace dms
