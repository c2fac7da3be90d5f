// The processed CT-e cteProc 3.00 (the CT-e with its authorisation protocol)
// in the CT-e namespace: 77 node classes, 18 lists over repeated children and
// 4 element collections, made from the table in proc_cte_v300.inc. Every
// value is text; alternatives of a choice each have their accessors.
#pragma once

#include "dms/fiscal/xml_binding.h"

namespace dms::fiscal::procCTe_v300 {

inline constexpr const char* kTargetNamespace = kNsCte;

#define DMS_XML_PASSO 1
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/proc_cte_v300.inc"
#undef DMS_XML_PASSO
#define DMS_XML_PASSO 2
#include "dms/fiscal/binding_macros.h"
#include "dms/fiscal/proc_cte_v300.inc"
#undef DMS_XML_PASSO

// The loaded document's root "cteProc" in the CT-e namespace (Existe() false
// when the root is another).
TXMLCteProc GetcteProc(const TXMLDocument& documento);

}  // namespace dms::fiscal::procCTe_v300
