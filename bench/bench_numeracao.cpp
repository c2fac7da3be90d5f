// Numbers drawn per second by 8 concurrent sessions from one counter of the
// general-services module, each session over its own client connection; every
// run checks that no number was handed out twice. Argument 0 draws outside
// the caller's transaction (BuscaProximoNumero), 1 inside the session's
// transaction variant (BuscaProximoNumeroTran).
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"

using nlohmann::json;

namespace {

constexpr int kSessoes = 8;
constexpr int kPorSessao = 250;

dms::bench::Environment* gEnv = nullptr;

std::unique_ptr<dms::client::Client> Sessao() {
    auto c = dms::client::Client::Connect(gEnv->LoginOptions());
    if (c->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
        throw std::runtime_error("ConectaBanco failed");
    if (c->Call("TdmGeralServer", "CriadmServer", json::array({""})).result != true)
        throw std::runtime_error("CriadmServer failed");
    return c;
}

void BM_Numeracao8Sessoes(benchmark::State& state) {
    const bool tran = state.range(0) == 1;
    std::vector<std::unique_ptr<dms::client::Client>> sessoes;
    try {
        for (int i = 0; i < kSessoes; ++i) sessoes.push_back(Sessao());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const std::string contador = tran ? "BENCH_NUMERO_TRAN" : "BENCH_NUMERO";
    std::set<int> vistos;
    bool repetido = false;
    for (auto _ : state) {
        std::vector<std::future<std::vector<int>>> tarefas;
        for (auto& s : sessoes) {
            dms::client::Client* c = s.get();
            tarefas.push_back(std::async(std::launch::async, [c, tran, &contador] {
                std::vector<int> numeros;
                for (int n = 0; n < kPorSessao; ++n) {
                    const json params = tran ? json::array({nullptr, 1, 1, contador, "ID", 1})
                                             : json::array({1, 1, contador, "ID", nullptr, 1});
                    numeros.push_back(
                        c->Call("TdmGeralServer", tran ? "BuscaProximoNumeroTran" : "BuscaProximoNumero", params)
                            .result.get<int>());
                }
                return numeros;
            }));
        }
        for (auto& t : tarefas)
            for (int n : t.get()) repetido = !vistos.insert(n).second || repetido;
    }
    state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(vistos.size()), benchmark::Counter::kIsRate);
    state.counters["all_unique"] = repetido ? 0 : 1;
    if (repetido) state.SkipWithError("a number was drawn twice");
    for (auto& s : sessoes) s->Disconnect();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::unique_ptr<dms::bench::Environment> env;
    try {
        env = std::make_unique<dms::bench::Environment>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dms_bench_numeracao: could not prepare the environment: %s\n", e.what());
        return 1;
    }
    gEnv = env.get();
    benchmark::RegisterBenchmark("numeracao_8_sessoes", BM_Numeracao8Sessoes)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
