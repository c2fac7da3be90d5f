// The module of the automaker this server is built for: the providers of its
// parameter, process, SVT and make/model tables, the workshop's recall
// campaigns, invoice headers, part codes and parts orders, and the import of
// the automaker's parts price list into the parts registry. No other module
// looks it up: clients reach it alone.
//
// The frame and providers live in src/zumaro/fabrica_zumaro_server.cpp, the
// import in src/zumaro/lista_precos_zumaro.cpp.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

namespace transport {
class Callback;
}

class TdmFabricaZumaroServer : public ServerModuleOf<TdmFabricaZumaroServer> {
public:
    static const ModuleDescription& Description();
    static const transport::MethodTable& OwnMethods();

    TdmFabricaZumaroServer();

    // Loads the automaker's fixed-width price list into the parts registry
    // of the session's company (new items, prices, price history, kits of
    // kind "R", the branch's public and warranty price tables) and reports
    // its progress through the callback.
    void ImportarListaPrecosZumaro(const transport::Bytes& sPfArquivo, const std::string& sPfMarca,
                                   const std::string& sPfGrupo, const std::string& sPfGrupoDescontoPeca,
                                   const std::string& sPfGrupoDescontoAcessorios, const std::string& sPfDeEntradaPeca,
                                   const std::string& sPfDeEntradaAcessorios, const std::string& sPfDeSaidaPeca,
                                   const std::string& sPfDeSaidaAcessorios, const std::string& sPfCategoriaPeca,
                                   const std::string& sPfCategoriaAcessorio, double fPfCoeficientePreco,
                                   bool bPfAlteraDescricaoItem, bool bPfAlteraClassificacaoFiscal,
                                   transport::Callback* cbPfMensagem);

    // The branch's dealer number (ZUM_PARAMETRO.NUMERO_DN); "" without a row.
    std::string RetornaNumeroDN();
    // The part's edited code by its group's edit mask, "!", and its inverted
    // code; "ERRO!" when the group has no mask.
    std::string RetornaCodigoEditado(const std::string& pMarca, const std::string& pGrupo, const std::string& pCodigo);
};

}  // namespace dms
