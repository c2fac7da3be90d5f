// Numbers drawn per second by 8 concurrent sessions from one counter of the
// general-services module, each session over its own client connection; every
// run checks that no number was handed out twice. Argument 0 draws outside
// the caller's transaction (BuscaProximoNumero), 1 inside the session's
// transaction variant (BuscaProximoNumeroTran).
//
// Then the first draw of 500 sessions at once (BuscaProximoNumero, four
// counters): its latency per session, the numbers unique and contiguous per
// counter, and the database connections held while it runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/connection_pool.h"
#include "dms/server_settings.h"

using nlohmann::json;

namespace {

// Measures how fast the server hands out numbers to many client sessions, and checks what they
// receive. Both benchmarks take ready sessions from Sessao, which logs in through the gEnv pointer
// that main sets before registering anything. The first keeps 8 sessions drawing in rounds from
// one counter and gathers the results in a single set. The second releases 500 waiting threads
// together, one draw each, while another thread samples the attachment count. Opening and closing
// the sessions stays outside the measured time in both.
constexpr int kSessoes = 8;
constexpr int kPorSessao = 250;

dms::bench::Environment* gEnv = nullptr;

// The steps go in this order: log in, open the session's database connection, create the module
// that the draws are called on. A result that is not exactly true throws, so a caller gets either
// a session ready to draw or an exception to catch.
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
            // One round is 8 tasks of 250 draws, 2,000 numbers. Each task uses one client only,
            // and the borrowed pointer and the reference to contador stay valid because the
            // futures are collected before the round ends.
            tarefas.push_back(std::async(std::launch::async, [c, tran, &contador] {
                std::vector<int> numeros;
                for (int n = 0; n < kPorSessao; ++n) {
                    // The two methods order their arguments differently: the transaction variant
                    // takes the null first, the other just before the last argument.
                    const json params = tran ? json::array({nullptr, 1, 1, contador, "ID", 1})
                                             : json::array({1, 1, contador, "ID", nullptr, 1});
                    numeros.push_back(
                        c->Call("TdmGeralServer", tran ? "BuscaProximoNumeroTran" : "BuscaProximoNumero", params)
                            .result.get<int>());
                }
                return numeros;
            }));
        }
        // The insert stands on the left of || so that it runs for every number even after a repeat
        // was found; the other way round the set would stop growing and the rate would come out
        // too low.
        for (auto& t : tarefas)
            for (int n : t.get()) repetido = !vistos.insert(n).second || repetido;
    }
    state.counters["numbers/s"] = benchmark::Counter(static_cast<double>(vistos.size()), benchmark::Counter::kIsRate);
    state.counters["all_unique"] = repetido ? 0 : 1;
    if (repetido) state.SkipWithError("a number was drawn twice");
    for (auto& s : sessoes) s->Disconnect();
}

constexpr int kSessoesJuntas = 500;
constexpr int kContadores = 4;

// Runs fn(i) for i in [0, n) on `threads` threads.
template <class F>
void EmParalelo(int n, int threads, F fn) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic increment hands out each index once, and a thread ends when it draws one
            // past the range: with n = 500 and 32 threads, next finishes at 532. An exception
            // leaving fn would terminate the process.
            for (int i = next++; i < n; i = next++) fn(i);
        });
    for (auto& t : pool) t.join();
}

void BM_PrimeiroNumero500Sessoes(benchmark::State& state) {
    // The pool starts empty, as in a server that just started.
    dms::db::ConnectionPool::CloseAll();
    std::vector<std::unique_ptr<dms::client::Client>> sessoes(kSessoesJuntas);
    std::mutex falhaMutex;
    std::string falha;
    EmParalelo(kSessoesJuntas, 32, [&](int i) {
        try {
            sessoes[i] = Sessao();
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> g(falhaMutex);
            falha = e.what();
        }
    });
    if (!falha.empty()) {
        state.SkipWithError(falha.c_str());
        return;
    }
    const int conexoesAntes = gEnv->OtherAttachments();
    static int rodada = 0;
    // A new prefix per call of this function gives fresh counters that start at 1. It is fixed
    // outside the loop, so the check below holds for one iteration only: a second would go on from
    // 126. The registration in main sets Iterations(1).
    const std::string prefixo = "BENCH_PRIMEIRO_" + std::to_string(++rodada) + "_";
    for (auto _ : state) {
        std::vector<double> segundos(kSessoesJuntas, 0);
        std::vector<int> numeros(kSessoesJuntas, 0);
        std::atomic<int> prontas{0};
        std::atomic<bool> vai{false};
        std::atomic<int> maisConexoes{0};
        std::atomic<bool> medindo{true};
        std::thread contador([&] {
            while (medindo) {
                // This thread is the only writer, so reading, comparing and storing need no
                // compare-exchange. With a pause of 50 ms between samples, a shorter peak can go
                // unseen.
                maisConexoes = std::max(maisConexoes.load(), gEnv->OtherAttachments());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        std::vector<std::thread> threads;
        for (int i = 0; i < kSessoesJuntas; ++i) {
            threads.emplace_back([&, i] {
                ++prontas;
                while (!vai) std::this_thread::yield();
                const auto t0 = std::chrono::steady_clock::now();
                try {
                    numeros[i] = sessoes[i]
                                     ->Call("TdmGeralServer", "BuscaProximoNumero",
                                            json::array({1, 1, prefixo + std::to_string(i % kContadores), "ID",
                                                         nullptr, 1}))
                                     .result.get<int>();
                } catch (const std::exception& e) {
                    std::lock_guard<std::mutex> g(falhaMutex);
                    falha = e.what();
                }
                segundos[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            });
        }
        while (prontas < kSessoesJuntas) std::this_thread::yield();
        // The clock starts once all threads have reached the gate and just before it opens, so
        // creating them is not measured.
        const auto t0 = std::chrono::steady_clock::now();
        vai = true;
        for (auto& t : threads) t.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // The sampler refers to locals of this iteration, so it has to be stopped and joined
        // before they go out of scope.
        medindo = false;
        contador.join();

        // Per counter: 1, 2, ... with no gap and no repeat.
        std::map<int, std::vector<int>> porContador;
        for (int i = 0; i < kSessoesJuntas; ++i) porContador[i % kContadores].push_back(numeros[i]);
        bool contiguos = falha.empty();
        for (auto& [k, v] : porContador) {
            // Draws finish in any order, so the numbers are sorted before position j is compared
            // with j + 1. Each counter gets 500 / 4 = 125 draws and must give 1 to 125; 1, 2, 2
            // fails at j = 2, where 3 is expected.
            std::sort(v.begin(), v.end());
            for (std::size_t j = 0; j < v.size(); ++j) contiguos = contiguos && v[j] == static_cast<int>(j) + 1;
        }
        const dms::ServerSettings* settings = dms::CurrentSettings();
        const int pool = settings ? settings->numberingPoolSize : 0;
        state.counters["first_draw_p50_s"] = dms::bench::Percentile(segundos, 0.50);
        state.counters["first_draw_p99_s"] = dms::bench::Percentile(segundos, 0.99);
        state.counters["first_draw_max_s"] = dms::bench::Percentile(segundos, 1.0);
        state.counters["unique_contiguous"] = contiguos ? 1 : 0;
        state.counters["db_connections_max"] = maisConexoes.load();
        state.counters["db_connections_before"] = conexoesAntes;
        // A figure to read db_connections_max against; it is reported, not enforced.
        state.counters["sessions_plus_pool"] = kSessoesJuntas + pool;
        if (!falha.empty()) state.SkipWithError(falha.c_str());
        else if (!contiguos) state.SkipWithError("numbers repeated or missing");
    }
    EmParalelo(kSessoesJuntas, 32, [&](int i) { sessoes[i]->Disconnect(); });
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_numeracao", [](dms::bench::Environment& e) {
        gEnv = &e;
    });
    if (!env) return 1;
    benchmark::RegisterBenchmark("numeracao_8_sessoes", BM_Numeracao8Sessoes)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    benchmark::RegisterBenchmark("primeiro_numero_500_sessoes", BM_PrimeiroNumero500Sessoes)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
