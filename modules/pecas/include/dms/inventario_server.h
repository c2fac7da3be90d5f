// The inventory query module of each session; reached only by clients.
#pragma once

#include "dms/ds_server_module.h"

namespace dms {

class TdmInventarioServer : public ServerModuleOf<TdmInventarioServer> {
public:
    // The frame of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // --- inventory queries (begin) ---
    // The providers of the inventory screens with their statements and
    // update keys.
    static std::vector<ProviderRow> Provedores();
    // --- inventory queries (end) ---

    // --- distributor price lists (begin) ---
    // Imports the distributor's price list of the first brand ("MITS") from
    // the client's stream; empty when the import ran to its end, otherwise
    // the message of what stopped it.
    std::string ImpListaPrecoMit(const transport::Bytes& PArqPrecos, bool pBarraStatus,
                                 const std::string& pItemSimilarComoAlternativo, const std::string& pAtuaDescricao,
                                 const std::string& pImpPisCofins, const std::string& pAtuCoefICMS,
                                 const std::string& pAtuaCoefGarantia, const std::string& pMarca,
                                 const std::string& pUnidadeMedida, const std::string& pGrupoDesconto,
                                 const std::string& pNomeArq, double pCoefICMS, double pCoefGarantia, int pGrupo,
                                 int pCategoria, int pCodTributacaoE, int pCodTributacaoS, int pAtualizaNCMItem,
                                 transport::Callback* cbPfMensagem);
    // The same for the second brand ("SUZU"); the result may also be the
    // run's classification alerts as comma text.
    std::string ImpListaPrecoSuz(const transport::Bytes& PArqPrecos, bool pBarraStatus,
                                 const std::string& pItemSimilarComoAlternativo, const std::string& pAtuaDescricao,
                                 const std::string& pAtuaCoefGarantia, const std::string& pMarca,
                                 const std::string& pUnidadeMedida, const std::string& pGrupoDesconto,
                                 const std::string& pNomeArq, double pCoefICMS, double pCoefGarantia, int pGrupo,
                                 int pCategoria, int pCodTributacaoE, int pCodTributacaoS, int pAtualizaNCMItem,
                                 transport::Callback* cbPfMensagem);
    // --- distributor price lists (end) ---

private:
    // The method tables of the module's source files, joined by OwnMethods.
    static const transport::MethodTable& MetodosFrame();
    static const transport::MethodTable& MetodosListaPreco();
};

}  // namespace dms
