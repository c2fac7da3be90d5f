#include "dms/integracao_financeira_server.h"

namespace dms {

bool TdmIntegracaoFinanceiraServer::PegaInformacaoFormulaVD(int, int, int, int, const std::string&, const std::string&,
                                                            const Componente&, transport::Callback*) {
    return false;
}

void TdmIntegracaoFinanceiraServer::GeraTitulosFormulaVeiculo(int, int, transport::Callback*, db::Connection*,
                                                              const std::string&, int) {}

}  // namespace dms
