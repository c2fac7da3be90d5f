// The reconcile handler every module's server-side client datasets share: a
// change the database refused while a client dataset applied its log.
#pragma once

#include <string>

#include "dms/db/client_dataset.h"

namespace dms {

// Writes one line to the server log naming the dataset, the update kind and
// the database's message, and answers Skip: the change stays in the dataset's
// log, so that the dataset's own handlers decide what becomes of it (back to
// edit mode after a post, changes dropped after a delete). Never raises.
db::ReconcileAction HandleReconcileError(db::ClientDataSet& DataSet, db::UpdateKind UpdateKind,
                                         const std::string& E) noexcept;

}  // namespace dms
