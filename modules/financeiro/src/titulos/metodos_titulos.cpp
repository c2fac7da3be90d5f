/*
 * Publishes two date services of the financial server under their call names, through a single
 * table built at the first request.
 */
#include "dms/integracao_financeira_server.h"

namespace dms {

const transport::MethodTable& TdmIntegracaoFinanceiraServer::MetodosTitulos() {
    using transport::Method;
    using M = TdmIntegracaoFinanceiraServer;
    static const transport::MethodTable table{
        Method("SomaMesNaData", &M::SomaMesNaData),
        Method("RetornaDataSePrimeiraParcela", &M::RetornaDataSePrimeiraParcela),
    };
    return table;
}

}  // namespace dms
