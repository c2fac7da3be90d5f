// The journal export of the ECD book for a generated year: branch 1 of
// company 1 gets 24,000 journal entries in 2024 (2,000 a month, each a main
// entry split over two cost centres and its counterpart), and one client
// session calls TdmContabilidadeServer.MontaRegI200 for the "G" book of the
// year over loopback TCP, answering the progress messages. Only the call is
// timed; each run checks the number of I200 records in the stream.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/base64.h"

using nlohmann::json;

namespace {

// Each month reuses the same numbers, so only ANO_MES tells its rows apart: the mains take the
// even numbers 900000 to 903998 and the counterparts the odd ones up to 903999.
constexpr int kPorMes = 2000;
constexpr int kLancamentos = 12 * kPorMes;
constexpr int kPrimeiro = 900000;  // entry numbers of the benchmark

// Set in the start callback before PreparaAno needs it and cleared before the environment is
// destroyed.
dms::bench::Environment* gEnv = nullptr;
// Time and decoded size of the last iteration that passed its record check; zero seconds makes the
// summary print "n/a".
double gSegundos = 0;
std::size_t gBytes = 0;

// Fills the year in a single transaction. Each turn of the inner loop writes two entry rows and
// four division rows, so the year holds 48,000 entry rows and 96,000 division lines.
void PreparaAno() {
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    for (int mes = 1; mes <= 12; ++mes) {
        const int anoMes = 202400 + mes;
        for (int i = 0; i < kPorMes; ++i) {
            const int principal = kPrimeiro + 2 * i;
            // Days run from 1 to 28 (i = 27 gives 28, i = 28 gives 1 again), so the date exists in
            // February too.
            const int dia = 1 + i % 28;
            // Values lie between 100 and 999, which keeps the first cost centre's share positive
            // after 40 goes to the second: 100 splits into 60 and 40.
            const double valor = 100 + i % 900;
            const std::string historico = fmt::format("Venda {} de {:02}/2024", i, mes);
            c->Execute(
                "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, "
                "VAL_LANCAMENTO, HISTORICO_PADRAO, HIS_COMPLEMENTAR, CLIENTE, REVENDA_OPERACAO) values (1, 1, :AnoMes, "
                ":Numero, :Dia, '1.1.01.101', 'D', :Valor, 11, :Historico, 700, 1)",
                {{"AnoMes", anoMes}, {"Numero", principal}, {"Dia", dia}, {"Valor", valor}, {"Historico", historico}});
            // The counterpart credits the amount the main entry debits, so the pair balances, and
            // LCO_ORIGEM carries the main entry's number to tie the two together.
            c->Execute(
                "insert into CTB_LANCAMENTO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, DIA, CONTA, NATUREZA, "
                "VAL_LANCAMENTO, LCO_ORIGEM, HISTORICO_PADRAO, HIS_COMPLEMENTAR, REVENDA_OPERACAO) values (1, 1, "
                ":AnoMes, :Numero, :Dia, '3.1.01.101', 'C', :Valor, :Origem, 11, :Historico, 1)",
                {{"AnoMes", anoMes},
                 {"Numero", principal + 1},
                 {"Dia", dia},
                 {"Valor", valor},
                 {"Origem", principal},
                 {"Historico", historico}});
            // Each entry split over two cost centres.
            for (int numero : {principal, principal + 1})
                for (int sequencia : {1, 2})
                    c->Execute(
                        "insert into CTB_LANCAMENTO_DIVIDIDO (EMPRESA, REVENDA, ANO_MES, LANCAMENTO, SEQUENCIA, "
                        "REVENDA_DIVISAO, CENTRO_CUSTO, VAL_DIVISAO) values (1, 1, :AnoMes, :Numero, :Sequencia, 1, "
                        ":Centro, :Valor)",
                        {{"AnoMes", anoMes},
                         {"Numero", numero},
                         {"Sequencia", sequencia},
                         {"Centro", sequencia == 1 ? 710 : 720},
                         {"Valor", sequencia == 1 ? valor - 40 : 40.0}});
        }
    }
    // Until this commit the rows belong to this connection's transaction, and the server's session
    // could not read them.
    c->Commit();
}

// Opens the session in the order the export relies on: database first, then the accounting module,
// then company, branch and user. Anything but a JSON true from the first two calls throws, which
// the benchmark reports as a skipped run.
std::unique_ptr<dms::client::Client> Sessao() {
    auto c = dms::client::Client::Connect(gEnv->LoginOptions());
    if (c->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
        throw std::runtime_error("ConectaBanco failed");
    if (c->Call("TdmContabilidadeServer", "CriadmServer", json::array({""})).result != true)
        throw std::runtime_error("CriadmServer failed: TdmContabilidadeServer");
    c->Call("TAplicacaoServer", "SetEmpresa", {1});
    c->Call("TAplicacaoServer", "SetRevenda", {1});
    c->Call("TAplicacaoServer", "SetUsuario", {1});
    return c;
}

void BM_ExportaAno(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> c;
    try {
        c = Sessao();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    // The arguments are positional. Index 23, the "$bytes" object, is where the stream is read
    // back after the call, so adding or removing an argument before it means changing that index
    // as well.
    const json params = json::array({"", "", 0, 0, 0, 0, 0, 1, "G", "20240101", "20241231", "", "2.3.01.101", "90",
                                     "202403", "202406", "202409", "202412", "", "", true, {{"$callback", "cb"}},
                                     nullptr, {{"$bytes", ""}}, "", 0, "", ""});
    for (auto _ : state) {
        const auto inicio = std::chrono::steady_clock::now();
        // The callback answers true to each message the server sends during the call, and the time
        // spent on those answers counts in the measurement.
        auto r = c->Call("TdmContabilidadeServer", "MontaRegI200", params,
                         [](const std::string&, const json&) { return json(true); });
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        // The clock has already stopped here, so decoding and counting below stay out of the
        // reported time.
        state.SetIterationTime(s);
        // Text that does not decode becomes an empty string, which then fails the record count
        // instead of passing as a fast run.
        const std::string arquivo = kdt::Base64Decode(r.params[23].at("$bytes").get<std::string>()).value_or("");
        std::size_t registros = 0;
        for (std::size_t pos = arquivo.find("|I200|"); pos != std::string::npos; pos = arquivo.find("|I200|", pos + 1))
            ++registros;
        // A main entry and its counterpart are expected to share one I200 record, hence 24,000
        // records and not 48,000.
        if (registros != static_cast<std::size_t>(kLancamentos)) {
            state.SkipWithError(fmt::format("{} I200 records instead of {}", registros, kLancamentos).c_str());
            return;
        }
        gSegundos = s;
        gBytes = arquivo.size();
    }
    // The library multiplies this by the iterations and divides by the total manual time: three
    // runs taking 6 s together give 72,000 / 6 = 12,000 entries/s.
    state.counters["entries/s"] = benchmark::Counter(kLancamentos, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_sped_ecd", [](dms::bench::Environment& e) {
        gEnv = &e;
        const auto inicio = std::chrono::steady_clock::now();
        PreparaAno();
        std::printf("prepared %d journal entries (%d entry rows, %d division lines) in %.1f s\n", kLancamentos,
                    2 * kLancamentos, 4 * kLancamentos,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
    });
    if (!env) return 1;
    // UseManualTime makes the library take the times given to SetIterationTime; the fixed count of
    // three keeps it from choosing its own number of these long calls.
    benchmark::RegisterBenchmark("sped_ecd_ano_24000_lancamentos", BM_ExportaAno)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n=== Summary ===\n");
    if (gSegundos > 0)
        std::printf("ECD journal export, %d entries (last run): %.2f s, %.0f entries/s, %zu bytes\n", kLancamentos,
                    gSegundos, kLancamentos / gSegundos, gBytes);
    else
        std::printf("ECD journal export: n/a (not run)\n");

    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
