#include "dms/integracao_financeira_server.h"

namespace dms {

bool TdmIntegracaoFinanceiraServer::IntegraFinanceiro(db::Connection*, int, int, int, const std::string&,
                                                      const std::string&, const std::string&, const std::string&,
                                                      transport::Callback*, int, const std::string&, const std::string&,
                                                      int) {
    return false;  // replaced by the integration entry
}

}  // namespace dms
