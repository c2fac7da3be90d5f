// The vehicle search over 5,000 vehicles in stock (half new, priced through
// the vehicle-sale facade, half used at their dealer price) by one client
// session over loopback TCP: TdmVeiculoServer.BuscaVeiculos with no option
// line and no price range. The baseline reads the same rows with the same
// statement straight through the database layer in this process and visits
// every value; the summary prints both times and their ratio.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"

using nlohmann::json;

namespace {

// An even index makes a new vehicle and an odd one a used vehicle, so 5000 gives 2500 of each. The
// registered benchmark name holds the number as plain text and does not follow this constant.
constexpr int kVeiculos = 5000;
// The vehicles take the numbers 500000 to 504999. The lower bound is written out again inside
// kEstoque, so both must change together, or the statement selects a different set of rows.
constexpr int kPrimeiro = 500000;

// Both benchmarks run this one text: it is sent as an argument of BuscaVeiculos and passed to
// Query in BM_Direto. The left joins keep a vehicle whose situation or model has no description
// row, which then comes back with a null there.
constexpr const char* kEstoque =
    "select V.EMPRESA, V.REVENDA_ORIGEM, V.VEICULO, V.CHASSI, V.MODELO, V.NOVO_USADO, V.PRECO_CONCESSIONARIA, "
    "V.CLIENTE_RESERVA, V.SITUACAO, S.DES_SITUACAO, M.DES_MODELO from VEI_VEICULO V left join VEI_SITUACAO S on "
    "S.EMPRESA = V.EMPRESA and S.SITUACAO = V.SITUACAO left join VEI_MODELO M on M.EMPRESA = V.EMPRESA and "
    "M.MODELO = V.MODELO where V.EMPRESA = 1 and V.VEICULO >= 500000 order by V.VEICULO";

// Borrowed from the environment that main owns. It is set before Prepara runs, because Prepara
// opens its connection through it.
dms::bench::Environment* gEnv = nullptr;
// Seconds of the last run. Zero means that the benchmark did not get as far as a measurement, and
// the summary tests for that.
double gSegundosBusca = 0;
double gSegundosDireto = 0;
long gLinhas = 0;

// Inserts the whole stock in one transaction, so a failure on the way leaves no partial stock
// committed.
void Prepara() {
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    for (int i = 0; i < kVeiculos; ++i) {
        // Index 0 gives vehicle 500000, a new TAOS-HL at 40000; index 1 gives 500001, a used
        // GOLF-GTI at 40001. The price grows with the index, so no two vehicles share one.
        const bool novo = i % 2 == 0;
        c->Execute("insert into VEI_VEICULO (EMPRESA, VEICULO, MODELO, CHASSI, NOVO_USADO, SITUACAO, REVENDA_ORIGEM, "
                   "RESERVADO, PRECO_CONCESSIONARIA) values (1, :Veiculo, :Modelo, :Chassi, :NovoUsado, 38, 1, 'N', "
                   ":Preco)",
                   {{"Veiculo", kPrimeiro + i},
                    {"Modelo", novo ? "TAOS-HL" : "GOLF-GTI"},
                    {"Chassi", "BENCH" + std::to_string(kPrimeiro + i)},
                    {"NovoUsado", novo ? "N" : "U"},
                    {"Preco", 40000.0 + i}});
    }
    // The server's session reads through another connection, which sees these rows only once they
    // are committed.
    c->Commit();
}

// Builds an empty result packet: eight field descriptions and no rows. It goes out as the first
// argument of BuscaVeiculos, and the filled packet is read back from the same position in the
// answer's parameters.
json Resultado() {
    json campos = json::array();
    for (const auto& [nome, tipo] : {std::pair{"SEQUENCIA", "integer"}, std::pair{"ORIGEM", "string"},
                                     std::pair{"EMPRESA", "integer"}, std::pair{"VEICULO", "string"},
                                     std::pair{"NOVO_USADO", "string"}, std::pair{"VALOR_VENDA", "double"},
                                     std::pair{"DES_SITUACAO", "string"}, std::pair{"DIAS_EST", "integer"}})
        campos.push_back({{"name", nome}, {"type", tipo}, {"size", 0}, {"required", false}});
    return {{"$packet", {{"fields", campos}, {"rows", json::array()}}}};
}

// Each pass logs in with a new session, so the time is that of a first search and not of one
// repeated in a warm session.
void BM_BuscaVeiculos(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<dms::client::Client> c;
        try {
            c = gEnv->PartsSession();
            c->Call("TdmVeiculoCompartilhadoServer", "CriadmServer", json::array());
            c->Call("TdmVeiculoServer", "CriadmServer", json::array());
            // Company 1 and branch 1 are the ones Prepara writes into the vehicles, so the session
            // is placed where the stock belongs.
            c->Call("TAplicacaoServer", "SetEmpresa", {1});
            c->Call("TAplicacaoServer", "SetRevenda", {1});
        } catch (const std::exception& e) {
            // Leaving here keeps gSegundosBusca at zero, so the summary prints n/a instead of a
            // ratio.
            state.SkipWithError(e.what());
            return;
        }
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        const auto r = c->Call("TdmVeiculoServer", "BuscaVeiculos",
                               {Resultado(), kEstoque, "", "", "", "", "", "", "", false, false, false, nullptr});
        // The clock stops before the rows are counted, so the measured span is the call alone,
        // including the sending and decoding of the packet.
        gSegundosBusca = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        gLinhas = static_cast<long>(r.params.at(0).at("$packet").at("rows").size());
        state.SetIterationTime(gSegundosBusca);
        state.PauseTiming();
        c->Disconnect();
        // The library stops the timer itself when the loop ends and expects it to be running, so
        // each pause needs its resume before the pass is over.
        state.ResumeTiming();
    }
}

// The connection is opened outside the measured span, as the login is in BM_BuscaVeiculos; the
// span covers running the statement, fetching and visiting the values.
void BM_Direto(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto c = gEnv->OpenDirect();
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        // Counting the values that are not null forces a look at each one, and DoNotOptimize keeps
        // the compiler from dropping the loop.
        std::size_t valores = 0;
        for (const dms::db::Row& r : c->Query(kEstoque).Rows())
            for (const auto& v : r.Values()) valores += v.IsNull() ? 0 : 1;
        benchmark::DoNotOptimize(valores);
        gSegundosDireto = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        state.SetIterationTime(gSegundosDireto);
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_busca_veiculos", [](dms::bench::Environment& e) {
        gEnv = &e;
        Prepara();
    });
    if (!env) return 1;
    // With manual time the report uses what SetIterationTime was given. A single iteration also
    // makes the value kept for the summary the same run as the reported one.
    benchmark::RegisterBenchmark("busca_veiculos_5000_BuscaVeiculos", BM_BuscaVeiculos)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("busca_veiculos_mesmas_linhas_direto", BM_Direto)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n=== Summary ===\n");
    // A filter on the command line can leave out either benchmark. Both times must be above zero,
    // which also protects the division for the ratio.
    if (gSegundosBusca > 0 && gSegundosDireto > 0) {
        std::printf("vehicle search over %d vehicles in stock, %ld rows answered\n", kVeiculos, gLinhas);
        std::printf("  through BuscaVeiculos      : %8.3f s\n", gSegundosBusca);
        std::printf("  plain statement            : %8.3f s\n", gSegundosDireto);
        std::printf("  ratio BuscaVeiculos / plain: %8.1f\n", gSegundosBusca / gSegundosDireto);
    } else {
        std::printf("vehicle search: n/a (not run)\n");
    }
    // The borrowed pointer is cleared before the environment it points to is destroyed.
    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
