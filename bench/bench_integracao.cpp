// Vehicle invoice integrations per second: one client session opens a
// transaction, calls TdmIntegraVeiculoServer.IntegracaoVeiculo for a sale
// invoice over loopback TCP and rolls back, again and again. The baseline
// writes the same rows in this process with plain statements on a connection
// of its own: the statements one integration runs (seen by the database layer
// while an integration runs), in their order and with their values, in one
// transaction that is rolled back. The summary prints both rates and their
// ratio: the server's overhead, not the integration's work.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "comandos_gravados.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"

using nlohmann::json;

namespace {

constexpr int kOperacao = 9951;

dms::bench::Environment* gEnv = nullptr;
std::map<std::string, double> gTaxas;

// A sale of a new vehicle of the main branch: its invoice, contact, proposal
// with two payments, cost lines and fiscal cross-reference.
void PreparaVenda() {
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    for (const char* sql : {
             "insert into FAT_TIPO_TRANSACAO (EMPRESA, TIPO_TRANSACAO, DES_TIPO_TRANSACAO, ENTRADA_SAIDA, TIPO, "
             "SUBTIPO_TRANSACAO, COD_FIN_NFE) values (1, 'VB1', 'Venda de veículo novo', 'S', 'S', 'N', 1)",
             "update FAT_CLIENTE set CATEGORIA = 1 where CLIENTE = 12345678909",
             "insert into FAT_REF_CODIGO_FISCAL (EMPRESA, REVENDA, CATEGORIA, CODIGO_TRIBUTACAO, TIPO_TRANSACAO, UF, "
             "CODIGO_TRIBUTACAO_ORI, SITUACAO) values (1, 1, 1, 95, 'VB1', 'SP', 95, 60)",
             "insert into VEI_VEICULO (EMPRESA, VEICULO, CHASSI, NOVO_USADO, SITUACAO, TRIBUTA_VEICULO, FORMULA, "
             "DES_VEICULO, DTA_FAT_FABRICA) values (1, 9951, '9BWBENCHMARK09951', 'N', 38, 95, 95, 'Veículo', "
             "'2026-10-01')",
             "insert into CAC_CONTATO (EMPRESA, REVENDA, CONTATO, SITUACAO, CLIENTE, USUARIO_ENCAMINHADO_ORIGINAL) "
             "values (1, 1, 9951, 'A', 12345678909, 2)",
             "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
             "CONTADOR, CONTATO, CLIENTE, STATUS, FATOPERACAO, USUARIO, DTA_DOCUMENTO, DTA_ENTRADA_SAIDA) values "
             "(1, 1, 9951, '1', 'VB1', 1, 9951, 12345678909, 'F', 9951, 2, CURRENT_DATE, CURRENT_DATE)",
             "insert into FAT_MOVIMENTO_VEICULO (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
             "TIPO_TRANSACAO, CONTADOR, ORDEM, VEICULO) values (1, 1, 9951, '1', 'VB1', 1, 1, 9951)",
             "insert into VEI_PROPOSTA (EMPRESA, REVENDA, PROPOSTA, CONTATO, SITUACAO, VEICULO, EMPRESA_VEICULO, "
             "NEGOCIACAO_FINAL) values (1, 1, 9951, 9951, '5', 9951, 1, 1)",
             "insert into VEI_NEGOCIACAO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, APR_FINANCEIRA) values (1, 1, 9951, "
             "1, 'A')",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
             "DTA_VENCIMENTO) values (1, 1, 9951, 1, 1, 60000.00, CURRENT_DATE)",
             "insert into VEI_PAGAMENTO (EMPRESA, REVENDA, PROPOSTA, NEGOCIACAO, NUMERO_PAGAMENTO, VAL_PAGAMENTO, "
             "DTA_VENCIMENTO) values (1, 1, 9951, 1, 2, 40000.00, CURRENT_DATE + 30)",
             "insert into VEI_VEICULO_CUSTEIO (EMPRESA, VEICULO, FORMULA, LINHA_FORMULA, VAL_HISTORICO, VAL_PRESENTE) "
             "values (1, 9951, 95, 1, 90000.00, 89000.00)",
             "insert into OFI_FICHA_SEGUIMENTO (EMPRESA, CHASSI) values (1, '9BWBENCHMARK09951')",
         })
        c->Execute(sql);
    c->Commit();
}

std::unique_ptr<dms::client::Client> SessaoIntegracao() {
    auto c = dms::client::Client::Connect(gEnv->LoginOptions());
    if (c->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
        throw std::runtime_error("ConectaBanco failed");
    for (const char* modulo : {"TdmGeralServer", "TdmFuncoesGeraisServer"})
        c->Call(modulo, "CriadmServer", json::array({""}));
    for (const char* modulo : {"TdmCACServer", "TdmVeiculoCompartilhadoServer", "TdmIntegraVeiculoServer"})
        c->Call(modulo, "CriadmServer", json::array());
    return c;
}

// One integration over the wire inside a transaction that is rolled back;
// throws when the run answers false.
void Integra(dms::client::Client& c) {
    c.Call("TdmConexaoServer", "IniciaTransacao");
    std::string erro;
    const bool ok = c.Call("TdmIntegraVeiculoServer", "IntegracaoVeiculo",
                           json::array({nullptr, 1, 1, kOperacao, "", "INTERBASE", {{"$callback", "cbPfMensagem"}}}),
                           [&](const std::string&, const json& v) {
                               erro = v.is_string() ? v.get<std::string>() : v.dump();
                               return json(true);
                           })
                        .result.get<bool>();
    c.Call("TdmConexaoServer", "RollbackTransacao");
    if (!ok) throw std::runtime_error("IntegracaoVeiculo: " + erro);
}

std::vector<dms::bench::Comando> gComandos;

// The statements one integration runs, in their order, seen by the database
// layer while an integration runs over the wire and nothing else runs.
std::vector<dms::bench::Comando> ComandosDaIntegracao() {
    auto c = SessaoIntegracao();
    Integra(*c);  // the session's statements prepared, as in the timed runs
    auto comandos = dms::bench::GravaComandos([&] { Integra(*c); });
    c->Disconnect();
    return comandos;
}

void BM_IntegracaoRpc(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> c;
    try {
        c = SessaoIntegracao();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        try {
            Integra(*c);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["invoices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    c->Disconnect();
}

// The integration's own statements with its own values, run in one
// transaction on a connection of this process and rolled back.
void BM_IntegracaoDireta(benchmark::State& state) {
    dms::bench::ReexecutaComandos(state, *gEnv, gComandos, "sdsIntegracao", false);
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_integracao", [](dms::bench::Environment& e) {
        gEnv = &e;
        PreparaVenda();
        gComandos = ComandosDaIntegracao();
    });
    if (!env) return 1;
    benchmark::RegisterBenchmark("integracao_veiculo_rpc", BM_IntegracaoRpc)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    benchmark::RegisterBenchmark("integracao_veiculo_direta", BM_IntegracaoDireta)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    dms::bench::ResumoTaxas resumo(gTaxas);
    benchmark::RunSpecifiedBenchmarks(&resumo);

    const double rpc = gTaxas["integracao_veiculo_rpc"], direta = gTaxas["integracao_veiculo_direta"];
    std::printf("\n=== Summary ===\n");
    std::printf("vehicle invoice integration, 1 session : %10.1f invoices/s\n", rpc);
    std::printf("its %3zu statements, plain, 1 thread    : %10.1f invoices/s\n", gComandos.size(), direta);
    if (rpc > 0 && direta > 0)
        std::printf("integration/plain ratio                 : %10.3f\n", rpc / direta);
    else
        std::printf("integration/plain ratio                 : n/a (not run)\n");

    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
