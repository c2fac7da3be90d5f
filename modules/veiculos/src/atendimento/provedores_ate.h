// The provider catalogue and the work datasets of the sales attendance
// module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms::veiculos {

std::vector<ProviderRow> ProvedoresAtendimento();
std::vector<DataSetRow> DataSetsAtendimento();

}  // namespace dms::veiculos
