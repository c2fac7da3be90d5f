/*
 * Brings the module's parts together: it joins the method tables of the families into a single
 * list, hands out the session's instance and enters the server class in the module catalog.
 */
#include "dms/funcoes_gerais_server.h"

#include "dms/module_catalog.h"

namespace dms {

const transport::MethodTable& TdmFuncoesGeraisServer::OwnMethods() {
    // Joined once, on first use; a new family's table must be added here.
    static const transport::MethodTable table = transport::MethodTable::Join(
        {&MetodosFrame(), &MetodosAcesso(), &MetodosICMS(), &MetodosTributos(), &MetodosValorizacao(),
         &MetodosMediaImpostos(), &MetodosSMS(), &MetodosCRM(), &MetodosDataLake(), &MetodosVerificacoes(),
         &MetodosNotasVendedores(), &MetodosEmailsAutomaticos(), &MetodosNfe()});
    return table;
}

TdmFuncoesGeraisServer* RetornadmFuncoesGeraisServer() { return TdmFuncoesGeraisServer::OfSession(); }

// The module's server classes, for the module list.
namespace modules::funcoesgerais {
void Registra(ModuleCatalog& catalog) { catalog.Add<TdmFuncoesGeraisServer>(); }
}  // namespace modules::funcoesgerais

}  // namespace dms
