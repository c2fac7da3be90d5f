// The provider catalogue of the second workshop module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms {

class TdmOficina2Server;

namespace oficina2 {

// Every provider of the module, with its statement, options and keys.
std::vector<ProviderRow> Provedores();
// The datasets the module runs its own statements on.
std::vector<DataSetRow> DataSetsDeTrabalho();
// The handler the provider rows cannot express: the standard services are
// written and located by their six own columns, every joined one untouched.
void InstalaHandlersProprios(TdmOficina2Server& modulo);
// Puts the two server-side client datasets over their providers with the
// shared handlers (pecas_solicitadas.cpp).
void PreparaPecasSolicitadas(TdmOficina2Server& modulo);

}  // namespace oficina2
}  // namespace dms
