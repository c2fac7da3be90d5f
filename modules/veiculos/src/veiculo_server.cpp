/*
 * Publishes the vehicle module's providers, datasets and remote methods, and adds its own rules on
 * top of the base server module. The description and method table are built once and shared by all
 * instances, while the constructor installs the special handlers on each one. Provider calls
 * normally go straight to TDSServerModule::Provider; for change-only providers, updates are first
 * split into refused and accepted rows, and the two sets of errors are merged into one answer.
 */
#include "dms/veiculo_server.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "kdt/compat_banco.h"
#include "kdt/strings.h"
#include "adaptacao.h"
#include "provedores.h"

namespace dms {

const ModuleDescription& TdmVeiculoServer::Description() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and the catalogue functions run only once.
    static const ModuleDescription description{
        .moduleClass = "TdmVeiculoServer",
        .serverClass = "DSServerClassDMVeiculo",
        // Not registered in the session: no other module calls it.
        .registeredUnder = {},
        // Before open: the module's own handler (sdsPadraoBeforeOpen, below).
        .providers = veiculos::Provedores(),
        .dataSets = veiculos::DataSetsDeTrabalho(),
    };
    return description;
}

const transport::MethodTable& TdmVeiculoServer::OwnMethods() {
    using transport::Method;
    using M = TdmVeiculoServer;
    // Each entry ties the name a caller uses to a member function, so renaming the string changes
    // the remote interface even if the C++ method stays the same.
    static const transport::MethodTable table{
        Method("FechaSds", &M::FechaSds),
        Method("CancelaReservasVencidas", &M::CancelaReservasVencidas),
        Method("BuscaCodigoVeiculo", &M::BuscaCodigoVeiculo),
        Method("BuscaOpcVeiculo", &M::BuscaOpcVeiculo),
        Method("BuscaSituacaoProposta", &M::BuscaSituacaoProposta),
        Method("LiberaEmissaoNotaPub", &M::LiberaEmissaoNotaPub),
        Method("MontaPropostaVenda", &M::MontaPropostaVenda),
        Method("BuscaVeiculos", &M::BuscaVeiculos),
        Method("ConsultaCustoVeiculo", &M::ConsultaCustoVeiculo),
        Method("GravaIncomingOrder", &M::GravaIncomingOrder),
        Method("ICarrosServico1", &M::ICarrosServico1),
        Method("ICarrosServico2", &M::ICarrosServico2),
        Method("ICarrosServico3", &M::ICarrosServico3),
        Method("ICarrosServico4", &M::ICarrosServico4),
        Method("ICarrosServico5", &M::ICarrosServico5),
        Method("ICarrosServico6", &M::ICarrosServico6),
        Method("ICarrosServico7", &M::ICarrosServico7),
        Method("ICarrosServico8", &M::ICarrosServico8),
        Method("ICarrosServico10", &M::ICarrosServico10),
        Method("ICarrosServico11", &M::ICarrosServico11),
        Method("ICarrosServico12", &M::ICarrosServico12),
        Method("ICarrosServico13", &M::ICarrosServico13),
        Method("ICarrosServico14", &M::ICarrosServico14),
        Method("ICarrosServico16", &M::ICarrosServico16),
        Method("ICarrosServico17", &M::ICarrosServico17),
        Method("ICarrosServico18", &M::ICarrosServico18),
        Method("ICarrosServico19", &M::ICarrosServico19),
        Method("ICarrosServico70", &M::ICarrosServico70),
        Method("ICarrosServico71", &M::ICarrosServico71),
        Method("ICarrosServico72", &M::ICarrosServico72),
        Method("ICarrosServico73", &M::ICarrosServico73),
        Method("ICarrosServico74", &M::ICarrosServico74),
    };
    return table;
}

TdmVeiculoServer::TdmVeiculoServer() { veiculos::InstalaHandlersProprios(*this); }

// A name that FindSds does not resolve, or a dataset already closed, is ignored, so the call can
// be repeated.
void TdmVeiculoServer::FechaSds(const std::string& pNomeSds) {
    if (db::SQLDataSet* sds = FindSds(pNomeSds); sds && sds->Active()) sds->Close();
}

// Points the closed datasets at the current session connection, going through the work datasets
// first and then those behind the providers. Two providers sharing a dataset do no harm, as the
// same connection is just set again.
void TdmVeiculoServer::ReconectaDatasets() {
    db::Connection* conexao = SessionConnection();
    auto reconecta = [&](const std::string& nome) {
        db::SQLDataSet& sds = Sds(nome);
        // An open dataset keeps the connection it was opened on; it is picked up by a later call
        // made once it has been closed.
        if (!sds.Active()) sds.SetConnection(conexao);
    };
    for (const DataSetRow& d : Description().dataSets) reconecta(d.name);
    for (const ProviderRow& p : Description().providers) reconecta(DataSetOf(p));
}

// Without an application object the adaptation still runs, with an empty database name and
// dealership 0.
void TdmVeiculoServer::sdsPadraoBeforeOpen(db::SQLDataSet& sds) {
    veiculos::AdaptaAntesDeAbrir(sds, Aplicacao ? Aplicacao->BancoDados() : std::string(),
                                 Aplicacao ? Aplicacao->Revenda() : 0);
}

namespace {

// The rows a provider that accepts only changes refuses: each inserted or
// deleted row, with its message, by its place in the delta.
struct Recusa {
    std::size_t indice;
    const char* mensagem;
};

// Returns null when the row may go on. That includes a change that is not an object or has no
// "state": it is left for the base provider to judge.
const char* MotivoDaRecusa(const transport::Json& alteracao) {
    const std::string estado = alteracao.is_object() ? alteracao.value("state", std::string()) : std::string();
    if (estado == "insert") return "Inclusão de registros não permitida.";
    if (estado == "delete") return "Exclusão de registros não permitida.";
    return nullptr;
}

}  // namespace

// Filters the delta of a change-only provider. Example: changes 0 modified, 1 inserted, 2
// modified, 3 deleted, with maxErrors 3. Rows 1 and 3 are refused, rows 0 and 2 go to the base
// with maxErrors 1. If the base reports an error at its index 1, that becomes index 2, and the
// caller gets errorCount 3 with errors at 1, 2 and 3.
transport::Json TdmVeiculoServer::Provider(const std::string& provider, const std::string& action,
                                           const transport::Json& request) {
    const auto delta = request.find("delta");
    const auto maxErrors = request.find("maxErrors");
    // The shape is checked before anything is read from it; a request of another shape goes
    // unchanged to the base provider, which answers it in its own way.
    const bool checavel = action == "applyUpdates" && veiculos::SoAceitaAlteracoes(provider) &&
                          delta != request.end() && delta->is_object() && delta->contains("changes") &&
                          (*delta)["changes"].is_array() &&
                          (maxErrors == request.end() || maxErrors->is_number_integer());
    if (!checavel) return TDSServerModule::Provider(provider, action, request);

    const transport::Json& alteracoes = (*delta)["changes"];
    std::vector<Recusa> recusas;
    std::vector<std::size_t> origem;  // place in the client's delta of each change applied
    transport::Json aplicadas = transport::Json::array();
    for (std::size_t i = 0; i < alteracoes.size(); ++i) {
        if (const char* motivo = MotivoDaRecusa(alteracoes[i])) {
            recusas.push_back({i, motivo});
        } else {
            origem.push_back(i);
            aplicadas.push_back(alteracoes[i]);
        }
    }
    // With nothing refused the original request is passed on as it came, so no index has to be
    // translated.
    if (recusas.empty()) return TDSServerModule::Provider(provider, action, request);

    // A missing maxErrors counts as -1, and any negative value means that refusals never stop the
    // remaining rows.
    const int limite = maxErrors == request.end() ? -1 : maxErrors->get<int>();
    const int recusados = static_cast<int>(recusas.size());
    transport::Json erros = transport::Json::array();
    // Starts from the refusals, so they count as errors even when the base provider is not called.
    int quantidade = recusados;
    // The refused rows alone beyond the limit: nothing is applied.
    if (!aplicadas.empty() && (limite < 0 || recusados <= limite)) {
        transport::Json pedido = request;
        pedido["delta"]["changes"] = std::move(aplicadas);
        // Refusals use up part of the caller's allowance: with a limit of 2 and 2 refused rows,
        // the base runs with 0 errors left. A negative limit is passed on as -1, without
        // subtraction.
        pedido["maxErrors"] = limite < 0 ? -1 : limite - recusados;
        const transport::Json resposta = TDSServerModule::Provider(provider, action, pedido);
        quantidade += resposta.value("errorCount", 0);
        for (const transport::Json& e : resposta.value("errors", transport::Json::array())) {
            transport::Json erro = e;
            // The base numbers errors by place in the reduced delta, while the caller knows only
            // its own; at() throws if the base returns an index outside the rows it was sent.
            erro["index"] = origem.at(e.at("index").get<std::size_t>());
            erros.push_back(std::move(erro));
        }
    }
    for (const Recusa& r : recusas) erros.push_back({{"index", r.indice}, {"message", r.mensagem}});
    // Base errors were added first and refusals after them, so sorting restores the order of the
    // caller's delta.
    std::sort(erros.begin(), erros.end(), [](const transport::Json& a, const transport::Json& b) {
        return a.at("index").get<std::size_t>() < b.at("index").get<std::size_t>();
    });
    return {{"errorCount", quantidade}, {"errors", std::move(erros)}};
}

}  // namespace dms
