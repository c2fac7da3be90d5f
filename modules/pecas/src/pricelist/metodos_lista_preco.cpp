// Server methods of the distributor price-list imports.
#include <string>

#include "dms/aplicacao.h"
#include "dms/inventario_server.h"
#include "dms/transport/session.h"
#include "lista_preco.h"

namespace dms {

namespace {

// What both entry points give the importer before its run.
void PreparaImportador(TdmInventarioServer& modulo, listapreco::TListaPreco& importador,
                       const transport::Bytes& PArqPrecos, bool pBarraStatus, int pAtualizaNCMItem) {
    // The importer gets the address of the module's own connection. It is a local object of the
    // server method, so it is gone before the call returns to the module.
    importador.SetConexao(&modulo.Db());
    const std::shared_ptr<TAplicacao>& aplicacao = modulo.Aplicacao;
    importador.iAtualizaNCMItem = pAtualizaNCMItem;
    // Without an application the processing date stays 0, and the database name and company keep
    // the importer's defaults.
    if (aplicacao) {
        importador.tDataProcessamento = aplicacao->DataProcessamento();
        importador.sBancoDados = aplicacao->BancoDados();
        importador.iEmpresa = aplicacao->Empresa();
    }
    // The parameter is const, so the importer gets a copy of its own, which it can free without
    // touching the caller's data.
    importador.FArqPrecos = PArqPrecos.data;
    importador.FBarraStatus = pBarraStatus;
    importador.oAplicacao = aplicacao;
    // A call made outside a session leaves iSessao at its default.
    if (transport::Session* s = transport::CurrentSession()) importador.iSessao = s->Id();
}

}  // namespace

// Each call builds its own importer, so two calls share no options or results. The common data
// goes in first, then the options, and the run comes last because it reads them from the members.
std::string TdmInventarioServer::ImpListaPrecoMit(
    const transport::Bytes& PArqPrecos, bool pBarraStatus, const std::string& pItemSimilarComoAlternativo,
    const std::string& pAtuaDescricao, const std::string& pImpPisCofins, const std::string& pAtuCoefICMS,
    const std::string& pAtuaCoefGarantia, const std::string& pMarca, const std::string& pUnidadeMedida,
    const std::string& pGrupoDesconto, const std::string& pNomeArq, double pCoefICMS, double pCoefGarantia, int pGrupo,
    int pCategoria, int pCodTributacaoE, int pCodTributacaoS, int pAtualizaNCMItem, transport::Callback* cbPfMensagem) {
    listapreco::TListaPrecoMit importador;
    PreparaImportador(*this, importador, PArqPrecos, pBarraStatus, pAtualizaNCMItem);
    importador.sItemSimilarComoAlternativo = pItemSimilarComoAlternativo;
    importador.sAtuaDescricao = pAtuaDescricao;
    importador.sImpPisCofins = pImpPisCofins;
    importador.sAtuCoefICMS = pAtuCoefICMS;
    importador.sAtuaCoefGarantia = pAtuaCoefGarantia;
    importador.dCoefICMS = pCoefICMS;
    importador.dCoefGarantia = pCoefGarantia;
    importador.sMarca = pMarca;
    importador.iGrupo = pGrupo;
    importador.sUnidadeMedida = pUnidadeMedida;
    importador.iCategoria = pCategoria;
    importador.sGrupoDesconto = pGrupoDesconto;
    importador.iCodTributacaoE = pCodTributacaoE;
    importador.iCodTributacaoS = pCodTributacaoS;
    // Comes after the connection, the company and the options are set. No result of it is used
    // here, so only an exception raised by it keeps the run from starting.
    importador.VerificaDtaHoraArq(pNomeArq);
    return importador.ImportaListaPreco(cbPfMensagem);
}

// Takes the same path as the first brand's method, but has no parameters for sImpPisCofins and
// sAtuCoefICMS, which therefore stay empty. The ICMS coefficient itself is still passed. Adjacent
// parameters share types, so a swapped pair of arguments would compile without complaint.
std::string TdmInventarioServer::ImpListaPrecoSuz(const transport::Bytes& PArqPrecos, bool pBarraStatus,
                                                  const std::string& pItemSimilarComoAlternativo,
                                                  const std::string& pAtuaDescricao,
                                                  const std::string& pAtuaCoefGarantia, const std::string& pMarca,
                                                  const std::string& pUnidadeMedida, const std::string& pGrupoDesconto,
                                                  const std::string& pNomeArq, double pCoefICMS, double pCoefGarantia,
                                                  int pGrupo, int pCategoria, int pCodTributacaoE, int pCodTributacaoS,
                                                  int pAtualizaNCMItem, transport::Callback* cbPfMensagem) {
    listapreco::TListaPrecoSuz importador;
    PreparaImportador(*this, importador, PArqPrecos, pBarraStatus, pAtualizaNCMItem);
    // Only this brand receives the branch, and it must be set before the run; without an
    // application it keeps its default.
    if (Aplicacao) importador.iRevenda = Aplicacao->Revenda();
    importador.sItemSimilarComoAlternativo = pItemSimilarComoAlternativo;
    importador.sAtuaDescricao = pAtuaDescricao;
    importador.sAtuaCoefGarantia = pAtuaCoefGarantia;
    importador.dCoefICMS = pCoefICMS;
    importador.dCoefGarantia = pCoefGarantia;
    importador.sMarca = pMarca;
    importador.iGrupo = pGrupo;
    importador.sUnidadeMedida = pUnidadeMedida;
    importador.iCategoria = pCategoria;
    importador.sGrupoDesconto = pGrupoDesconto;
    importador.iCodTributacaoE = pCodTributacaoE;
    importador.iCodTributacaoS = pCodTributacaoS;
    importador.VerificaDtaHoraArq(pNomeArq);
    return importador.ImportaListaPreco(cbPfMensagem);
}

// Binds each public method name to its member function. The table is built once, on the first
// call, and being static it stays valid for whoever keeps the reference. An import method added to
// the class needs an entry here to be part of the table.
const transport::MethodTable& TdmInventarioServer::MetodosListaPreco() {
    using transport::Method;
    using M = TdmInventarioServer;
    static const transport::MethodTable table{
        Method("ImpListaPrecoMit", &M::ImpListaPrecoMit),
        Method("ImpListaPrecoSuz", &M::ImpListaPrecoSuz),
    };
    return table;
}

}  // namespace dms
