// The provider catalogue and the work datasets of the workshop module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms {

class TdmOficinaServer;

namespace oficina {

// Every provider of the module, with its statement, options and keys.
std::vector<ProviderRow> Provedores();
// The datasets that no provider publishes (the methods' work areas).
std::vector<DataSetRow> DataSetsDeTrabalho();
// The after-open handlers that the provider rows cannot express: the
// mechanics' objectives (non-key fields keep update and where), the insurance
// history and the fines (joined columns neither written nor demanded).
void InstalaHandlersProprios(TdmOficinaServer& modulo);

}  // namespace oficina
}  // namespace dms
