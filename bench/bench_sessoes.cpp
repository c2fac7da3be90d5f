// Sessions arriving together: N clients (500 and 2,000) each log in and call
// ConectaBanco at the same moment; sessions ready per second and the set-up
// latency per session, against the same number of database attachments
// opened at once straight through the database layer in this process (the
// limit the server's set-up is measured against). Then the resident memory
// an idle, connected session holds, over 1,000 sessions that each made one
// call after ConectaBanco.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"

using nlohmann::json;

namespace {

dms::bench::Environment* gEnv = nullptr;

// Rates of the last run of each benchmark, for the summary.
std::map<std::string, double> gTaxas;

// The process's resident memory in bytes.
double Residente() {
    std::ifstream in("/proc/self/status");
    std::string linha;
    while (std::getline(in, linha))
        if (linha.rfind("VmRSS:", 0) == 0) return std::stod(linha.substr(6)) * 1024.0;
    return 0;
}

// A client logged in with its session's database connection opened; the
// seconds the login took when asked.
std::unique_ptr<dms::client::Client> SessaoConectada(double* login = nullptr) {
    const auto t0 = std::chrono::steady_clock::now();
    auto c = dms::client::Client::Connect(gEnv->LoginOptions());
    if (login) *login = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (c->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
        throw std::runtime_error("ConectaBanco failed");
    return c;
}

// The server's own attachments before any run (its monitor's and the like).
int gAnexosDoServidor = 0;

// Waits, at most two minutes, until the sessions of an earlier run have let go
// of their attachments, so that closing them does not weigh on the next run.
void EsperaAnexosFecharem() {
    for (int i = 0; i < 240 && gEnv->OtherAttachments() > gAnexosDoServidor; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Starts n threads that wait for one signal and then each run fn(i); answers
// the wall time from the signal to the last one's end.
template <class F>
double TodosJuntos(int n, F fn) {
    std::atomic<int> prontas{0};
    std::atomic<bool> vai{false};
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ++prontas;
            while (!vai) std::this_thread::sleep_for(std::chrono::microseconds(200));
            fn(i);
        });
    }
    while (prontas < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto t0 = std::chrono::steady_clock::now();
    vai = true;
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// N clients log in and connect their sessions to the database at once.
void BM_SessoesJuntas(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<dms::client::Client>> sessoes(static_cast<std::size_t>(n));
        std::vector<double> segundos(static_cast<std::size_t>(n), 0);
        std::vector<double> logins(static_cast<std::size_t>(n), 0);
        std::atomic<int> recusadas{0};
        std::mutex falhaMutex;
        std::string falha;
        const auto inicio = std::chrono::steady_clock::now();
        const double total = TodosJuntos(n, [&](int i) {
            const auto t0 = std::chrono::steady_clock::now();
            try {
                sessoes[static_cast<std::size_t>(i)] = SessaoConectada(&logins[static_cast<std::size_t>(i)]);
            } catch (const std::exception& e) {
                ++recusadas;
                std::lock_guard<std::mutex> g(falhaMutex);
                falha = e.what();
            }
            segundos[static_cast<std::size_t>(i)] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - std::max(t0, inicio)).count();
        });
        state.SetIterationTime(total);
        const int prontas = n - recusadas.load();
        gTaxas["sessoes/" + std::to_string(n)] = prontas / total;
        state.counters["sessions_ready_per_s"] = prontas / total;
        state.counters["setup_p50_s"] = dms::bench::Percentile(segundos, 0.50);
        state.counters["setup_p99_s"] = dms::bench::Percentile(segundos, 0.99);
        state.counters["setup_max_s"] = dms::bench::Percentile(segundos, 1.0);
        state.counters["login_p50_s"] = dms::bench::Percentile(logins, 0.50);
        state.counters["login_p99_s"] = dms::bench::Percentile(logins, 0.99);
        state.counters["refused"] = recusadas.load();
        // Each session then does what the desktop program does next, creating
        // the general-services module (the server counts a session as started
        // until then, and refuses logins while too many are), and ends.
        TodosJuntos(n, [&](int i) {
            if (auto& s = sessoes[static_cast<std::size_t>(i)]) {
                try {
                    s->Call("TdmGeralServer", "DataHoraBD", json::array({true, false}));
                } catch (const std::exception&) {
                }
                s->Disconnect();
            }
        });
        EsperaAnexosFecharem();
        if (!falha.empty()) state.SkipWithError(falha.c_str());
    }
}

// The limit: n attachments opened at once through the database layer.
void BM_AnexosDiretos(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::unique_ptr<dms::db::Connection>> conexoes(static_cast<std::size_t>(n));
        std::vector<double> segundos(static_cast<std::size_t>(n), 0);
        std::atomic<int> falhas{0};
        const double total = TodosJuntos(n, [&](int i) {
            const auto t0 = std::chrono::steady_clock::now();
            try {
                conexoes[static_cast<std::size_t>(i)] = gEnv->OpenDirect();
            } catch (const std::exception&) {
                ++falhas;
            }
            segundos[static_cast<std::size_t>(i)] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        });
        state.SetIterationTime(total);
        gTaxas["diretos/" + std::to_string(n)] = (n - falhas.load()) / total;
        state.counters["attachments_per_s"] = (n - falhas.load()) / total;
        state.counters["open_p50_s"] = dms::bench::Percentile(segundos, 0.50);
        state.counters["open_p99_s"] = dms::bench::Percentile(segundos, 0.99);
        state.counters["failed"] = falhas.load();
        TodosJuntos(n, [&](int i) {
            if (auto& c = conexoes[static_cast<std::size_t>(i)]) c->Close();
        });
        EsperaAnexosFecharem();
        if (falhas > 0) state.SkipWithError("an attachment could not be opened");
    }
}

constexpr int kSessoesMemoria = 1000;

// Resident memory per idle session: 1,000 sessions log in, then open their
// database connection (ConectaBanco), then make one call of the database
// time, and the process's resident memory is read after each step against
// the process before them (one session already made, so that what the first
// one loads once is not counted). Client and server share the process: the
// figures include each client's share (its socket and buffers).
void BM_MemoriaPorSessao(benchmark::State& state) {
    for (auto _ : state) {
        auto primeira = SessaoConectada();
        primeira->Call("TdmGeralServer", "DataHoraBD", json::array({true, false}));
        const double antes = Residente();
        std::vector<std::unique_ptr<dms::client::Client>> sessoes(kSessoesMemoria);
        std::atomic<int> falhas{0};
        // Each step on every session at once; then the sessions sit idle for a
        // moment so that what the client threads left behind is gone.
        auto passo = [&](const std::function<void(std::unique_ptr<dms::client::Client>&)>& fn) {
            const double t = TodosJuntos(kSessoesMemoria, [&](int i) {
                try {
                    fn(sessoes[static_cast<std::size_t>(i)]);
                } catch (const std::exception&) {
                    ++falhas;
                }
            });
            std::this_thread::sleep_for(std::chrono::seconds(1));
            return t;
        };
        double total = passo([](auto& s) { s = dms::client::Client::Connect(gEnv->LoginOptions()); });
        const double logadas = Residente();
        total += passo([](auto& s) {
            if (s && s->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
                throw std::runtime_error("ConectaBanco failed");
        });
        const double conectadas = Residente();
        total += passo([](auto& s) {
            if (s) s->Call("TdmGeralServer", "DataHoraBD", json::array({true, false}));
        });
        const double depois = Residente();
        state.SetIterationTime(total);
        const double porSessao = (depois - antes) / kSessoesMemoria;
        gTaxas["memoria"] = porSessao;
        state.counters["rss_before_MB"] = antes / 1048576.0;
        state.counters["rss_after_MB"] = depois / 1048576.0;
        state.counters["login_kB"] = (logadas - antes) / kSessoesMemoria / 1024.0;
        state.counters["connect_kB"] = (conectadas - logadas) / kSessoesMemoria / 1024.0;
        state.counters["call_kB"] = (depois - conectadas) / kSessoesMemoria / 1024.0;
        state.counters["rss_per_session_kB"] = porSessao / 1024.0;
        TodosJuntos(kSessoesMemoria, [&](int i) {
            if (auto& s = sessoes[static_cast<std::size_t>(i)]) s->Disconnect();
        });
        primeira->Disconnect();
        EsperaAnexosFecharem();
        if (falhas > 0) state.SkipWithError("a session could not be set up");
    }
}

void Resumo() {
    std::printf("\nSummary (goal: sessions ready per second at least 0.70 of the direct attachments):\n");
    for (int n : {500, 2000}) {
        const auto s = gTaxas.find("sessoes/" + std::to_string(n));
        const auto d = gTaxas.find("diretos/" + std::to_string(n));
        if (s == gTaxas.end() || d == gTaxas.end() || d->second <= 0) continue;
        const double r = s->second / d->second;
        std::printf("  %5d sessions: %.0f ready/s, direct %.0f/s, ratio %.2f %s\n", n, s->second, d->second, r,
                    r >= 0.7 ? "met" : "MISSED");
    }
    if (const auto m = gTaxas.find("memoria"); m != gTaxas.end())
        std::printf("  resident memory per idle session: %.0f kB (goal at most 1,024 kB) %s\n", m->second / 1024.0,
                    m->second <= 1048576.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_sessoes", [](dms::bench::Environment& e) {
        gEnv = &e;
        gAnexosDoServidor = gEnv->OtherAttachments();
    });
    if (!env) return 1;
    // The memory first, on a server that no earlier run has left sessions in.
    benchmark::RegisterBenchmark("memoria_por_sessao", BM_MemoriaPorSessao)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (int n : {500, 2000}) {
        benchmark::RegisterBenchmark("anexos_diretos", BM_AnexosDiretos)
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("sessoes_juntas", BM_SessoesJuntas)
            ->Arg(n)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    Resumo();
    benchmark::Shutdown();
    return 0;
}
