// The second workshop module of each session: the providers of the request,
// order, budget, kit, tool, packing-list, checklist and mechanic-schedule
// screens, among them the mechanics' weekly booking slots.
//
// The frame lives in oficina2_server.cpp, the provider catalogue and the
// after-open handlers in provedores.cpp, the server-side client datasets in
// pecas_solicitadas.cpp, the insertion and re-pricing of request items in
// itens_oficina.cpp, the automaker queries, the recall wait and the
// signature removal in consultas_montadora.cpp and the event-log statement in
// log_lancamento.cpp.
#pragma once

#include <memory>
#include <string>

#include "dms/db/client_dataset.h"
#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace veskppso {
// The automaker parts-and-service package object (rzveskppso): made by
// CriadmServer, finalised when the module ends.
class TdmPPSO;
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
    std::string IncluiItemsOficina(int pEmpresa, int pRevenda, int pContato, std::int64_t pCliente, int pPoliticaAtendimento,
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

    // --- automaker parts-and-service queries, recall wait, signature removal
    // Each passes through to the package object with the session's
    // parameters and connection; without the object (no CriadmServer) the
    // call fails.
    std::string ConsultaPPSChassi(std::string& pChassi, std::string& pxmlEnvio, int pContato, int pSolicitacao,
                                  bool pEhAmarok, bool pPvPrecoSiteVW);
    std::string ConsultaPPSParametros(std::string& pxmlEnvio, const std::string& pModeloVeiculo,
                                      const std::string& pModeloServico, const std::string& pMotor,
                                      const std::string& pCombustivel, const std::string& pCambio,
                                      const std::string& pCategoria, const transport::DateTime& pDtaFab,
                                      int pAnoFabIni, int pAnoFabFim, int pAnoModIni, int pAnoModFim, int pContato,
                                      int pSolicitacao, bool pEconomico, bool pPvPrecoSiteVW);
    bool ConsultaVersaoPPS(bool pForca);
    std::string TestaComunicacaoPPS();
    std::string InformacaoSistemaPPS();
    std::string XMLToDataset(const std::string& pXML);
    // The automaker recall query of a chassis: the request goes into the
    // integrator's table and its status is awaited up to twenty seconds on
    // the session's own thread; "9999" when there is none.
    std::string ConsultaRecall(const std::string& Chassi, const std::string& Opcao, const std::string& Tela,
                               std::string& TelaHonda);
    // Asks the maker's DMS API to delete the attendance's signature; never
    // fails the caller (an error goes to the server log).
    void ExcluirAssinaturaAtendimento(int pEmpresa, int pRevenda, int pContato);

    // --- event log of requests and order lines
    // The insert statement of one event of GER_LOG_LANCAMENTO, for the client
    // to run; also asks for the signature removal for the events that change
    // the lines.
    std::string SQLLogLancamento(const std::string& pOrigem, const std::string& pContato,
                                 const std::string& pLancamento, const std::string& pDescLancamento,
                                 const std::string& pSolicitacao, const std::string& pDescSolicitacao,
                                 const std::string& pValorAnterior, const std::string& pValorAtual,
                                 const std::string& pNroOS, const std::string& pTipo);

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
