// Automaker integrations the workshop client may call but this system does
// not offer (Renault and online scheduling, the SOB agenda, the automaker's
// alerts and passage notice): each does nothing and answers an empty text.
#include <string>

#include "dms/oficina_server.h"

namespace dms {

std::string TdmOficinaServer::VerificaInclusaoAgendamentoRenault(int) { return {}; }

std::string TdmOficinaServer::EnviaAgendamentosRenault(int) { return {}; }

std::string TdmOficinaServer::EnviaAgendamentoSOB(int, int, int, int, const std::string&) { return {}; }

std::string TdmOficinaServer::AtualizaVendedorAgendaRenault(const std::string&, const std::string&,
                                                            const std::string&, const std::string&,
                                                            const std::string&) {
    return {};
}

std::string TdmOficinaServer::EnviaAlteracaoAgendamento(const std::string&) { return {}; }

std::string TdmOficinaServer::EnviaAtualizacaoStatusAgendaOnLine(const std::string&, const std::string&,
                                                                 const std::string&, const std::string&,
                                                                 const std::string&, const std::string&) {
    return {};
}

std::string TdmOficinaServer::ConsultaAlertasZumaro(int, int, int, const std::string&) { return {}; }

std::string TdmOficinaServer::EnviaPassagemZumaro(int, int, int, int, int, const std::string&) { return {}; }

void TdmOficinaServer::InserirZumEventoDCheck(int, int, int, const std::string&, int, const std::string&, double) {}

}  // namespace dms
