// Invoices of 10 lines posted into parts stock per second: one client session
// calls TdmPecaServer.Transaciona_Nota_Fiscal (operation "N", in the
// posting's own transaction) over loopback TCP, again and again on the same
// counter-sale invoice (each posting moves the stock again). The baseline writes
// the same rows in this process with plain statements on a connection of its
// own: per invoice, one transaction with the 10 stock-row updates and the
// header update. The summary prints both rates and their ratio.
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"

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

void BM_PostagemRpc(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> c;
    try {
        c = dms::client::Client::Connect(gEnv->LoginOptions());
        if (c->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""})).result != true)
            throw std::runtime_error("ConectaBanco failed");
        for (const char* modulo : {"TdmGeralServer", "TdmFuncoesGeraisServer"})
            if (c->Call(modulo, "CriadmServer", json::array({""})).result != true)
                throw std::runtime_error(std::string("CriadmServer failed: ") + modulo);
        c->Call("TdmPecaServer", "CriadmServer", json::array());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    char hoje[11];
    {
        const std::time_t t = std::time(nullptr);
        std::strftime(hoje, sizeof hoje, "%d/%m/%Y", std::localtime(&t));
    }
    const json params =
        json::array({nullptr, 1, 1, kNota, "1", "PV1", 1, "INTERBASE", "N", hoje, nullptr, "null", true});
    for (auto _ : state) {
        const int r = c->Call("TdmPecaServer", "Transaciona_Nota_Fiscal", params).result.get<int>();
        if (r != 0) {
            state.SkipWithError(c->Call("TdmPecaServer", "getsPbMensagemTran").result.get<std::string>().c_str());
            break;
        }
    }
    state.counters["invoices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    c->Disconnect();
}

void BM_PostagemDireta(benchmark::State& state) {
    auto c = gEnv->OpenDirect();
    for (auto _ : state) {
        c->StartTransaction();
        for (int i = 0; i < kLinhas; ++i)
            c->Execute(
                "update PEC_ITEM_REVENDA set QTD_CONTABIL = QTD_CONTABIL - :Q, VAL_ESTOQUE = VAL_ESTOQUE - "
                ":V, VAL_ESTOQUE_SEM_ICMSRET = VAL_ESTOQUE_SEM_ICMSRET - :V, ORDEM_TRANSACAO = "
                "coalesce(ORDEM_TRANSACAO, 0) + 1, DEMANDA_MES = coalesce(DEMANDA_MES, 0) + :Q, "
                "DEMANDA_BALCAO = coalesce(DEMANDA_BALCAO, 0) + :Q, OCORRENCIA_VENDAS = "
                "coalesce(OCORRENCIA_VENDAS, 0) + 1, DTA_SAIDA = CURRENT_DATE where EMPRESA = 1 and "
                "REVENDA = 1 and ITEM_ESTOQUE = :Item",
                {{"Q", 1.0}, {"V", 10.0}, {"Item", kPrimeiroItem + i}});
        c->Execute(
            "update FAT_MOVIMENTO_CAPA set STATUS = 'F', TOT_CUSTO_MEDIO = :Total where EMPRESA = 1 and "
            "REVENDA = 1 and NUMERO_NOTA_FISCAL = :Nota and SERIE_NOTA_FISCAL = '1' and "
            "TIPO_TRANSACAO = 'PV1' and CONTADOR = 1",
            {{"Total", 10.0 * kLinhas}, {"Nota", kNota}});
        c->Commit();
    }
    state.counters["invoices/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

class Resumo : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
            auto it = run.counters.find("invoices/s");
            if (it != run.counters.end()) gTaxas[run.run_name.function_name] = it->second.value;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::unique_ptr<dms::bench::Environment> env;
    try {
        env = std::make_unique<dms::bench::Environment>();
        gEnv = env.get();
        PreparaNota();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dms_bench_postagem: could not prepare the environment: %s\n", e.what());
        return 1;
    }
    benchmark::RegisterBenchmark("postagem_rpc_10_linhas", BM_PostagemRpc)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    benchmark::RegisterBenchmark("postagem_direta_10_linhas", BM_PostagemDireta)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->UseRealTime();
    Resumo resumo;
    benchmark::RunSpecifiedBenchmarks(&resumo);

    const double rpc = gTaxas["postagem_rpc_10_linhas"], direta = gTaxas["postagem_direta_10_linhas"];
    std::printf("\n=== Summary ===\n");
    std::printf("invoice posting (10 lines), 1 session : %10.1f invoices/s\n", rpc);
    std::printf("plain statements, same rows, 1 thread : %10.1f invoices/s\n", direta);
    if (rpc > 0 && direta > 0)
        std::printf("posting/plain ratio                   : %10.3f\n", rpc / direta);
    else
        std::printf("posting/plain ratio                   : n/a (not run)\n");

    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
