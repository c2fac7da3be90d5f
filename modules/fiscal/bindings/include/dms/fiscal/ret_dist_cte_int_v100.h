// The answer of the CT-e distribution service, retDistDFeInt 1.00 in the
// CT-e namespace. Its classes have the same names as those of the other
// distribution unit and are kept apart by this unit's namespace.
#pragma once

#include "dms/fiscal/xml_binding.h"

namespace dms::fiscal::retDistCTeInt_v100 {

inline constexpr const char* kTargetNamespace = kNsCte;

#define DMS_XML_PASSO 1
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/ret_dist_dfe_int.inc"
#undef DMS_XML_PASSO
#define DMS_XML_PASSO 2
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/ret_dist_dfe_int.inc"
#undef DMS_XML_PASSO

// The loaded document's root "retDistDFeInt" in the CT-e namespace (a
// binding on nothing, Existe() false, when the root is another).
TXMLRetDistDFeInt GetretDistDFeInt(const TXMLDocument& documento);

}  // namespace dms::fiscal::retDistCTeInt_v100
