#include "dms/cac_bd_server.h"
#include "dms/cac_server.h"
#include "dms/con_cac_server.h"
#include "dms/geral_server.h"
#include "dms/module_catalog.h"
#include "dms/sms_server.h"

namespace dms::modules::cac {

// The server classes of the customer-care modules, for the module list, and
// the general module's way to the session's CRM module.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmCACServer>();
    catalog.Add<TdmCACBDServer>();
    catalog.Add<TdmConCacServer>();
    catalog.Add<TdmSMSServer>();
    InstalaBuscaUsuarioResgate([](int empresa, int revenda, int usuario) -> std::optional<int> {
        TdmCACServer* crm = RetornadmCACServer();
        if (!crm) return std::nullopt;
        return crm->BuscaUsuarioResgate(empresa, revenda, usuario);
    });
}

}  // namespace dms::modules::cac
