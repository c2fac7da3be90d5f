// The provider catalogue of the parts server module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms::pecas {

// Every provider of TdmPecaServer with its statement, update mode and keys.
std::vector<ProviderRow> PecaProvedores();

}  // namespace dms::pecas
