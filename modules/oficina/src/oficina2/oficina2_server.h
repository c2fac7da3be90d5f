// The second workshop module of each session: the providers of the request,
// order, budget, kit, tool, packing-list, checklist and mechanic-schedule
// screens, among them the mechanics' weekly booking slots.
//
// The frame lives in oficina2_server.cpp, the provider catalogue and the
// after-open handlers in provedores.cpp, the server-side client datasets in
// pecas_solicitadas.cpp and the insertion and re-pricing of request items in
// itens_oficina.cpp.
#pragma once

#include <memory>
#include <string>

#include "dms/db/client_dataset.h"
#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace veskppso {
// The automaker parts-and-service package object: made by CriadmServer,
// finalised when the module ends.
class TdmPPSO {
public:
    virtual ~TdmPPSO() = default;
    virtual void FinalizaDM() = 0;
};
}  // namespace veskppso

namespace dms {

class TdmOficinaServer;

class TdmOficina2Server : public ServerModuleOf<TdmOficina2Server> {
public:
    TdmOficina2Server();
    // Closes the open datasets, then finalises the package object when there
    // is one (an error while finalising is ignored).
    ~TdmOficina2Server() override;

    // The frame and providers of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Seconds left in an automaker recall answer wait; 0 when none is awaited.
    int seg_honda = 0;
    // The session's workshop module, looked up by the item operations.
    TdmOficinaServer* dmOficinaServer = nullptr;
    // The automaker parts-and-service package object; none until CriadmServer.
    std::unique_ptr<veskppso::TdmPPSO> ddmPPSOBPL;

    // --- request items ------------------------------------------------------
    // Inserts the packet's parts and services into the attendance's requests
    // (and into its open order where the request allows), priced, numbered
    // and, for parts going to the order, reserved in the workshop's budgeted
    // stock. All of the call or nothing: its own transaction, or a savepoint
    // inside the session's. Answers "" or the reason it stopped.
    std::string IncluiItemsOficina(int pEmpresa, int pRevenda, int pContato, int pCliente, int pPoliticaAtendimento,
                                   transport::Packet& pcdsItens, transport::Packet& pcdsSolicitacao,
                                   transport::Packet& pcdsParametros, bool pEhOS, const std::string& pModeloServico,
                                   transport::Callback* cbPfMensagem, bool pPvPrecoSiteVW);
    // Prices again the requested parts of one request and the order part
    // lines that came from it; PPoliticaPreco is not used.
    void ObtemNovosValoresOS(int PContato, int PPoliticaPrecoPeca, int PPoliticaPreco, int PNroSolicitacao,
                             const std::string& PTipoServicoOS, const std::string& PNovoTipoServicoOS,
                             const std::string& sPValorizacao, const std::string& sPPromocoes,
                             double dPPctPolitica1Gar, double dPPctPolitica2Gar, double dPPctPolitica3Gar,
                             double dPPctPolitica4Gar, const std::string& PTipoTransacao);

    // --- server-side client datasets ----------------------------------------
    // The requested parts of one request and the order part lines that came
    // from it (parameters Empresa, Revenda, Contato and Nro_Solicitacao).
    db::ClientDataSet cdsPecaSolicitada{"cdsPecaSolicitada"};
    db::ClientDataSet cdsPecaOSPorSol{"cdsPecaOSPorSol"};

    // Their shared handlers: a post or a delete is applied at once; after a
    // failed post the record is back in edit mode, after a failed delete the
    // pending changes are dropped; a cancel drops the pending changes; every
    // refused change goes to HandleReconcileError.
    static void cdsPadraoAfterPost(db::ClientDataSet& DataSet);
    static void cdsPadraoAfterDelete(db::ClientDataSet& DataSet);
    static void cdsPadraoAfterCancel(db::ClientDataSet& DataSet);
    static db::ReconcileAction cdsPadraoReconcileError(db::ClientDataSet& DataSet, db::UpdateKind UpdateKind,
                                                       const std::string& E);

protected:
    void OnBound() override;
    void OnCriadmServer() override;
};

}  // namespace dms
