#include "dms/lista_unit_datasnap.h"

#include <atomic>

#include "dms/aplicacao.h"
#include "dms/identity/usuario_verificado.h"
#include "dms/transport/session.h"

namespace dms {

namespace {
std::atomic<TListaUnitDatasnap*> gRegistry{nullptr};
}

TListaUnitDatasnap* ListaUnitDatasnap() { return gRegistry.load(); }
void SetListaUnitDatasnap(TListaUnitDatasnap* registry) { gRegistry.store(registry); }

int RegistrySessionId() { return transport::CurrentSessionId(); }

void TListaUnitDatasnap::RemoveModules(int pId) {
    ListofdmIntegracaoContabilServer.Remove(pId);
    ListofdmFinanceiroServer.Remove(pId);
    ListofdmGeralServer.Remove(pId);
    ListofdmFaturamento2Server.Remove(pId);
    ListofdmEscPecasServer.Remove(pId);
    ListofdmFuncoesGeraisServer.Remove(pId);
    ListofdmAtivoServer.Remove(pId);
    ListofdmCACServer.Remove(pId);
    ListofdmContabilidadeServer.Remove(pId);
    ListofdmPecaServer.Remove(pId);
    ListofdmIntegracaoFinanceiraServer.Remove(pId);
    ListofdmOficinaServer.Remove(pId);
    ListofdmOficinaCTServer.Remove(pId);
    ListofdmVeiculoCompartilhadoServer.Remove(pId);
    ListofdmConexaoServer.Remove(pId);
    ListofdmOficina2Server.Remove(pId);
}

void TListaUnitDatasnap::ForgetSession(int pId) {
    // The connection: closed and forgotten; a failure does not stop the rest.
    if (auto connection = ListofConnection.Take(pId)) {
        try {
            if (*connection) (*connection)->Close();
        } catch (...) {
        }
    }
    if (auto session = ListofSession.Take(pId)) {
        try {
            if (*session) (*session)->Close();
        } catch (...) {
        }
    }
    ListofAplicacao.Remove(pId);
    identity::EsqueceSessao(pId);
    RemoveModules(pId);
    ListofMetodo.Remove(pId);
}

std::shared_ptr<TAplicacao> RetornaAplicacao() {
    try {
        TListaUnitDatasnap* registry = ListaUnitDatasnap();
        if (!registry) return nullptr;
        const int id = RegistrySessionId();
        if (auto existing = registry->ListofAplicacao.Get(id)) return existing;
        auto created = std::make_shared<TAplicacao>();
        registry->ListofAplicacao.Add(id, created);
        return registry->ListofAplicacao.Get(id);
    } catch (...) {
        return nullptr;
    }
}

TdmConexaoServer* RetornadmConexaoServer() { return RetornaDoRegistro(&TListaUnitDatasnap::ListofdmConexaoServer); }

}  // namespace dms
