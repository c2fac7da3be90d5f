#include "dms/integracao_financeira_server.h"

namespace dms {

// The published routines of the titles that payment conditions consume.
const transport::MethodTable& TdmIntegracaoFinanceiraServer::MetodosCaixa() {
    using transport::Method;
    using M = TdmIntegracaoFinanceiraServer;
    static const transport::MethodTable table{
        Method("retornaSaldoAd", &M::retornaSaldoAd),
        Method("VerificaProxAdiantamento", &M::VerificaProxAdiantamento),
    };
    return table;
}

}  // namespace dms
