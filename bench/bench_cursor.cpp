// A 200,000-row read through the database layer, two ways: the rows streamed
// one at a time (db::Cursor) and today's open that fetches every row into
// memory first (the dataset's Open). Rows per second and the growth of the
// process's peak resident memory during the read. The streamed read runs
// first: the peak only ever grows, so the other read cannot hide in it.
#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>

#include "bench_environment.h"
#include "dms/db/connection.h"
#include "dms/db/cursor.h"
#include "dms/db/dataset.h"

namespace {

constexpr int kLinhas = 200000;
constexpr const char* kLeitura = "select ID, TEXTO, VALOR, DATA from BENCH_STREAM order by ID";

dms::bench::Environment* gEnv = nullptr;

long PicoKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Reads every value once, as a caller would.
template <class Linha>
void Visita(const Linha& valores, long long& soma) {
    for (const dms::db::Value& v : valores) soma += static_cast<long long>(v.RawInt() + v.RawText().size());
}

void BM_Cursor(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    const long antes = PicoKiB();
    long long soma = 0;
    for (auto _ : state) {
        dms::db::Cursor c = conn->Query(kLeitura).Stream();
        while (c.Next()) Visita(c.Values(), soma);
    }
    benchmark::DoNotOptimize(soma);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLinhas,
                                                  benchmark::Counter::kIsRate);
    state.counters["peak_growth_MiB"] = static_cast<double>(PicoKiB() - antes) / 1024.0;
}

void BM_Open(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    const long antes = PicoKiB();
    long long soma = 0;
    for (auto _ : state) {
        dms::db::SQLDataSet ds("sdsLeitura", conn.get());
        ds.SetCommandText(kLeitura);
        ds.Open();
        for (const auto& linha : ds.Rows()) Visita(linha, soma);
        ds.Close();
    }
    benchmark::DoNotOptimize(soma);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kLinhas,
                                                  benchmark::Counter::kIsRate);
    state.counters["peak_growth_MiB"] = static_cast<double>(PicoKiB() - antes) / 1024.0;
}

// BENCH_STREAM: ID, a 60-character text, a numeric and a date per row.
void Prepara() {
    auto conn = gEnv->OpenDirect();
    conn->ExecuteDirect(
        "create table BENCH_STREAM (ID integer not null primary key, TEXTO varchar(60), VALOR numeric(15,2), "
        "DATA date)");
    conn->ExecuteDirect("execute block as declare i integer = 1; begin while (i <= " + std::to_string(kLinhas) +
                        ") do begin insert into BENCH_STREAM values (:i, lpad(:i, 60, 'x'), :i * 0.01, "
                        "dateadd(mod(:i, 3650) day to date '2020-01-01')); i = i + 1; end end");
    // The engine's page cache is filled before anything is measured.
    (void)conn->Query("select count(*) from BENCH_STREAM where TEXTO <> ''").Scalar<int>();
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_cursor", [](dms::bench::Environment& e) {
        gEnv = &e;
        Prepara();
    });
    if (!env) return 1;
    using Leitura = void (*)(benchmark::State&);
    const std::pair<const char*, Leitura> leituras[] = {{"cursor_200k", BM_Cursor}, {"open_200k", BM_Open}};
    for (const auto& [nome, f] : leituras)
        benchmark::RegisterBenchmark(nome, f)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
