#include "dms/geral_server.h"

#include "dms/module_catalog.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::OwnMethods() {
    static const transport::MethodTable table = transport::MethodTable::Join(
        {&MetodosFrame(), &MetodosNumeracao(), &MetodosMensagens(), &MetodosUsuarios(), &MetodosCalendario(),
         &MetodosTributacao(), &MetodosCredito(), &MetodosPrecos(), &MetodosNotas(), &MetodosContatos()});
    return table;
}

TdmGeralServer* RetornadmGeralServer() { return TdmGeralServer::OfSession(); }

// The module's server classes, for the module list.
namespace modules::geral {
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmGeralServer>(); }
}  // namespace modules::geral

}  // namespace dms
