#include "dms/cac_bd_server.h"
#include "dms/cac_server.h"
#include "dms/con_cac_server.h"
#include "dms/module_catalog.h"
#include "dms/sms_server.h"

namespace dms::modules::cac {

// The server classes of the customer-care modules, for the module list.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmCACServer>();
    catalog.Add<TdmCACBDServer>();
    catalog.Add<TdmConCacServer>();
    catalog.Add<TdmSMSServer>();
}

}  // namespace dms::modules::cac
