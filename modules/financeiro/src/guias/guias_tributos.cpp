#include "dms/integracao_financeira_server.h"

namespace dms {

void TdmIntegracaoFinanceiraServer::GeraTitulosDIFAL(int, int, transport::Callback*, db::Connection*,
                                                     const std::string&, int) {}

void TdmIntegracaoFinanceiraServer::GeraTitulosFCP(int, int, transport::Callback*, db::Connection*, const std::string&,
                                                   int) {}

void TdmIntegracaoFinanceiraServer::GeraTitulosICMSAntecipado(int, int, transport::Callback*, db::Connection*,
                                                              const std::string&, int) {}

void TdmIntegracaoFinanceiraServer::GeraTitulosICMSRetidoRecolher(int, int, transport::Callback*, db::Connection*,
                                                                  const std::string&, int) {}

void TdmIntegracaoFinanceiraServer::GeraTitulosFunrural(int, int, transport::Callback*, db::Connection*,
                                                        const std::string&, int) {}

}  // namespace dms
