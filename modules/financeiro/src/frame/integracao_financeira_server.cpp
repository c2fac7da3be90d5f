#include "dms/integracao_financeira_server.h"

namespace dms {

TdmIntegracaoFinanceiraServer::TdmIntegracaoFinanceiraServer() = default;
TdmIntegracaoFinanceiraServer::~TdmIntegracaoFinanceiraServer() = default;

const ModuleDescription& TdmIntegracaoFinanceiraServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmIntegracaoFinanceiraServer",
        .serverClass = "DSServerClassDMIntegracaoFinanceira",
        .registeredUnder = "ListofdmIntegracaoFinanceiraServer",
        .providers =
            {
                {"dspAuxiliar", "sdsAuxiliar", "", kClientStatement},
                {"dspAuxiliarA", "sdsAuxiliarA", "", kClientStatement},
                {"dspAuxiliarB", "sdsAuxiliarB", "", kClientStatement},
            },
    };
    return description;
}

const transport::MethodTable& TdmIntegracaoFinanceiraServer::OwnMethods() {
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosIntegracao(), &MetodosCaixa(), &MetodosTitulos()});
    return table;
}

TdmIntegracaoFinanceiraServer* RetornadmIntegracaoFinanceiraServer() {
    return TdmIntegracaoFinanceiraServer::OfSession();
}

}  // namespace dms
