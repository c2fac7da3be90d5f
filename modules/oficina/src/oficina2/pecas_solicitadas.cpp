// The server-side client datasets of the requested parts and of the order
// part lines that came from a request, with the handlers they share.
#include "dms/reconcile_error.h"
#include "oficina2_server.h"
#include "provedores.h"

namespace dms {

void TdmOficina2Server::cdsPadraoAfterPost(db::ClientDataSet& DataSet) {
    // A result above zero counts refused changes; the dataset then goes back to editing, so the
    // typed row stays open for correction.
    if (DataSet.ApplyUpdates(-1) > 0) DataSet.Edit();
}

void TdmOficina2Server::cdsPadraoAfterDelete(db::ClientDataSet& DataSet) {
    // Dropping the pending changes brings back a row whose deletion was refused.
    if (DataSet.ApplyUpdates(-1) > 0) DataSet.CancelUpdates();
}

void TdmOficina2Server::cdsPadraoAfterCancel(db::ClientDataSet& DataSet) {
    // Changes still pending from earlier edits go too, not just the row being cancelled.
    if (DataSet.ChangeCount() > 0) DataSet.CancelUpdates();
}

db::ReconcileAction TdmOficina2Server::cdsPadraoReconcileError(db::ClientDataSet& DataSet, db::UpdateKind UpdateKind,
                                                               const std::string& E) {
    return HandleReconcileError(DataSet, UpdateKind, E);
}

namespace oficina2 {

void PreparaPecasSolicitadas(TdmOficina2Server& modulo) {
    const std::pair<db::ClientDataSet*, const char*> pares[] = {{&modulo.cdsPecaSolicitada, "dspPecaSolicitada"},
                                                               {&modulo.cdsPecaOSPorSol, "dspPecaOSPorSol"}};
    for (const auto& [cds, provedor] : pares) {
        cds->SetProvider(modulo.FindProvider(provedor));
        // The names are spelled as Parametro builds them from the columns, NRO_SOLICITACAO giving
        // Nro_Solicitacao. Null equals nothing in SQL, so an open before the caller sets the four
        // values returns no rows.
        for (const char* p : {"Empresa", "Revenda", "Contato", "Nro_Solicitacao"}) cds->SetParam(p, nullptr);
        cds->AfterPost = &TdmOficina2Server::cdsPadraoAfterPost;
        cds->AfterDelete = &TdmOficina2Server::cdsPadraoAfterDelete;
        cds->AfterCancel = &TdmOficina2Server::cdsPadraoAfterCancel;
        cds->OnReconcileError = &TdmOficina2Server::cdsPadraoReconcileError;
    }
}

}  // namespace oficina2
}  // namespace dms
