// The second general module of each session: user, group, menu and
// function maintenance, free report queries, the batched query, audit
// triggers, XML signing and the remote administration of the server.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmGeral1Server : public ServerModuleOf<TdmGeral1Server> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- users, groups, menus, functions, queries and classified ads (begin) ---
    // --- users, groups, menus, functions, queries and classified ads (end) ---

    // --- audit triggers, XML signing and remote administration (begin) ---
    // --- audit triggers, XML signing and remote administration (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosGeral1();
    static const transport::MethodTable& MetodosAdministracao();

    // --- users, groups, menus, functions, queries and classified ads, private (begin) ---
    // --- users, groups, menus, functions, queries and classified ads, private (end) ---

    // --- audit triggers, XML signing and remote administration, private (begin) ---
    // --- audit triggers, XML signing and remote administration, private (end) ---
};

}  // namespace dms
