#include "dms/integracao_financeira_server.h"

namespace dms {

// The published routines of the vehicle-sale titles and of the advances of
// cancelled vehicle invoices.
const transport::MethodTable& TdmIntegracaoFinanceiraServer::MetodosVeiculos() {
    using transport::Method;
    using M = TdmIntegracaoFinanceiraServer;
    static const transport::MethodTable table{
        Method("VerificaADCR", &M::VerificaADCR),
        Method("PegaInformacaoFormulaVD", &M::PegaInformacaoFormulaVD),
    };
    return table;
}

}  // namespace dms
