// The entries of the binding units: the root of a loaded document, bound
// when its name and namespace are the unit's.
#include "dms/fiscal/proc_cte_v300.h"
#include "dms/fiscal/res_nfe_v100.h"
#include "dms/fiscal/ret_dist_cte_int_v100.h"
#include "dms/fiscal/ret_dist_dfe_int_v100.h"

namespace dms::fiscal {

namespace retDistDFeInt_v100 {
TXMLRetDistDFeInt GetretDistDFeInt(const TXMLDocument& documento) {
    return TXMLRetDistDFeInt(RaizVinculada(documento, "retDistDFeInt", kTargetNamespace));
}
}  // namespace retDistDFeInt_v100

namespace retDistCTeInt_v100 {
TXMLRetDistDFeInt GetretDistDFeInt(const TXMLDocument& documento) {
    return TXMLRetDistDFeInt(RaizVinculada(documento, "retDistDFeInt", kTargetNamespace));
}
}  // namespace retDistCTeInt_v100

namespace resNFe_v100 {
TXMLResNFe GetresNFe(const TXMLDocument& documento) {
    return TXMLResNFe(RaizVinculada(documento, "resNFe", kTargetNamespace));
}
}  // namespace resNFe_v100

namespace procCTe_v300 {
TXMLCteProc GetcteProc(const TXMLDocument& documento) {
    return TXMLCteProc(RaizVinculada(documento, "cteProc", kTargetNamespace));
}
}  // namespace procCTe_v300

}  // namespace dms::fiscal
