// Server methods of the CRM module: CRM contacts, replacement-period scheduling, measures and closing.
#include "dms/cac_server.h"

namespace dms {

// Ties the name a client calls to the member that answers it. The string and the member pointer
// are separate, so renaming a member here leaves the remote name as it was, while changing the
// string changes what clients must ask for. A server method of this group without an entry is not
// reachable through this table.
const transport::MethodTable& TdmCACServer::MetodosContatos() {
    using transport::Method;
    using M = TdmCACServer;
    // A function-local static is built once, on the first call, and C++ guards that construction
    // between threads; later calls reuse it.
    static const transport::MethodTable table{
        Method("NovoContato", &M::NovoContato),
        Method("NovoContatoTran", &M::NovoContatoTran),
        Method("LiberaAtendimentoCliente", &M::LiberaAtendimentoCliente),
        Method("getbPbPrevenda", &M::getbPbPrevenda),
        Method("setbPbPrevenda", &M::setbPbPrevenda),
        Method("getiPbPrevenda", &M::getiPbPrevenda),
        Method("setiPbPrevenda", &M::setiPbPrevenda),
        Method("AgendamentoPeriodoTroca", &M::AgendamentoPeriodoTroca),
        Method("BuscaPeriodoTroca", &M::BuscaPeriodoTroca),
        Method("VerificaPeriodoTroca", &M::VerificaPeriodoTroca),
        Method("EnviaMensagemErroPerTroca", &M::EnviaMensagemErroPerTroca),
        Method("NovaProvidencia", &M::NovaProvidencia),
        Method("FechaContato", &M::FechaContato),
        Method("BuscaUsuarioResgate", &M::BuscaUsuarioResgate),
        Method("resgateContatos", &M::resgateContatos),
        Method("bloqueiaUsuario", &M::bloqueiaUsuario),
        Method("reagendaContatosVencidos", &M::reagendaContatosVencidos),
        Method("verificaTempoLimiteResgate", &M::verificaTempoLimiteResgate),
        Method("EnviaCorreioMarketingPerseguicao", &M::EnviaCorreioMarketingPerseguicao),
        Method("AtualizaLeadVW", &M::AtualizaLeadVW),
        Method("integraLeadsVW", &M::integraLeadsVW),
        Method("retornaUltimoLeadVWContato", &M::retornaUltimoLeadVWContato),
    };
    // The table lives until the program ends, so the reference stays valid for the caller.
    return table;
}

}  // namespace dms
