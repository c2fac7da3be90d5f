/*
 * Adds six server classes to the catalogue and installs a function through which invoice posting
 * can be reached without naming TdmPecaServer.
 */
#include "dms/esc_pecas_server.h"
#include "dms/inventario_server.h"
#include "dms/module_catalog.h"
#include "dms/peca2_server.h"
#include "dms/peca_con_server.h"
#include "dms/peca_server.h"
#include "dms/pecas_ct_server.h"
#include "dms/servicos_nota_entrada.h"

namespace dms::modules::pecas {

// The server classes of the parts modules, for the module list, and the
// general module's way to the session's invoice posting.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmPecaServer>();
    catalog.Add<TdmEscPecasServer>();
    catalog.Add<TdmPecasCTServer>();
    catalog.Add<TdmPeca2Server>();
    catalog.Add<TdmInventarioServer>();
    catalog.Add<TdmPecaConServer>();
    // The lambda captures nothing and looks the module up on each call, so it follows the current
    // session. An empty optional means there was no module and nothing was posted, which differs
    // from any number the posting returns; mensagemTran is then left as it was.
    InstalaTransacionaNotaFiscal(
        [](db::Connection* conexao, int Empresa, int Revenda, double NotaFiscal, const std::string& SerieNotaFiscal,
           const std::string& Transacao, int Contador, const std::string& BancoDados, const std::string& Operacao,
           const std::string& Dta_Processamento, transport::Callback* cbPfMensagem, const std::string& TipoPeca,
           bool AProcessaEstoqueTerceiros, std::string& mensagemTran) -> std::optional<int> {
            TdmPecaServer* pecas = RetornadmPecaServer();
            if (!pecas) return std::nullopt;
            int resultado = pecas->Transaciona_Nota_Fiscal(conexao, Empresa, Revenda, NotaFiscal, SerieNotaFiscal,
                                                           Transacao, Contador, BancoDados, Operacao, Dta_Processamento,
                                                           cbPfMensagem, TipoPeca, AProcessaEstoqueTerceiros);
            // Read after the posting has returned, so the caller gets the text as it stands at the
            // end of the run.
            mensagemTran = pecas->getsPbMensagemTran();
            return resultado;
        });
}

}  // namespace dms::modules::pecas
