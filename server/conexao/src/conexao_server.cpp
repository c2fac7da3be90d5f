#include "dms/conexao_server.h"

#include "dms/aplicacao.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/transport/construction_lock.h"

namespace dms {

TdmConexaoServer::TdmConexaoServer() {
    transport::ConstructionLock::Instance().ReleaseCurrent();
    Aplicacao = RetornaAplicacao();
    RegistraNoRegistro(&TListaUnitDatasnap::ListofdmConexaoServer, this);
}

TdmConexaoServer::~TdmConexaoServer() {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) {
        // Forget the entry only when it is this instance.
        const int id = RegistrySessionId();
        if (registry->ListofdmConexaoServer.Get(id) == this) registry->ListofdmConexaoServer.Remove(id);
    }
}

const transport::MethodTable& TdmConexaoServer::Methods() const {
    static const transport::MethodTable table{
        transport::Method("RemoveListaConexao", &TdmConexaoServer::RemoveListaConexao),
    };
    return table;
}

void TdmConexaoServer::RemoveListaConexao(int iPfConexao) {
    if (TListaUnitDatasnap* registry = ListaUnitDatasnap()) registry->ListofConnection.Remove(iPfConexao);
}

}  // namespace dms
