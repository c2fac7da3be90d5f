// The provider catalogue and the work datasets of the vehicle module.
#pragma once

#include <string_view>
#include <vector>

#include "dms/module_description.h"

namespace dms {

class TdmVeiculoServer;

namespace veiculos {

// Every provider of the module, with its statement, options and keys.
std::vector<ProviderRow> Provedores();
// The datasets that no provider publishes (the methods' work areas).
std::vector<DataSetRow> DataSetsDeTrabalho();
// Whether the provider applies only modified rows (inserted and deleted ones
// are refused): the vehicle records.
bool SoAceitaAlteracoes(std::string_view provedor);
// The handlers the provider rows cannot express: joined columns that are
// neither written nor demanded, the vehicle expenses located by all their
// own columns, and the package options that open empty until the selection
// is complete.
void InstalaHandlersProprios(TdmVeiculoServer& modulo);

}  // namespace veiculos
}  // namespace dms
