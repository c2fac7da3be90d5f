// Small helpers of the return object: the session's parameters.
#pragma once

#include "dms/aplicacao.h"
#include "dms/integracao_financeira_server.h"

namespace dms::devolucao {

inline int EmpresaSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Empresa() : 0; }
inline int RevendaSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Revenda() : 0; }
inline int UsuarioSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Usuario() : 0; }
// The session's processing date (the module's current date without one).
inline double DataProcessamentoSessao(const TdmIntegracaoFinanceiraServer& m) {
    return m.Aplicacao ? m.Aplicacao->DataProcessamento() : m.DataAtual;
}

}  // namespace dms::devolucao
