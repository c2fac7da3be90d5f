// Small helpers of the return object: the session's parameters and the open
// balance of a title as the loaders read it.
#pragma once

#include <string>

#include "dms/aplicacao.h"
#include "dms/integracao_financeira_server.h"
#include "kdt/strings.h"

namespace dms::devolucao {

inline int EmpresaSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Empresa() : 0; }
inline int RevendaSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Revenda() : 0; }
inline int UsuarioSessao(const TdmIntegracaoFinanceiraServer& m) { return m.Aplicacao ? m.Aplicacao->Usuario() : 0; }
// The session's processing date (the module's current date without one).
inline double DataProcessamentoSessao(const TdmIntegracaoFinanceiraServer& m) {
    return m.Aplicacao ? m.Aplicacao->DataProcessamento() : m.DataAtual;
}

// The open balance of the title under the alias t (an expression): its value
// less its payments and, unless only the payments count, less its
// devolutions.
inline std::string SaldoAberto(const std::string& t, bool comDevolucoes) {
    std::string sql =
        "coalesce({T}.VAL_TITULO, 0)"
        " - coalesce((select sum(P.VAL_PAGAMENTO) from FIN_TITULO_PAGAMENTO P where P.EMPRESA = {T}.EMPRESA and"
        " P.REVENDA = {T}.REVENDA and P.TITULO = {T}.TITULO and P.DUPLICATA = {T}.DUPLICATA and"
        " P.CLIENTE = {T}.CLIENTE and P.TIPO = {T}.TIPO), 0)";
    if (comDevolucoes)
        sql +=
            " - coalesce((select sum(D.VAL_DEVOLUCAO) from FIN_DEVOLUCAO D where D.EMPRESA = {T}.EMPRESA and"
            " D.REVENDA = {T}.REVENDA and D.TITULO = {T}.TITULO and D.DUPLICATA = {T}.DUPLICATA and"
            " D.CLIENTE = {T}.CLIENTE and D.TIPO = {T}.TIPO), 0)";
    return kdt::SubstituiStr(sql, "{T}", t);
}

}  // namespace dms::devolucao
