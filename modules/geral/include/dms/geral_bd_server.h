// The general data module of each session: the parts selection screen, the
// ICMS sharing surcharge, the message lists and the departmental tables.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

class TdmGeralBDServer : public ServerModuleOf<TdmGeralBDServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The ICMS sharing surcharge of a CFOP for the customer's state; the
    // output keeps the caller's value when no row applies.
    void RetornaPercAcrePartilha(int pCFOP, const std::string& pUFCliente, double& pPercAcrescimoPartilha);
    // One row of the parts selection: replenishment class, ideal turnover and
    // delivery time; unless pPreco, also price, promotion, availability and
    // cost.
    void AtualizaSelPeca(double& pGiroIdeal, double& pPrecoReal, double& pPrecoCusto, double& pDisponivel,
                         int& pPrazoEntrega, std::string& pClABC123, std::string& pTemPromocao, int pItemEstoque,
                         int pItemEstoqueSubstituto, bool pPreco, const std::string& pValorizacao,
                         const std::string& pPromocoes, double pPctPolitica1Gar, double pPctPolitica2Gar,
                         double pPctPolitica3Gar, double pPctPolitica4Gar, double pValPreco, bool pUtilizaPoliticaItem,
                         int pDepartamento, double dLcPctPoliticaOrigem);
};

}  // namespace dms
