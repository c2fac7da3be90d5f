// The provider catalogue of the workshop registry module.
#pragma once

#include <vector>

#include "dms/module_description.h"

namespace dms {

class TdmOficinaBDServer;

namespace oficina_bd {

// Every provider of the module, with its statement, options and keys.
std::vector<ProviderRow> Provedores();
// The handlers the provider rows cannot express: the kit parts' own
// before-open (empty company and kit select nothing), the segment's fleet
// types (only the two link columns are written) and the fleet types still
// available to a segment (every column written, none used to find a row).
void InstalaHandlersProprios(TdmOficinaBDServer& modulo);

}  // namespace oficina_bd
}  // namespace dms
