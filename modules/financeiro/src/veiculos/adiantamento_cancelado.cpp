#include "dms/integracao_financeira_server.h"

namespace dms {

bool TdmIntegracaoFinanceiraServer::VerificaADCR(const Componente&, int, int, int, int) { return false; }

}  // namespace dms
