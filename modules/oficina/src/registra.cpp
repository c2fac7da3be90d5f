/*
 * Registra connects the workshop classes to the rest of the program: it adds them to the catalogue
 * passed in and installs a callback for the field-service settlement. The callback captures
 * nothing and asks RetornadmOficinaServer for the server at each call, so no server has to exist
 * yet when Registra runs. It passes its arguments on unchanged, and pfMens goes by reference.
 */
#include "con_oficina/con_oficina_servers.h"
#include "dms/module_catalog.h"
#include "dms/oficina_server.h"
#include "dms/servicos_nota_entrada.h"
#include "oficina2/oficina2_server.h"
#include "oficina_bd/oficina_bd_server.h"
#include "oficina_ct/oficina_ct_server.h"

namespace dms::modules::oficina {

// The workshop module's server classes, for the module list, and the general
// module's way to the session's field-service settlement.
void Registra(ModuleCatalog& catalog) {
    catalog.Add<TdmOficinaServer>();
    catalog.Add<TdmOficinaBDServer>();
    catalog.Add<TdmOficina2Server>();
    catalog.Add<TdmConOficinaServer>();
    catalog.Add<TdmConOficina2Server>();
    catalog.Add<TdmConOficina3Server>();
    catalog.Add<TdmOficinaCTServer>();
    InstalaAtualizaAtendimentoCampo([](db::Connection* Conexao, int Empresa, int Revenda, int Contato, double NroNota,
                                       int Contador, const std::string& Serie, const std::string& TipoTransacao,
                                       const std::string& Tipo, const std::string& Banco,
                                       const std::string& DataProcessamento, std::string& pfMens,
                                       const std::string& TipoPeca) -> std::optional<bool> {
        TdmOficinaServer* oficina = RetornadmOficinaServer();
        // With no server to ask, nullopt tells the receiver that nothing ran, as distinct from a
        // settlement that ran and returned false.
        if (!oficina) return std::nullopt;
        return oficina->AtualizaAtendimentoCampo(Conexao, Empresa, Revenda, Contato, NroNota, Contador, Serie,
                                                 TipoTransacao, Tipo, Banco, DataProcessamento, pfMens, TipoPeca);
    });
}

}  // namespace dms::modules::oficina
