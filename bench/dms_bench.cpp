// The server's speed against its baselines:
//  - the database time asked over the wire (TdmGeralServer.DataHoraBD)
//    against its statement run straight through the database layer, with 1
//    and 8 clients (each direct thread on a connection of its own);
//  - 10,000 rows of a 10-column table read through a provider into the
//    client against the same query read straight through the database layer;
//  - for reference, a trivial server method and a raw loopback echo of a
//    frame of the same size (what the transport alone costs).
// A summary with the ratios is printed after the runs.
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_environment.h"
#include "dms/client/client.h"
#include "dms/db/connection.h"
#include "dms/db/dataset.h"
#include "dms/db/provider.h"
#include "dms/transport/channel.h"
#include "dms/transport/frame.h"

using nlohmann::json;

namespace {

dms::bench::Environment* gEnv = nullptr;

// The body the client library sends for the call (its id grows, so the size
// can differ by a few digits).
std::string RpcRequestBody() {
    return json{{"op", "call"},
                {"id", 1000},
                {"class", "TdmConexaoServer"},
                {"method", "CriadmServer"},
                {"params", json::array()}}
        .dump();
}

void BM_RpcCriadmServer(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> client;
    try {
        client = dms::client::Client::Connect(gEnv->LoginOptions());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        auto r = client->Call("TdmConexaoServer", "CriadmServer");
        benchmark::DoNotOptimize(r);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    client->Disconnect();
}

// A client with its database connection open (the session's modules bind
// their datasets to it).
std::unique_ptr<dms::client::Client> SessaoComBanco() {
    auto client = dms::client::Client::Connect(gEnv->LoginOptions());
    auto r = client->Call("TdmConexaoServer", "ConectaBanco", json::array({true, "", "", "", ""}));
    if (r.result != true) throw std::runtime_error("ConectaBanco failed: " + r.params.dump());
    return client;
}

void BM_RpcDataHoraBD(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> client;
    try {
        client = SessaoComBanco();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        auto r = client->Call("TdmGeralServer", "DataHoraBD", json::array({true, false}));
        benchmark::DoNotOptimize(r);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    client->Disconnect();
}

// The statement the server runs for the database time (Firebird), straight
// through the database layer on a connection of the thread's own.
void BM_DirectDataHora(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    for (auto _ : state) {
        double agora = conn->Query(dms::bench::kDataHoraQuery).Scalar<double>();
        benchmark::DoNotOptimize(agora);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    conn->Close();
}

void BM_Echo(benchmark::State& state) {
    dms::transport::FilterSettings filters;
    filters.pc1Key = gEnv->Pc1Key();
    auto channel =
        dms::transport::FrameChannel::Connect("127.0.0.1", gEnv->EchoPort(), filters, std::chrono::seconds(10));
    const std::string body = RpcRequestBody();
    for (auto _ : state) {
        channel->WriteBody(body);
        auto answer = channel->ReadBody(std::chrono::milliseconds::zero(), std::chrono::seconds(30));
        benchmark::DoNotOptimize(answer);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProviderRows(benchmark::State& state) {
    std::unique_ptr<dms::client::Client> client;
    try {
        client = SessaoComBanco();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::size_t values = 0;
    for (auto _ : state) {
        dms::client::DataPacket packet =
            client->GetRecords("TdmConexaoServer", "dspConsulta", json::object(), std::string(dms::bench::kBenchQuery));
        if (packet.rows.size() != dms::bench::kBenchRows) {
            state.SkipWithError("the packet does not hold every row");
            break;
        }
        for (const auto& row : packet.rows)
            for (const auto& v : row) values += !std::holds_alternative<std::nullptr_t>(v);
    }
    benchmark::DoNotOptimize(values);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
    client->Disconnect();
}

void BM_DirectRows(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    dms::db::SQLDataSet ds("sdsBench", conn.get());
    ds.SetCommandText(dms::bench::kBenchQuery);
    std::size_t values = 0;
    for (auto _ : state) {
        ds.Open();
        std::size_t rows = 0;
        for (; !ds.Eof(); ds.Next(), ++rows)
            for (const auto& f : ds.Fields()) values += !f.GetValue().IsNull();
        ds.Close();
        if (rows != dms::bench::kBenchRows) {
            state.SkipWithError("the query did not answer every row");
            break;
        }
    }
    benchmark::DoNotOptimize(values);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
    conn->Close();
}

// The provider's packet built in one process, without the wire: shows how
// the provider's time splits between building the packet and carrying it.
void BM_PacketInProcess(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    dms::db::SQLDataSet ds("sdsBench", conn.get());
    dms::db::ProviderOptions options;
    options.allowCommandText = true;
    dms::db::DataSetProvider provider("dspBench", &ds, options);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = provider.GetRecordsText(json::object(), std::string(dms::bench::kBenchQuery));
        bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
    conn->Close();
}

// The answer body the server sends for the provider read (the packet as
// the provider writes it, inside the call's answer).
std::string ProviderAnswerBody() {
    auto conn = gEnv->OpenDirect();
    dms::db::SQLDataSet ds("sdsBench", conn.get());
    dms::db::ProviderOptions options;
    options.allowCommandText = true;
    dms::db::DataSetProvider provider("dspBench", &ds, options);
    std::string body = "{\"id\":1,\"result\":{\"packet\":" +
                       provider.GetRecordsText(json::object(), std::string(dms::bench::kBenchQuery)) + "}}";
    conn->Close();
    return body;
}

// The filters of the transport on the provider's answer: compression and
// cipher on the server, the reverse on the client.
void BM_PacketEncode(benchmark::State& state) {
    const std::string body = ProviderAnswerBody();
    dms::transport::FilterSettings filters;
    filters.pc1Key = gEnv->Pc1Key();
    std::size_t bytes = 0;
    for (auto _ : state) bytes += dms::transport::EncodePayload(body, filters).size();
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
    state.counters["body_kB"] = static_cast<double>(body.size()) / 1024.0;
    state.counters["payload_kB"] = static_cast<double>(dms::transport::EncodePayload(body, filters).size()) / 1024.0;
}

void BM_PacketDecode(benchmark::State& state) {
    dms::transport::FilterSettings filters;
    filters.pc1Key = gEnv->Pc1Key();
    const std::string payload = dms::transport::EncodePayload(ProviderAnswerBody(), filters);
    std::size_t bytes = 0;
    for (auto _ : state) bytes += dms::transport::DecodePayload(payload, filters).size();
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
}

// Keeps the rate counter of every run (the median when runs are repeated).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto key = std::make_pair(run.run_name.function_name, static_cast<int>(run.threads));
            auto& slot = rates_[key];
            if (slot.fromMedian && !median) continue;
            for (const char* name : {"calls/s", "rows/s"}) {
                auto it = run.counters.find(name);
                if (it != run.counters.end()) slot = {it->second.value, median};
            }
        }
    }
    // 0 when the benchmark did not run.
    double Rate(const std::string& function, int threads) const {
        auto it = rates_.find({function, threads});
        return it == rates_.end() ? 0 : it->second.value;
    }

private:
    struct Slot {
        double value = 0;
        bool fromMedian = false;
    };
    std::map<std::pair<std::string, int>, Slot> rates_;
};

void PrintRatio(const char* label, double num, double den, const char* goal, bool met) {
    if (num <= 0 || den <= 0) {
        std::printf("%-36s n/a (not run)\n", label);
        return;
    }
    if (*goal == '\0') {
        std::printf("%-36s %6.2f\n", label, num / den);
        return;
    }
    std::printf("%-36s %6.2f   goal %s: %s\n", label, num / den, goal, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::unique_ptr<dms::bench::Environment> env;
    try {
        env = std::make_unique<dms::bench::Environment>();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dms_bench: could not prepare the environment: %s\n", e.what());
        return 1;
    }
    gEnv = env.get();

    for (int threads : {1, 8}) {
        benchmark::RegisterBenchmark("rpc_DataHoraBD", BM_RpcDataHoraBD)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("direct_DataHora", BM_DirectDataHora)->Threads(threads)->UseRealTime();
    }
    for (int threads : {1, 8}) {
        benchmark::RegisterBenchmark("rpc_CriadmServer", BM_RpcCriadmServer)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("echo_frame", BM_Echo)->Threads(threads)->UseRealTime();
    }
    // The 10,000-row runs, timed in milliseconds.
    const std::pair<const char*, void (*)(benchmark::State&)> linhas[] = {
        {"packet_in_process_10k", BM_PacketInProcess}, {"packet_encode_10k", BM_PacketEncode},
        {"packet_decode_10k", BM_PacketDecode},         {"provider_getRecords_10k", BM_ProviderRows},
        {"direct_dataset_10k", BM_DirectRows},
    };
    for (const auto& [nome, funcao] : linhas) {
        benchmark::RegisterBenchmark(nome, funcao)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double time1 = reporter.Rate("rpc_DataHoraBD", 1), time8 = reporter.Rate("rpc_DataHoraBD", 8);
    const double direct1 = reporter.Rate("direct_DataHora", 1), direct8 = reporter.Rate("direct_DataHora", 8);
    const double rpc1 = reporter.Rate("rpc_CriadmServer", 1), rpc8 = reporter.Rate("rpc_CriadmServer", 8);
    const double echo1 = reporter.Rate("echo_frame", 1), echo8 = reporter.Rate("echo_frame", 8);
    const double provider = reporter.Rate("provider_getRecords_10k", 1),
                 direct = reporter.Rate("direct_dataset_10k", 1);
    std::printf("\n=== Summary ===\n");
    std::printf("DataHoraBD 1 client : %10.0f calls/s    direct 1 thread : %10.0f calls/s\n", time1, direct1);
    std::printf("DataHoraBD 8 clients: %10.0f calls/s    direct 8 threads: %10.0f calls/s\n", time8, direct8);
    std::printf("CriadmServer 1 / 8  : %10.0f / %.0f calls/s  echo 1 / 8: %10.0f / %.0f calls/s (reference)\n", rpc1,
                rpc8, echo1, echo8);
    std::printf("provider            : %10.0f rows/s     direct          : %10.0f rows/s\n", provider, direct);
    PrintRatio("DataHoraBD/direct (1 client)", time1, direct1, ">= 0.80", time1 >= 0.8 * direct1);
    PrintRatio("DataHoraBD/direct (8 clients)", time8, direct8, ">= 0.90", time8 >= 0.9 * direct8);
    PrintRatio("provider/direct (10,000 rows)", provider, direct, ">= 0.80", provider >= 0.8 * direct);
    PrintRatio("echo/direct (1 client, reference)", echo1, direct1, "", true);

    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
