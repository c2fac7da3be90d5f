// Invoices of 10 lines posted into parts stock per second: one client session
// calls TdmPecaServer.Transaciona_Nota_Fiscal (operation "N", in the
// posting's own transaction) over loopback TCP, again and again on the same
// counter-sale invoice (each posting moves the stock again). The baseline writes
// the same rows in this process with plain statements on a connection of its
// own: the statements one posting runs (seen by the database layer while a
// posting runs), in their order and with their values, in one transaction.
// The summary prints both rates and their ratio: the server's overhead, not
// the posting's work.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "comandos_gravados.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"

using nlohmann::json;

namespace {

constexpr int kLinhas = 10;
constexpr int kNota = 9901;
constexpr int kPrimeiroItem = 9901;

dms::bench::Environment* gEnv = nullptr;
std::map<std::string, double> gTaxas;

// The ten parts, their stock rows (a million units each) and the counter
// sale of one unit of each.
void PreparaNota() {
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    for (int i = 0; i < kLinhas; ++i) {
        const int item = kPrimeiroItem + i;
        c->Execute(
            "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE) values "
            "(1, :Item, :Pub, 'Peça do benchmark')",
            {{"Item", item}, {"Pub", fmt::format("BENCH{}", item)}});
        c->Execute(
            "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, QTD_ORCADA, "
            "VAL_ESTOQUE, VAL_ESTOQUE_SEM_ICMSRET) values (1, 1, :Item, 1000000, 0, 10000000.00, 10000000.00)",
            {{"Item", item}});
        c->Execute(
            "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
            "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, "
            "VAL_CUSTO_MEDIO_SEM_ICMSRET, ATUALIZA_DEMANDA, CONFERENCIA) values (1, 1, :Nota, '1', 'PV1', 1, "
            ":Ordem, :Item, 1, 10.00, 10.00, 'S', 'N')",
            {{"Nota", kNota}, {"Ordem", i + 1}, {"Item", item}});
    }
    c->Execute(
        "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
        "TIPO_TRANSACAO, CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, DTA_DOCUMENTO, DEPARTAMENTO) values (1, "
        "1, :Nota, '1', 'PV1', 1, 'A', 12345678909, CURRENT_DATE, CURRENT_DATE, 10)",
        {{"Nota", kNota}});
    c->Commit();
}

json ParametrosDaPostagem() {
    char hoje[11];
    const std::time_t t = std::time(nullptr);
    std::strftime(hoje, sizeof hoje, "%d/%m/%Y", std::localtime(&t));
    return json::array({nullptr, 1, 1, kNota, "1", "PV1", 1, "INTERBASE", "N", hoje, nullptr, "null", true});
}

// One posting over the wire; throws with the posting's message when it fails.
void Posta(dms::client::Client& c, const json& params) {
    if (c.Call("TdmPecaServer", "Transaciona_Nota_Fiscal", params).result.get<int>() != 0)
        throw std::runtime_error(c.Call("TdmPecaServer", "getsPbMensagemTran").result.get<std::string>());
}

std::vector<dms::bench::Comando> gComandos;

// The statements one posting runs, every one of them in its order (its
// reads, its writes and the numbers it draws), seen by the database layer
// while a posting runs over the wire and nothing else runs.
std::vector<dms::bench::Comando> ComandosDaPostagem() {
    auto c = gEnv->PartsSession();
    const json params = ParametrosDaPostagem();
    Posta(*c, params);  // the session's statements prepared, as in the timed runs
    auto comandos = dms::bench::GravaComandos([&] { Posta(*c, params); });
    c->Disconnect();
    return comandos;
}

void BM_PostagemRpc(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> c;
    try {
        c = gEnv->PartsSession();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const json params = ParametrosDaPostagem();
    for (auto _ : state) {
        try {
            Posta(*c, params);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    state.counters["invoices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    c->Disconnect();
}

// The posting's own statements with its own values, run in one transaction
// on a connection of this process: the same work without the server.
void BM_PostagemDireta(benchmark::State& state) {
    dms::bench::ReexecutaComandos(state, *gEnv, gComandos, "sdsPostagem", true);
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_postagem", [](dms::bench::Environment& e) {
        gEnv = &e;
        PreparaNota();
        gComandos = ComandosDaPostagem();
    });
    if (!env) return 1;
    benchmark::RegisterBenchmark("postagem_rpc_10_linhas", BM_PostagemRpc)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    benchmark::RegisterBenchmark("postagem_direta_10_linhas", BM_PostagemDireta)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    if (std::getenv("DMS_BENCH_LISTA_COMANDOS"))
        for (const dms::bench::Comando& comando : gComandos) std::printf("%s\n", comando.texto.c_str());
    dms::bench::ResumoTaxas resumo(gTaxas);
    benchmark::RunSpecifiedBenchmarks(&resumo);

    const double rpc = gTaxas["postagem_rpc_10_linhas"], direta = gTaxas["postagem_direta_10_linhas"];
    std::printf("\n=== Summary ===\n");
    std::printf("invoice posting (10 lines), 1 session : %10.1f invoices/s\n", rpc);
    std::printf("its %3zu statements, plain, 1 thread  : %10.1f invoices/s\n", gComandos.size(), direta);
    if (rpc > 0 && direta > 0)
        std::printf("posting/plain ratio                   : %10.3f\n", rpc / direta);
    else
        std::printf("posting/plain ratio                   : n/a (not run)\n");

    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
