// The CRM query module of each session (attendance panel); reached only by
// clients.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

class TdmConCacServer : public ServerModuleOf<TdmConCacServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Fills the showroom's attendance panel of one day: one row per salesman
    // of pComando (the client's statement), one text cell per time slot
    // (the packet's fields from the tenth on, named by the slot's time).
    void PovoaPainelAtendimento(transport::Packet& oPvAgenda, const std::string& pComando,
                                const std::string& pedtDataAgenda, const std::string& pTempoAtendimento);

private:
    // The occupation of the slot [inicio, fim) of one salesman: a block, a
    // panel appointment, a store appointment or "" when free.
    std::string OcupacaoHorario(int empresa, int revenda, int vendedor, int usuario, double inicio, double fim);
};

}  // namespace dms
