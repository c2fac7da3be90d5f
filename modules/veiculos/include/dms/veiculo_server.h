// The vehicle-sales server module of each session: the providers of the
// vehicle registries the desktop client edits (colours, families, models,
// packages, options, appraisals, cost formulas, fees, subsidies, reservation
// and return types) and of the vehicle records, which accept only changes to
// existing rows.
//
// The frame lives in src/veiculo_server.cpp and the provider catalogue in
// src/provedores.cpp. The records' state codes are in dms/veiculo_estados.h.
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/callback.h"
#include "dms/transport/values.h"

namespace dms {

class TdmVeiculoServer : public ServerModuleOf<TdmVeiculoServer> {
public:
    TdmVeiculoServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // Closes the dataset of that name; a name that is no dataset of the
    // module does nothing.
    void FechaSds(const std::string& pNomeSds);

    // Binds every dataset that is not open to the session's connection as it
    // is now; open datasets stay as they are. The server methods call it
    // first.
    void ReconectaDatasets();

    // Provider requests: as the frame serves them, except that the vehicle
    // records refuse inserted and deleted rows.
    transport::Json Provider(const std::string& provider, const std::string& action,
                             const transport::Json& request) override;

    // Before each open: on SQL Server a statement with parameters keeps its
    // text and its bound values (nested selects too); one without is adapted
    // with its line feeds turned into blanks. Other kinds: always adapted.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;

    // --- The sales desk (src/vendas/) ---

    // Releases the company's reservations whose end has passed before the
    // moment PData ("dd/mm/yyyy hh:nn:ss"), or only those of the vehicle
    // PVeiculo, and tells the salesmen of rental reservations by message.
    void CancelaReservasVencidas(int PEmpresa, const std::string& PData, const std::string& PVeiculo);

    // The next code of a new ("N") or used (anything else) vehicle of the
    // session's company and branch.
    std::string BuscaCodigoVeiculo(const std::string& PNovoUsado);
    // The published option codes of a vehicle record, one display line.
    std::string BuscaOpcVeiculo(int PEmpresa, const std::string& PModelo, const std::string& PChassi);

    // The state of a proposal ("F" while its contact has a pending cash-desk
    // entry); PDescricao gets its text when the state has one.
    std::string BuscaSituacaoProposta(int PEmpresa, int PRevenda, int PProposta, std::string& PDescricao);
    // Whether the payments of the proposal's final negotiation are settled.
    bool LiberaEmissaoNotaPub(int pEmpresa, int pRevenda, int pfProposta);
    // The proposals of the session's branch ready to be invoiced.
    void MontaPropostaVenda(const std::string& sLcComando, const std::string& pParVinculaFin,
                            const std::string& pParPropostaQuitada, transport::Packet& pcdsProposta);

    // The vehicle search: stock, pool, orders and appraisals with sale
    // values, filtered by options and a price range.
    void BuscaVeiculos(transport::Packet& pcdsCadastro, const std::string& sqlVeiculo, const std::string& sqlBolsa,
                       const std::string& sqlPedido, const std::string& sqlAvaliacao, const std::string& pedtFilial,
                       const std::string& pedtConMinimo, const std::string& pedtConMaximo,
                       const std::string& pLstOpcional, bool pcbxIncluirBolsa, bool pcbxIncluirPedido,
                       bool pcbxIncluirAvaliacao, transport::Callback* cbPfMensagem);

    // The price and cost screen: one row per vehicle of the client's stock
    // statement, with the options fitted to each in the second packet.
    void ConsultaCustoVeiculo(const std::string& pFiltro_Empresa, const std::string& pSQL,
                              const std::string& plstLcOpcional, const std::string& plstLcPacote,
                              const std::string& plstTipoFoto, const std::string& pedtConMinimo,
                              const std::string& pedtConMaximo, bool pchkVeiculoSemFoto, bool pchkMostraDadosPedido,
                              int pPar_Proposta, int pPar_Negociacao, transport::Packet& pcdsLocalCadastro,
                              transport::Packet& pcdsLocalOpcionais);

    // One row of the incoming-order log, written on a connection of its own
    // so that it stays when the session's work is rolled back.
    bool GravaIncomingOrder(int pEmpresa, int pRevenda, int pProposta, int pCodigoRetorno, int pIncomingOrder,
                            const std::string& pTipo, const std::string& pStatus, const std::string& pMensagemRetorno,
                            const std::string& pChassi, const std::string& pData, const std::string& pXmlEnvio,
                            const std::string& pXmlRetorno);

    // The classified-ads services, forwarded on the session's connection.
    std::string ICarrosServico1(int pEmpresa, int pRevenda, const std::string& pPassword, const std::string& pUsername,
                                const std::string& pPasswordF, const std::string& pUsernameF);
    void ICarrosServico2(int pEmpresa, int pRevenda);
    void ICarrosServico3(int pEmpresa, int pRevenda);
    void ICarrosServico4(int pEmpresa, int pRevenda);
    void ICarrosServico5(int pEmpresa, int pRevenda);
    void ICarrosServico6(int pEmpresa, int pRevenda);
    void ICarrosServico7(int pEmpresa, int pRevenda);
    void ICarrosServico8(int pEmpresa, int pRevenda);
    void ICarrosServico10(int pEmpresa, int pRevenda, int pAno, int pKm, double pVersaoID, double& pPrecoFipe,
                          double& pPrecoFipeBrasil, double& pPrecoMaximoBrasil, double& pPrecoMinimoBrasil,
                          double& pPrecoMedioBrasil, double& pPrecoFipeUF, double& pPrecoMaximoUF,
                          double& pPrecoMinimoUF, double& pPrecoMedioUF);
    void ICarrosServico11(int pEmpresa, int pRevenda);
    void ICarrosServico12(int pEmpresa, int pRevenda);
    std::string ICarrosServico13(int pEmpresa, int pRevenda, const std::string& pVeiculo, int pCor, int pPorta,
                                 int pCombustivel, int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pPlanID,
                                 int pPrioridade, double pPreco, double pPrecoRevenda, const std::string& pPlaca,
                                 const std::string& pTexto, const std::string& pOpcionais, bool pRecurso1);
    std::string ICarrosServico14(int pEmpresa, int pRevenda, int pAnuncioID);
    std::string ICarrosServico16(int pEmpresa, int pRevenda, const std::string& pVeiculo, int pCor, int pPorta,
                                 int pCombustivel, int pKm, int PAnoModelo, int pAnoProd, int pVersao, int pAnuncio,
                                 int pPlanID, int pPrioridade, double pPreco, double pPrecoRevenda,
                                 const std::string& pPlaca, const std::string& pTexto, const std::string& pOpcionais,
                                 bool pRecurso1);
    int ICarrosServico17(int pEmpresa, int pRevenda, int pAnuncioID, const std::string& pFoto,
                         const std::string& pTipoFoto);
    std::string ICarrosServico18(int pEmpresa, int pRevenda, int pAnuncioID, int pImagemID);
    std::string ICarrosServico19(int pEmpresa, int pRevenda, const std::string& pOrdem, int pAnuncioID);
    std::string ICarrosServico70(int pEmpresa, int pRevenda, const std::string& pAnuncio, const std::string& pVeiculo,
                                 int pCor, int pPorta, int pCombustivel, int pKm, int PAnoModelo, int pAnoProd,
                                 int pVersao, int pPlanID, int pPrioridade, int pMakeId, int pModelId,
                                 double pDealerPhone, double pPreco, double pPrecoRevenda, const std::string& pPlaca,
                                 const std::string& pTexto, const std::string& pOpcionais, const std::string& pState,
                                 const std::string& pTipoAnuncio, bool pRecurso1);
    std::string ICarrosServico71(int pEmpresa, int pRevenda, const std::string& pAnuncioID);
    void ICarrosServico72(int pEmpresa, int pRevenda);
    std::string ICarrosServico73(int pEmpresa, int pRevenda, const std::string& pAnuncioID, const std::string& pFoto,
                                 const std::string& pTipoFoto, int pOrdem);
    std::string ICarrosServico74(int pEmpresa, int pRevenda, const std::string& pAnuncioID,
                                 const std::string& pImagemID);

private:
    bool LiberaEmissaoNota(int pEmpresa, int pRevenda, int pfProposta);
};

}  // namespace dms
