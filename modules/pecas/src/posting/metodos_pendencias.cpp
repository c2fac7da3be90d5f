/*
 * Builds one of the method groups that OwnMethods() joins for TdmPecaServer.
 */
#include "dms/peca_server.h"

namespace dms {

// The server methods of the order, pending-part and counter routines.
const transport::MethodTable& TdmPecaServer::MetodosPendencias() {
    using transport::Method;
    using M = TdmPecaServer;
    // The two Cancela entries are bound to functions ending in Remoto but published without that
    // ending; the other four use one name for both.
    static const transport::MethodTable table{
        Method("AtualizaItemPendente", &M::AtualizaItemPendente),
        Method("AtualizaPedidoVolvo", &M::AtualizaPedidoVolvo),
        Method("Cancela_Atendimento_Balcao", &M::Cancela_Atendimento_BalcaoRemoto),
        Method("Cancela_Auto_Giro", &M::Cancela_Auto_GiroRemoto),
        Method("GuardaItensBalcao", &M::GuardaItensBalcao),
        Method("VerificaSeNotaCumpas", &M::VerificaSeNotaCumpas),
    };
    return table;
}

}  // namespace dms
