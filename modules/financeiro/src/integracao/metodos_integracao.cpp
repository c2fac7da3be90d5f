#include "dms/integracao_financeira_server.h"

namespace dms {

// The server methods of the integration entry and of the module's frame
// (CriadmServer and FechaSds take the place of the shared ones).
const transport::MethodTable& TdmIntegracaoFinanceiraServer::MetodosIntegracao() {
    using transport::Method;
    using M = TdmIntegracaoFinanceiraServer;
    static const transport::MethodTable table{
        Method("IntegraFinanceiro", &M::IntegraFinanceiroServidor),
        Method("VerificaSeClienteEspecial", &M::VerificaSeClienteEspecial),
        Method("LancaCaixaBancos", &M::LancaCaixaBancos),
        Method("CriaAdiantamentoTEF", &M::CriaAdiantamentoTEF),
        Method("CriaAdiantamentoTitulo", &M::CriaAdiantamentoTitulo),
        Method("CriadmServer", &M::CriadmServer),
        Method("FechaSds", &M::FechaSds),
    };
    return table;
}

}  // namespace dms
