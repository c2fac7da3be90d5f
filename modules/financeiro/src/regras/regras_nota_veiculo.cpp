#include "dms/integracao_financeira_server.h"

namespace dms {

void TdmIntegracaoFinanceiraServer::AtualizaIndiceTitulosVeiculoNovo(int, int, const std::string&, int) {}

void TdmIntegracaoFinanceiraServer::AtualizaVencimentoGarantiaBancaria(int, int, const std::string&, int) {}

void TdmIntegracaoFinanceiraServer::AtualizaVencimentoNotaEntrada(int, int, int, const std::string&) {}

}  // namespace dms
