/*
 * Serves the sales attendance module: it publishes the providers and datasets, offers three calls
 * by name, and passes datasets through a shared adaptation with the session's database and branch
 * before they open. The description and the method table are built once, on first use, and shared
 * by all instances.
 */
#include "dms/veiculo_ate_server.h"

#include "../adaptacao.h"
#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/provider.h"
#include "dms/db/query.h"
#include "provedores_ate.h"

namespace dms {

const ModuleDescription& TdmVeiculoAteServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmVeiculoAteServer",
        .serverClass = "DSServerClassDMVeiculoAte",
        // Not registered in the session: no other module calls it.
        .registeredUnder = {},
        .onDestroy = OnDestroy::CloseDataSets,
        .providers = veiculos::ProvedoresAtendimento(),
        .dataSets = veiculos::DataSetsAtendimento(),
    };
    return description;
}

const transport::MethodTable& TdmVeiculoAteServer::OwnMethods() {
    using transport::Method;
    using M = TdmVeiculoAteServer;
    static const transport::MethodTable table{
        Method("BuscaProximaNegociacao", &M::BuscaProximaNegociacao),
        Method("CalculaPCCVeiculo", &M::CalculaPCCVeiculo),
        Method("PovoaAgendaEntrega", &M::PovoaAgendaEntrega),
    };
    return table;
}

TdmVeiculoAteServer::TdmVeiculoAteServer() {
    // The internal messages are applied by the columns that changed.
    if (db::DataSetProvider* p = FindProvider("dspMensagem")) p->Options().updateMode = db::UpdateMode::WhereChanged;
}

// Aplicacao may be absent here, in which case the branch is passed as 0.
void TdmVeiculoAteServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    veiculos::AdaptaAntesDeAbrir(sds, Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                 Aplicacao ? Aplicacao->Revenda() : 0);
}

// Takes one more than the highest NEGOCIACAO of the proposal: 1, 2 and 4 give 5, and a proposal
// without any gives 1 through the coalesce. It only reads, so a second call returns the same
// number until a row is stored with it.
int TdmVeiculoAteServer::BuscaProximaNegociacao(int PEmpresa, int PRevenda, int PProposta) {
    return Db().Query("select coalesce(max(NEGOCIACAO), 0) + 1 from VEI_NEGOCIACAO where EMPRESA = :Empresa and "
                      "REVENDA = :Revenda and PROPOSTA = :Proposta",
                      {{"Empresa", PEmpresa}, {"Revenda", PRevenda}, {"Proposta", PProposta}})
        .Scalar<int>();
}

}  // namespace dms
