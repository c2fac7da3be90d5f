#include "dms/nota_fiscal_devolucao.h"

#include "dms/integracao_financeira_server.h"

namespace dms {

TNotaFiscalDevolucao::TNotaFiscalDevolucao(TdmIntegracaoFinanceiraServer& Modulo) : modulo_(Modulo) {}

TNotaFiscalDevolucao::~TNotaFiscalDevolucao() = default;

void TNotaFiscalDevolucao::ProcessaDevolucao(const std::string&, int, transport::Callback*) {}

}  // namespace dms
