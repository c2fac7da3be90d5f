// The counter-sale and quotation module of each session (counter and
// boutique attendances, quotations). Other modules reach the session's
// instance through RetornadmEscPecasServer.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

class TdmEscPecasServer : public ServerModuleOf<TdmEscPecasServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Fills the header of the counter-sale screen for the attendance
    // pNrContato of the session's branch: the attendance's opening user, its
    // salesperson and department (recording the screen's when it has none),
    // their captions, the first quotation, the payment forms, the additional
    // values and whether the company integrates with SAP.
    void PovoaEscPecas(int& pUsuarioOriginal, int& pCodigoVendedor, int& pCodigoDepartamento, int& pNroOrcamento,
                       std::string& pedtVendedor, std::string& pedtDepartamento, std::string& pExpedicao,
                       std::string& pFretePorConta, transport::Packet& oLcFormaPagamento, double& pvlrAdicional,
                       bool& pUsaIntegracaoSAP, int pCodigoUsuVendedor, int pNrContato);
    // The item's description; empty when there is none.
    std::string Descricao_Item(int IEstoque);
};

// The calling session's counter-sale module, or nullptr (also when the
// lookup fails); creates none.
TdmEscPecasServer* RetornadmEscPecasServer();

}  // namespace dms
