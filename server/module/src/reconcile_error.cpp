/*
 * Logs a failed record update with its dataset, update kind and error text, then answers Skip.
 */
#include "dms/reconcile_error.h"

#include "dms/aplicacao_hooks.h"
#include "kdt/dates.h"

namespace dms {

db::ReconcileAction HandleReconcileError(db::ClientDataSet& DataSet, db::UpdateKind UpdateKind,
                                         const std::string& E) noexcept {
    // The function is noexcept, so an exception escaping from the logging would terminate the
    // process.
    try {
        GetAplicacaoHooks().WriteLogLine(kdt::FormatDateTime("dd/mm/yyyy hh:nn:ss", kdt::Now()) +
                                         " Erro ao gravar " + DataSet.Name() + " (" +
                                         db::UpdateKindName(UpdateKind) + "): " + E);
    } catch (...) {
    }
    return db::ReconcileAction::Skip;
}

}  // namespace dms
