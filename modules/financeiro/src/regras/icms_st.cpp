#include "dms/integracao_financeira_server.h"

namespace dms {

void TdmIntegracaoFinanceiraServer::GeraTitulosICMSST(int, int, transport::Callback*, db::Connection*,
                                                      const std::string&, int) {}

}  // namespace dms
