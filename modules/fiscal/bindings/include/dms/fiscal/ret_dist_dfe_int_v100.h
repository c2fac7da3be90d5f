// The answer of the NF-e distribution service, retDistDFeInt 1.00 in the
// NF-e namespace. Its classes have the same names as those of the other
// distribution unit and are kept apart by this unit's namespace.
#pragma once

#include "dms/fiscal/xml_binding.h"

namespace dms::fiscal::retDistDFeInt_v100 {

inline constexpr const char* kTargetNamespace = kNsNfe;

#define DMS_XML_PASSO 1
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/ret_dist_dfe_int.inc"
#undef DMS_XML_PASSO
#define DMS_XML_PASSO 2
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/ret_dist_dfe_int.inc"
#undef DMS_XML_PASSO

// The loaded document's root "retDistDFeInt" in the NF-e namespace (a
// binding on nothing, Existe() false, when the root is another).
TXMLRetDistDFeInt GetretDistDFeInt(const TXMLDocument& documento);

}  // namespace dms::fiscal::retDistDFeInt_v100
