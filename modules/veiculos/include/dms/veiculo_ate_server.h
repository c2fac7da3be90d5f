// The sales attendance module of each session: the providers behind the
// proposal screens (the proposal, its vehicle and options, negotiations with
// payments, accessories, returns, courtesies and modalities, appraisals,
// messages, orders, delivery bookings, cost formulas, finance accounts), the
// next negotiation number of a proposal and the PIS/COFINS/CSLL withholding
// of a vehicle sold to a company customer.
//
// The frame lives in src/atendimento/veiculo_ate_server.cpp, the provider
// catalogue in src/atendimento/provedores_ate.cpp and the withholding in
// src/atendimento/retencao_pcc.cpp. Methods of other screens add their own
// source file under src/atendimento/ and a line in OwnMethods().
#pragma once

#include <string>

#include "dms/ds_server_module.h"
#include "dms/transport/values.h"

namespace dms {

class TdmVeiculoAteServer : public ServerModuleOf<TdmVeiculoAteServer> {
public:
    TdmVeiculoAteServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // One more than the greatest negotiation of the proposal; 1 when it has
    // none.
    int BuscaProximaNegociacao(int PEmpresa, int PRevenda, int PProposta);

    // The PIS, COFINS and CSLL withheld on a sale to the customer: the base
    // comes back in PValBasePCC and the three amounts in their parameters
    // (left as they came for a return, subtype "D"). Nothing happens for an
    // empty customer or when the branch or customer withholds nothing.
    void CalculaPCCVeiculo(const std::string& PCodCliente, const std::string& PSubTipoTransacao,
                           double& PValBasePCC, double& PValPISST, double& PValCOFINSST, double& PValCSLL,
                           const std::string& PCalculaApenasCSLL);

    // Fills the client's delivery agenda packet from its statement, one row
    // per booking read, with the vehicle, customer and salesman for display
    // (src/integracao/agenda_entrega.cpp).
    void PovoaAgendaEntrega(transport::Packet& pcdsLocalAgenda, const std::string& pCommandText, int prdgVendedor,
                            int prdgNomeVendedor, int prdgNomeCliente, int prdgTipoPessoa);

    // Before each open: the vehicle frame's adaptation (database kind and
    // branch of the session).
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;
};

}  // namespace dms
