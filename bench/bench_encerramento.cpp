// The parts month close of one branch with 10,000 parts and 100,000 invoice
// lines in the month: one client session calls TdmPecaServer.EncerraMes over
// loopback TCP (answering every callback message yes), which takes the month
// snapshot, recomputes every balance, closes the month and runs the parts
// classification of the branch. Before each run the branch is put back (the
// demand history of the closed month removed, a new session at the same
// processing date); only the call is timed.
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
#include "dms/aplicacao.h"
#include "dms/lista_unit_datasnap.h"
#include "kdt/dates.h"

using nlohmann::json;

namespace {

// The parts are numbered 500000 to 509999, counted up from kPrimeiroItem.
constexpr int kItens = 10000;
constexpr int kLinhasPorNota = 10;
constexpr int kNotas = 10000;  // 100,000 lines
// The branch does not come with the demo data as far as this program is concerned: PreparaMes
// inserts it, and the close addresses it as "1.3", company and branch.
constexpr int kRevenda = 3;
constexpr int kPrimeiroItem = 500000;

dms::bench::Environment* gEnv = nullptr;
// Seconds of the last run whose answer was the expected one; zero makes the summary print n/a.
double gSegundos = 0;
double gAteCommit = 0;  // snapshot, recompute and closing statements, committed

// Branch 1.3 with its parts, their opening stock of January 2024 and a month
// of purchases and counter sales, and its calendar. Each session is put at
// the processing date 31/01/2024, so its close is January's.
void PreparaMes() {
    // All the rows go into one transaction and become visible to the server's sessions together at
    // the final commit.
    auto c = gEnv->OpenDirect();
    c->StartTransaction();
    c->Execute(
        "insert into GER_REVENDA (EMPRESA, REVENDA, RAZAO_SOCIAL, CNPJ, UF, MARCA, TIPO_MARCA, DTA_PROCESSAMENTO, "
        "EH_ENCERRAMES_CONVERSAO) values (1, :Revenda, 'Filial do benchmark', '11222333000343', 'SP', 'VW', 'A', "
        "'2024-01-31', 'N')",
        {{"Revenda", kRevenda}});
    // The closing date here, the branch's processing date above and the date set in Sessao are all
    // 31/01/2024 and must move together with the invoice dates and the opening stock's month.
    c->Execute("insert into PEC_PARAMETRO (EMPRESA, REVENDA, DATA_ENCERRAMENTO) values (1, :Revenda, '2024-01-31')",
               {{"Revenda", kRevenda}});
    c->Execute(
        "insert into FAT_CODFISCAL_OPERACAO (EMPRESA, REVENDA, CODFISCAL_OPERACAO, SIMPLES_REMESSA_FCA) values (1, "
        ":Revenda, 5102, 'N')",
        {{"Revenda", kRevenda}});
    // The branch calendar of the classification's months: weekdays work.
    for (double d = kdt::EncodeDate(2023, 1, 1); d <= kdt::EncodeDate(2024, 3, 31); d += 1) {
        // Days 1 and 7 are the weekend and get type F, the others N. Both end dates are included,
        // so the loop writes 456 days: 365 of 2023 and 91 of January to March 2024.
        const int dia = kdt::DayOfWeek(d);
        c->Execute(
            "insert into GER_CALENDARIO (EMPRESA, REVENDA, DTA_CALENDARIO, TIPO_DA_DATA) values (1, :Revenda, :Dia, "
            ":Tipo)",
            {{"Revenda", kRevenda}, {"Dia", dms::db::Value::Date(d)}, {"Tipo", dia == 1 || dia == 7 ? "F" : "N"}});
    }
    for (int i = 0; i < kItens; ++i) {
        const int item = kPrimeiroItem + i;
        // Shared by the two inserts that need just the part and the branch; the others in this
        // loop build their own lists.
        const dms::db::Params p{{"Item", item}, {"Revenda", kRevenda}};
        c->Execute(
            "insert into PEC_ITEM_ESTOQUE (EMPRESA, ITEM_ESTOQUE, ITEM_ESTOQUE_PUB, DES_ITEM_ESTOQUE, PRECO_CUSTO, "
            "PRECO_PUBLICO_ATUAL) values (1, :Item, :Pub, 'Peça do benchmark', 10, 25)",
            {{"Item", item}, {"Pub", fmt::format("ENC{}", item)}});
        c->Execute("insert into PEC_ITEM_RELACAO (EMPRESA, ITEM_PUBLICO, ITEM_ESTOQUE) values (1, :Item, :Item)",
                   {{"Item", item}});
        // The current balance starts equal to the opening stock inserted next: 100 units at a cost
        // of 10, worth 1000.
        c->Execute(
            "insert into PEC_ITEM_REVENDA (EMPRESA, REVENDA, ITEM_ESTOQUE, QTD_CONTABIL, VAL_ESTOQUE, PRECO_CUSTO, "
            "DEMANDA_BALCAO, DEMANDA_OFICINA, DEMANDA_TELEMARK, OCORRENCIA_VENDAS, DEMANDA_MES) values (1, :Revenda, "
            ":Item, 100, 1000, 10, 5, 0, 0, 5, 5)",
            p);
        c->Execute(
            "insert into PEC_ESTOQUEINICIAL (EMPRESA, REVENDA, ITEM_ESTOQUE, ANO, MES, QTD_CONTABIL, VAL_ESTOQUE) "
            "values (1, :Revenda, :Item, 2024, 1, 100, 1000)",
            p);
    }
    for (int n = 1; n <= kNotas; ++n) {
        // Every fourth invoice is a purchase, so there are 2500 purchases and 7500 sales.
        const bool compra = n % 4 == 0;
        // The day is 1 + n % 28, which stays between 1 and 28: invoice 27 falls on the 28th and
        // invoice 28 on the 1st. All of them therefore lie inside the month being closed.
        const dms::db::Params capa{{"Nota", n},
                                   {"Revenda", kRevenda},
                                   {"Tipo", compra ? "PE1" : "PV1"},
                                   {"Dia", fmt::format("2024-01-{:02}", 1 + n % 28)}};
        c->Execute(
            "insert into FAT_MOVIMENTO_CAPA (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, TIPO_TRANSACAO, "
            "CONTADOR, STATUS, CLIENTE, DTA_ENTRADA_SAIDA, FATOPERACAO) values (1, :Revenda, :Nota, 'B', :Tipo, 1, "
            "'F', 12345678909, :Dia, :Nota)",
            capa);
        // Line l of invoice n takes part (n * 10 + l) % 10000: invoice 1 covers 500010 to 500019
        // and invoice 1000 covers 500000 to 500009. Each part gets exactly ten lines, from
        // invoices 1000 apart. As 1000 is a multiple of 4, those ten lines are all purchases or
        // all sales.
        for (int l = 0; l < kLinhasPorNota; ++l)
            c->Execute(
                "insert into FAT_MOVIMENTO_ITEM (EMPRESA, REVENDA, NUMERO_NOTA_FISCAL, SERIE_NOTA_FISCAL, "
                "TIPO_TRANSACAO, CONTADOR, ORDEM, ITEM_ESTOQUE, QUANTIDADE, VAL_CUSTO_MEDIO, CODFISCAL_OPERACAO) "
                "values (1, :Revenda, :Nota, 'B', :Tipo, 1, :Ordem, :Item, 1, 10, 5102)",
                {{"Nota", n},
                 {"Revenda", kRevenda},
                 {"Tipo", compra ? "PE1" : "PV1"},
                 {"Ordem", l + 1},
                 {"Item", kPrimeiroItem + (n * kLinhasPorNota + l) % kItens}});
    }
    c->Commit();
}

// Sets the processing date directly on the server's own object for this session, found by session
// id. That works only because the server runs in this process. A missing object throws, and
// BM_Encerramento turns that into a skipped benchmark.
std::unique_ptr<dms::client::Client> Sessao() {
    auto c = gEnv->PartsSession();
    auto aplicacao = dms::ListaUnitDatasnap()->ListofAplicacao.Get(c->SessionId());
    if (!aplicacao) throw std::runtime_error("the session has no parameters object");
    aplicacao->SetDataProcessamento(kdt::EncodeDate(2024, 1, 31));
    return c;
}

void BM_Encerramento(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<dms::client::Client> c;
        try {
            // The history is removed and this connection closed before the new session exists, so
            // nothing of the preparation overlaps the measured call.
            auto d = gEnv->OpenDirect();
            d->Execute("delete from PEC_DEMANDA_HISTORICA where EMPRESA = 1 and REVENDA = :Revenda",
                       {{"Revenda", kRevenda}});
            d->Close();
            c = Sessao();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.ResumeTiming();
        const auto inicio = std::chrono::steady_clock::now();
        // Starting at inicio makes the first part zero if the awaited message does not arrive; the
        // summary then puts the whole time under the classification.
        auto commit = inicio;
        const std::string fechadas =
            c->Call("TdmPecaServer", "EncerraMes", json::array({fmt::format("1.{}", kRevenda), {{"$callback", "cb"}}}),
                    [&](const std::string&, const json& m) {
                        // The message marks the moment of the commit and is compared whole,
                        // including its two trailing spaces. A change of that text on the server
                        // would silently lose the split of the time.
                        if (m == "lblInfo.Caption#$#Encerramento Executado!  ") commit = std::chrono::steady_clock::now();
                        return json(true);
                    })
                .result.get<std::string>();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        gAteCommit = std::chrono::duration<double>(commit - inicio).count();
        state.SetIterationTime(s);
        // The answer lists the closed branches, each followed by a space, so success is exactly
        // "1.3 ". Anything else skips the benchmark, so that a refused close is not recorded in
        // gSegundos as a fast one.
        if (fechadas != fmt::format("1.{} ", kRevenda)) {
            state.SkipWithError("the branch was not closed");
            return;
        }
        gSegundos = s;
        state.PauseTiming();
        c->Disconnect();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench_encerramento", [](dms::bench::Environment& e) {
        gEnv = &e;
        // This clock covers only the preparation and is printed for information; it does not enter
        // the benchmark's figures.
        const auto inicio = std::chrono::steady_clock::now();
        PreparaMes();
        std::printf("prepared %d parts and %d invoice lines in %.1f s\n", kItens, kNotas * kLinhasPorNota,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
    });
    if (!env) return 1;
    // Three passes are possible because each one puts the branch back first. The library reports
    // their mean, while the summary shows the last pass.
    benchmark::RegisterBenchmark("encerramento_10000_itens_100000_linhas", BM_Encerramento)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();

    std::printf("\n=== Summary ===\n");
    if (gSegundos > 0) {
        std::printf("month close, %d parts, %d lines (last run): %8.2f s\n", kItens, kNotas * kLinhasPorNota,
                    gSegundos);
        std::printf("  of which up to the commit                  : %8.2f s\n", gAteCommit);
        // The rest of the call after the commit message: a run of 12 s with the message at 9 s
        // shows 3 s here.
        std::printf("  and the parts classification after it      : %8.2f s\n", gSegundos - gAteCommit);
    }
    else
        std::printf("month close: n/a (not run)\n");

    // Cleared before the reset, since the reset stops the server and removes what the pointer
    // refers to.
    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
