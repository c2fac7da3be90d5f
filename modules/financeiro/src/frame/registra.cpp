/*
 * Links the finance module to the rest of the server: its class goes into the catalog, and a
 * function installed beside it forwards integration requests to the finance module of whichever
 * session is calling.
 */
#include "dms/integracao_financeira_server.h"
#include "dms/module_catalog.h"
#include "dms/servicos_nota_entrada.h"

namespace dms::modules::financeiro {

// The server class of the finance-integration module, for the module list,
// and the general module's way to the session's finance integration.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmIntegracaoFinanceiraServer>();
    InstalaIntegraFinanceiro([](db::Connection* Conexao, int Empresa, int Revenda, int FatOperacao,
                                const std::string& BancoDados, const std::string& NotaFatura,
                                const std::string& TipoIntegracao, const std::string& DataProcessamento,
                                transport::Callback* cbPfMensagem, int pUsuario, const std::string& Tipo,
                                const std::string& TestaCaixaAberto, int AOperacaoAnterior) -> std::optional<bool> {
        // Looked up at each call, because the registration holds no session of its own.
        TdmIntegracaoFinanceiraServer* financeiro = RetornadmIntegracaoFinanceiraServer();
        // No value means that the session has no finance module, which the caller can tell apart
        // from the true or false of IntegraFinanceiro.
        if (!financeiro) return std::nullopt;
        return financeiro->IntegraFinanceiro(Conexao, Empresa, Revenda, FatOperacao, BancoDados, NotaFatura,
                                             TipoIntegracao, DataProcessamento, cbPfMensagem, pUsuario, Tipo,
                                             TestaCaixaAberto, AOperacaoAnterior);
    });
}

}  // namespace dms::modules::financeiro
