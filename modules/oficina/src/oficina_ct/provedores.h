// The provider catalogue of the service advisor's desk module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms::oficina_ct {

// Every provider of the module: five with a statement of their own, the rest
// over the statement the client sends.
std::vector<ProviderRow> Provedores();
// The datasets the module's operations use that no provider publishes.
std::vector<DataSetRow> DataSetsDeTrabalho();

}  // namespace dms::oficina_ct
