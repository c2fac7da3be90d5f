#include "oficina_ct_server.h"

#include "provedores.h"

namespace dms {

const ModuleDescription& TdmOficinaCTServer::Description() {
    static const ModuleDescription description{
        .moduleClass = "TdmOficinaCTServer",
        .serverClass = "DSServerClassDMOficinaCT",
        // No other module reaches it: it is in no session registry.
        .registeredUnder = "",
        // On SQL Server a statement with parameters is kept before it opens
        // (under 20,000 characters) and put back after it closes.
        .statementStore = true,
        .takesAtCreation = kTakesGeneralServices | kTakesConnection,
        .providers = oficina_ct::Provedores(),
        .dataSets = oficina_ct::DataSetsDeTrabalho(),
    };
    return description;
}

const transport::MethodTable& TdmOficinaCTServer::OwnMethods() {
    using transport::Method;
    using M = TdmOficinaCTServer;
    static const transport::MethodTable table{
        // budget cancellation and reception refresh
        Method("CancelaOrcamento", &M::CancelaOrcamento),
        Method("AtualizaDatasetAT", &M::AtualizaDatasetAT),
        Method("AgeAtendimento", &M::AgeAtendimento),
        Method("BuscaQuantidadeTotalVendidoOS", &M::BuscaQuantidadeTotalVendidoOS),
        Method("MontaAgendaConsultor", &M::MontaAgendaConsultor),
        Method("GravaAgenda", &M::GravaAgenda),
        // vehicle entry and exit invoice
        Method("GeraNotaEntradaVeiculo", &M::GeraNotaEntradaVeiculo),
        Method("VerificaSeTemQueGerarNFSaida", &M::VerificaSeTemQueGerarNFSaida),
    };
    return table;
}

}  // namespace dms
