/*
 * Joins the general module's method tables into the one it publishes, hands out the session's
 * instance, and enters the module's four server classes in the catalog.
 */
#include "dms/geral_server.h"

#include "dms/geral1_server.h"
#include "dms/geral_bd_server.h"
#include "dms/geral_layout_server.h"
#include "dms/module_catalog.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::OwnMethods() {
    // A further table is served only once it is listed here.
    static const transport::MethodTable table =
        transport::MethodTable::Join({&MetodosFrame(), &MetodosNumeracao(), &MetodosMensagens(), &MetodosUsuarios(),
                                      &MetodosCalendario(), &MetodosTributacao(), &MetodosCredito(), &MetodosPrecos(),
                                      &MetodosNotas(), &MetodosContatos(), &MetodosOficina(), &MetodosBuscas(),
                                      &MetodosNotaEntrada()});
    return table;
}

// Lends the session's instance without passing on ownership; AtualizaSelPeca allows for null.
TdmGeralServer* RetornadmGeralServer() { return TdmGeralServer::OfSession(); }

// The module's server classes, for the module list.
namespace modules::geral {
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmGeralServer>();
    catalog.Add<TdmGeral1Server>();
    catalog.Add<TdmGeralBDServer>();
    catalog.Add<TdmGeralLayoutServer>();
}
}  // namespace modules::geral

}  // namespace dms
