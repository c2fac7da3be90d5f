/*
 * Joins the method tables of the module's five groups into one, built on first use, and finds the
 * registered module object for callers.
 */
#include "dms/geral_server.h"

#include "dms/lista_unit_datasnap.h"

namespace dms {

const transport::MethodTable& TdmGeralServer::Methods() const {
    static const transport::MethodTable table = transport::MethodTable::Join(
        {&MetodosFrame(), &MetodosNumeracao(), &MetodosMensagens(), &MetodosUsuarios(), &MetodosCalendario()});
    return table;
}

TdmGeralServer* RetornadmGeralServer() { return RetornaDoRegistro(&TListaUnitDatasnap::ListofdmGeralServer); }

}  // namespace dms
