// The workshop server module of each session: the providers of the workshop
// registries, receptions, requests, order lines, time clock, defective parts,
// vehicle insurance and fines, and the field-service settlement. Other
// modules reach the session's instance through RetornadmOficinaServer.
//
// The frame lives in src/oficina_server.cpp, the provider catalogue in
// src/provedores.cpp and the field-service settlement in
// src/atendimento_campo.cpp.
#pragma once

#include <string>

#include "dms/ds_server_module.h"

namespace dms {

namespace db {
class Connection;
}

class TdmCACServer;
class TdmPecaServer;

class TdmOficinaServer : public ServerModuleOf<TdmOficinaServer> {
public:
    TdmOficinaServer();

    // The frame, providers and datasets of the module.
    static const ModuleDescription& Description();
    // Its server methods (the shared ones are added by the frame).
    static const transport::MethodTable& OwnMethods();

    // The session's customer-care and parts modules, taken by the methods
    // that need them (empty until then).
    TdmCACServer* dmCACServer = nullptr;
    TdmPecaServer* dmPecaServer = nullptr;

    // Key text of the time-clock entry being deleted (for the change log).
    std::string CodigoRegistroExcluido;
    // Requests being closed by the Scania steps, read by the price-policy change.
    std::string sPvListSolicitacoesFechamento;
    // The single request of a price-policy change.
    std::string sPvNroSolicitacaoIndividual;
    // Key text of the automaker's passage-notice calls.
    std::string sPvKeyZumaro;
    // Switches and the public-body mark of the retained-ICMS calculation.
    bool dPvICMSSTPelaDIFAL = false;
    bool bPvSomaICMSST_BasePCC = false;
    std::string sPvEh_Orgao_Publico;

    // --- field-service settlement -------------------------------------------
    // Applies an exit ("S"), return ("D"), cancelled ("C") or deleted ("E")
    // field-service invoice to the stock counters, the invoice, the service
    // order's part lines and requested parts and the customer-care contact.
    // Runs in the caller's transaction and opens none of its own; every
    // statement is guarded: a failing one turns the answer false and the rest
    // still runs. Conexao is not used (the session's connection is).
    bool AtualizaAtendimentoCampo(db::Connection* Conexao, int Empresa, int Revenda, int Contato, double NroNota,
                                  int Contador, const std::string& Serie, const std::string& TipoTransacao,
                                  const std::string& Tipo, const std::string& Banco,
                                  const std::string& DataProcessamento, std::string& pfMens,
                                  const std::string& TipoPeca);
    // The published form: inside the client's transaction when it holds one;
    // otherwise in a transaction of its own, committed when the answer is
    // true and rolled back when it is false.
    bool AtualizaAtendimentoCampoRemoto(const Componente& Conexao, int Empresa, int Revenda, int Contato,
                                        double NroNota, int Contador, const std::string& Serie,
                                        const std::string& TipoTransacao, const std::string& Tipo,
                                        const std::string& Banco, const std::string& DataProcessamento,
                                        std::string& pfMens, const std::string& TipoPeca);

    // The before-open handler of every dataset: the statement is adapted to
    // the session's database kind before each open, except that on SQL
    // Server a statement with parameters keeps its text (adapted at binding)
    // and its values stay bound, nested selects included.
    void sdsPadraoBeforeOpen(db::SQLDataSet& sds) override;
};

// The calling session's workshop module, or nullptr (never raises, never
// creates one).
TdmOficinaServer* RetornadmOficinaServer();

}  // namespace dms
