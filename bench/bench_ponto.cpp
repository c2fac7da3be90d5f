// A month of the mechanics' time clock: 30 mechanics, 22 working days, six
// entries a day, each opened and then closed through
// TdmOficinaServer.GravaCDT by one client session over loopback TCP (the
// server fills the idle time before each entry, the break at lunch and cuts
// the entries that run across the two short breaks). The baseline writes the
// same OFI_CDT rows with plain insert statements in this process, one
// transaction per mechanic and day; the summary prints both times and their
// ratio.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/query.h"
#include "kdt/dates.h"

using nlohmann::json;

namespace {

// Times the writing of one set of time-clock rows in two ways and prints how they compare.
// Prepara, run from the start callback, commits the schedules, mechanics and parameters that the
// clock calls work on. BM_GravaCDT then fills branch 4 through the server, and BM_Direto reads
// those rows back and writes them into branch 5, so the two must run in that order. Each leaves
// its seconds in a global, from which main works out the ratio once the benchmarks are done.
constexpr int kMecanicos = 30;
constexpr int kDias = 22;
constexpr int kPrimeiroMecanico = 7001;
constexpr int kRevenda = 4;        // the clock's branch
constexpr int kRevendaCopia = 5;   // the baseline's rows
// The six entries of a day (start, end).
constexpr const char* kEntradas[][2] = {{"08:10", "09:40"}, {"09:50", "11:00"}, {"11:10", "11:50"},
                                        {"13:20", "15:00"}, {"15:10", "16:30"}, {"16:40", "17:50"}};

dms::bench::Environment* gEnv = nullptr;
// These two stay 0 unless their benchmark runs to its end; main prints the comparison only when
// both are above 0.
double gSegundosCDT = 0;
double gSegundosDireto = 0;
long gLinhas = 0;

// The working days of December 2026 from the 1st (Monday to Friday).
std::vector<double> Dias() {
    std::vector<double> dias;
    // The loop ends on the count, not on the month. 1 December 2026 is a Tuesday, so the 22nd
    // weekday is the 30th; a holiday such as the 25th is kept.
    for (double d = kdt::EncodeDate(2026, 12, 1); static_cast<int>(dias.size()) < kDias; d += 1) {
        const int semana = kdt::DayOfWeek(d);
        if (semana != 1 && semana != 7) dias.push_back(d);
    }
    return dias;
}

// Schedule 08:00-12:00 and 13:00-18:00 with breaks 10:00-10:15 and
// 15:30-15:45 and the mechanics in both branches; the clock parameters of
// the clock's branch.
void Prepara() {
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    for (int revenda : {kRevenda, kRevendaCopia}) {
        c->Execute(
            "insert into OFI_HORARIO_MECANICO (EMPRESA, REVENDA, HORARIO_OFICINA, INICIO_TURNO1, FINAL_TURNO1, "
            "INICIO_TURNO2, FINAL_TURNO2, INICIO_INTERVALO1, FINAL_INTERVALO1, INICIO_INTERVALO2, FINAL_INTERVALO2) "
            "values (1, :Revenda, 1, '08:00', '12:00', '13:00', '18:00', '10:00', '10:15', '15:30', '15:45')",
            {{"Revenda", revenda}});
        for (int m = 0; m < kMecanicos; ++m)
            c->Execute(
                "insert into OFI_MECANICO (EMPRESA, REVENDA, MECANICO, NOME, HORARIO_OFICINA, CDT_ABERTO) values (1, "
                ":Revenda, :Mecanico, 'Mecânico do benchmark', 1, 'N')",
                {{"Revenda", revenda}, {"Mecanico", kPrimeiroMecanico + m}});
    }
    // Only the clock's branch gets this row, as the baseline writes its rows without calling
    // GravaCDT.
    c->Execute(
        "insert into OFI_PARAMETRO_CDT (EMPRESA, REVENDA, TIPO_SERVICO, SITUACAO_ULTIMO_CDT, DATA_ULTIMO_CDT, "
        "FECHAR_SERVICO_LANCHE, ATUALIZAR_SERVICO_PELO_CDT, USA_RATEIO_MULT_SERV) values (1, :Revenda, '90', 'A', "
        "'2026-11-30', 'N', 'N', 'N')",
        {{"Revenda", kRevenda}});
    // Other connections cannot see uncommitted rows, so this has to happen before a client session
    // starts to work.
    c->Commit();
}

void BM_GravaCDT(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<dms::client::Client> c;
        try {
            c = gEnv->PartsSession();
            c->Call("TdmOficinaServer", "CriadmServer", json::array());
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        const std::vector<double> dias = Dias();
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        for (int m = 0; m < kMecanicos; ++m)
            for (double d : dias) {
                const std::string dia = kdt::FormatDateTime("dd/mm/yyyy", d);
                for (const auto& e : kEntradas) {
                    const std::string de = dia + " " + e[0];
                    const std::string ate = dia + " " + e[1];
                    // Each entry takes two calls with the same start. For the first one of 1
                    // December, the opening call sends "01/12/2026 08:10" with an empty situacao
                    // and 30/12/1899, day zero of Delphi date values, as the end; the closing call
                    // sends "A" and "01/12/2026 09:40".
                    for (const auto& [situacao, fim] : {std::pair{"", std::string("30/12/1899")}, std::pair{"A", ate}}) {
                        const json r = c->Call("TdmOficinaServer", "GravaCDT",
                                               {1, kRevenda, kPrimeiroMecanico + m, 1, 0, 0, 0, 1, 0, 0, 0.0, 0.0, 0.0,
                                                0.0, "1", "N", "", situacao, "", "", de, fim, false, false, false,
                                                false, nullptr})
                                           .result;
                        // The first refused call ends the benchmark, since a month with missing
                        // entries could not be compared. gSegundosCDT is then not set.
                        if (r != true) {
                            state.SkipWithError(("GravaCDT failed at " + de).c_str());
                            return;
                        }
                    }
                }
            }
        gSegundosCDT = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        state.SetIterationTime(gSegundosCDT);
        state.PauseTiming();
        c->Disconnect();
        state.ResumeTiming();
    }
}

// The same rows, read back from the clock's branch, written again with plain
// statements into the other branch.
void BM_Direto(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto c = gEnv->OpenDirect();
        // Clears what an earlier pass copied, so the inserts start from an empty branch. Neither
        // this nor the read below falls within the measured time.
        c->Execute("delete from OFI_CDT where EMPRESA = 1 and REVENDA = :Revenda", {{"Revenda", kRevendaCopia}});
        // The sort order puts each mechanic's day in one unbroken block, which the loop below
        // relies on to give each its own single transaction.
        const std::vector<dms::db::Row> linhas =
            c->Query("select MECANICO, DTA_INICIO, SEQUENCIA, SECAO_OFICINA, TIPO_SERVICO, HORA_REAL, TIPO_HORA, "
                     "DTA_ENCERRAMENTO, SITUACAO from OFI_CDT where EMPRESA = 1 and REVENDA = :Revenda order by "
                     "MECANICO, DTA_INICIO",
                     {{"Revenda", kRevenda}})
                .Rows();
        gLinhas = static_cast<long>(linhas.size());
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        // The -1 values mean that no transaction is open yet; mechanic codes start at 7001, so the
        // first row always opens one.
        double diaAberto = -1;
        int mecanicoAberto = -1;
        for (const auto& r : linhas) {
            const int mecanico = r["MECANICO"].AsInteger();
            // The whole part of a date value is the day and the fraction is the time, so 08:10 and
            // 17:50 of one day are cut to the same number.
            const double dia = static_cast<int>(r["DTA_INICIO"].AsDateTime());
            if (mecanico != mecanicoAberto || dia != diaAberto) {
                // The finished block is committed before the next one begins; on the first row
                // there is none to commit.
                if (mecanicoAberto >= 0) c->Commit();
                c->StartTransaction();
                mecanicoAberto = mecanico;
                diaAberto = dia;
            }
            c->Execute(
                "insert into OFI_CDT (EMPRESA, REVENDA, MECANICO, DTA_INICIO, SEQUENCIA, SECAO_OFICINA, TIPO_SERVICO, "
                "HORA_REAL, TIPO_HORA, DTA_ENCERRAMENTO, SITUACAO) values (1, :Revenda, :Mecanico, :Inicio, "
                ":Sequencia, :Secao, :Tipo, :Horas, :TipoHora, :Fim, :Situacao)",
                {{"Revenda", kRevendaCopia},
                 {"Mecanico", mecanico},
                 {"Inicio", r["DTA_INICIO"]},
                 {"Sequencia", r["SEQUENCIA"]},
                 {"Secao", r["SECAO_OFICINA"]},
                 {"Tipo", r["TIPO_SERVICO"]},
                 {"Horas", r["HORA_REAL"]},
                 {"TipoHora", r["TIPO_HORA"]},
                 {"Fim", r["DTA_ENCERRAMENTO"]},
                 {"Situacao", r["SITUACAO"]}});
        }
        // The last block has no following row to trigger its commit. When the query gave no rows,
        // nothing was opened and this is skipped.
        if (mecanicoAberto >= 0) c->Commit();
        gSegundosDireto = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        state.SetIterationTime(gSegundosDireto);
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_ponto", [](dms::bench::Environment& e) {
        gEnv = &e;
        Prepara();
    });
    if (!env) return 1;
    // The clock runs first: the baseline writes the rows it left.
    benchmark::RegisterBenchmark("ponto_30_mecanicos_22_dias_GravaCDT", BM_GravaCDT)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RegisterBenchmark("ponto_mesmas_linhas_direto", BM_Direto)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n=== Summary ===\n");
    if (gSegundosCDT > 0 && gSegundosDireto > 0) {
        // The 12 is six entries times two calls, so 30 x 22 x 12 = 7,920 calls. The row count is
        // read from the table instead, because the server adds idle time and splits entries at the
        // breaks.
        std::printf("time-clock month, %d mechanics x %d days x 6 entries (%d calls), %ld rows\n", kMecanicos, kDias,
                    kMecanicos * kDias * 12, gLinhas);
        std::printf("  through GravaCDT        : %8.2f s\n", gSegundosCDT);
        std::printf("  plain statements        : %8.2f s\n", gSegundosDireto);
        std::printf("  ratio GravaCDT / plain  : %8.1f\n", gSegundosCDT / gSegundosDireto);
    } else {
        std::printf("time-clock month: n/a (not run)\n");
    }
    // The global is cleared before the environment is released, so that it is not left pointing at
    // a destroyed object.
    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
