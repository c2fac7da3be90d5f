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
#include <tuple>
#include <utility>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "bench_environment.h"
#include "echo_server.h"
#include "dms/client/client.h"
#include "dms/ds_server_module.h"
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

// A frame of the call's request, encoded once, sent to an echo and read back
// as bytes.
void EchoRoundTrips(benchmark::State& state, int port) {
    dms::transport::FilterSettings filters;
    filters.pc1Key = gEnv->Pc1Key();
    auto channel = dms::transport::FrameChannel::Connect("127.0.0.1", port, filters, std::chrono::seconds(10));
    const std::string frame = dms::transport::EncodeFrame(RpcRequestBody(), filters);
    std::string back(frame.size(), '\0');
    for (auto _ : state) {
        if (!dms::bench::WriteAll(channel->Fd(), frame.data(), frame.size()) ||
            !dms::bench::ReadExact(channel->Fd(), back.data(), back.size())) {
            state.SkipWithError("the echo closed");
            break;
        }
        benchmark::DoNotOptimize(back);
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The raw echo: what a round trip of that frame costs on this machine,
// before any decoding, parsing or work.
void BM_Echo(benchmark::State& state) { EchoRoundTrips(state, gEnv->EchoPort()); }

// An echo whose thread runs the database-time statement on a connection of
// its own before it sends the bytes back: the wire and the engine's work in
// one round trip, with no server around them (for reference, beside the
// baseline that adds the two measured apart).
dms::bench::EchoServer* gEchoStatement = nullptr;

void BM_EchoStatement(benchmark::State& state) { EchoRoundTrips(state, gEchoStatement->Port()); }

// The rows of a read: the first n of BENCH_ROWS.
std::string RowsQuery(std::int64_t n) {
    return std::string(dms::bench::kBenchQuery) + " where ID <= " + std::to_string(n);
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
    const std::int64_t rows = state.range(0);
    const std::string query = RowsQuery(rows);
    for (auto _ : state) {
        dms::client::DataPacket packet = client->GetRecords("TdmConexaoServer", "dspConsulta", json::object(), query);
        if (packet.rows.size() != static_cast<std::size_t>(rows)) {
            state.SkipWithError("the packet does not hold every row");
            break;
        }
        for (const auto& row : packet.rows)
            for (const auto& v : row) values += !std::holds_alternative<std::nullptr_t>(v);
    }
    benchmark::DoNotOptimize(values);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * rows), benchmark::Counter::kIsRate);
    client->Disconnect();
}

void BM_DirectRows(benchmark::State& state) {
    auto conn = gEnv->OpenDirect();
    dms::db::SQLDataSet ds("sdsBench", conn.get());
    const std::int64_t wanted = state.range(0);
    ds.SetCommandText(RowsQuery(wanted));
    std::size_t values = 0;
    for (auto _ : state) {
        ds.Open();
        std::size_t rows = 0;
        for (; !ds.Eof(); ds.Next(), ++rows)
            for (const auto& f : ds.Fields()) values += !f.GetValue().IsNull();
        ds.Close();
        if (rows != static_cast<std::size_t>(wanted)) {
            state.SkipWithError("the query did not answer every row");
            break;
        }
    }
    benchmark::DoNotOptimize(values);
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * wanted), benchmark::Counter::kIsRate);
    conn->Close();
}

// A provider over a connection of the benchmark's own that answers any
// command text, as the server's providers are opened for these reads.
struct DirectProvider {
    static dms::db::ProviderOptions Options() {
        dms::db::ProviderOptions options;
        options.allowCommandText = true;
        return options;
    }
    std::unique_ptr<dms::db::Connection> conn = gEnv->OpenDirect();
    dms::db::SQLDataSet ds{"sdsBench", conn.get()};
    dms::db::DataSetProvider provider{"dspBench", &ds, Options()};
    ~DirectProvider() { conn->Close(); }
};

// The provider's packet built in one process, without the wire: shows how
// the provider's time splits between building the packet and carrying it.
void BM_PacketInProcess(benchmark::State& state) {
    DirectProvider direct;
    dms::db::DataSetProvider& provider = direct.provider;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = provider.GetRecordsText(json::object(), std::string(dms::bench::kBenchQuery));
        bytes += text.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
}

// The server's part of the 10,000-row read as the server does it: the rows
// written and compressed on a thread of their own while they are fetched,
// then the frame made of the answer's head, that piece and the tail.
void BM_PacketStreamed(benchmark::State& state) {
    DirectProvider direct;
    dms::db::DataSetProvider& provider = direct.provider;
    dms::transport::FilterSettings filters;
    filters.pc1Key = gEnv->Pc1Key();
    std::size_t bytes = 0;
    for (auto _ : state) {
        dms::PacketCompressor compressor;
        dms::db::PacketStream packet = provider.GetRecordsStreamed(
            json::object(), std::string(dms::bench::kBenchQuery), "{\"id\":1,\"result\":{\"packet\":", compressor);
        if (!packet.rowsStreamed) {
            state.SkipWithError("the read was not streamed");
            break;
        }
        const dms::transport::DeflatedPiece piece = compressor.Finish();
        bytes += dms::transport::EncodeFrame(packet.text, {piece.data, piece.adler, piece.length}, "]}}}", filters)
                     .size();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * dms::bench::kBenchRows,
                                                  benchmark::Counter::kIsRate);
    if (state.iterations() > 0)
        state.counters["frame_kB"] = static_cast<double>(bytes) / static_cast<double>(state.iterations()) / 1024.0;
}

// The answer body the server sends for the provider read (the packet as
// the provider writes it, inside the call's answer).
std::string ProviderAnswerBody() {
    DirectProvider direct;
    dms::db::DataSetProvider& provider = direct.provider;
    std::string body = "{\"id\":1,\"result\":{\"packet\":" +
                       provider.GetRecordsText(json::object(), std::string(dms::bench::kBenchQuery)) + "}}";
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
            const auto key =
                std::make_tuple(run.run_name.function_name, static_cast<int>(run.threads), run.run_name.args);
            auto& slot = rates_[key];
            if (slot.fromMedian && !median) continue;
            for (const char* name : {"calls/s", "rows/s"}) {
                auto it = run.counters.find(name);
                if (it != run.counters.end()) slot = {it->second.value, median};
            }
        }
    }
    // 0 when the benchmark did not run.
    double Rate(const std::string& function, int threads, std::int64_t arg = -1) const {
        auto it = rates_.find({function, threads, arg < 0 ? std::string() : std::to_string(arg)});
        return it == rates_.end() ? 0 : it->second.value;
    }

private:
    struct Slot {
        double value = 0;
        bool fromMedian = false;
    };
    std::map<std::tuple<std::string, int, std::string>, Slot> rates_;
};

void PrintRatio(const char* label, double num, double den, const char* goal, bool met) {
    if (num <= 0 || den <= 0) {
        std::printf("%-40s n/a (not run)\n", label);
        return;
    }
    if (*goal == '\0') {
        std::printf("%-40s %6.2f\n", label, num / den);
        return;
    }
    std::printf("%-40s %6.2f   goal %s: %s\n", label, num / den, goal, met ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    auto env = dms::bench::Start(argc, argv, "dms_bench", [](dms::bench::Environment& e) {
        gEnv = &e;
    });
    if (!env) return 1;

    // The calls that do not reach the database first. Measured on an
    // 8-vCPU virtual machine: right after the eight direct statement loops
    // had kept every core busy, the next benchmark ran at half its rate
    // with a fifth of the cores idle (the host holding back a guest that
    // used all of its cores), whatever that benchmark was.
    for (int threads : {1, 8}) {
        benchmark::RegisterBenchmark("rpc_CriadmServer", BM_RpcCriadmServer)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("echo_frame", BM_Echo)->Threads(threads)->UseRealTime();
    }
    auto echoStatement = std::make_unique<dms::bench::EchoServer>([] {
        std::shared_ptr<dms::db::Connection> conn = gEnv->OpenDirect();
        return [conn] { benchmark::DoNotOptimize(conn->Query(dms::bench::kDataHoraQuery).Scalar<double>()); };
    });
    gEchoStatement = echoStatement.get();
    for (int threads : {1, 8}) {
        benchmark::RegisterBenchmark("rpc_DataHoraBD", BM_RpcDataHoraBD)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("direct_DataHora", BM_DirectDataHora)->Threads(threads)->UseRealTime();
        benchmark::RegisterBenchmark("echo_statement", BM_EchoStatement)->Threads(threads)->UseRealTime();
    }
    // The reads of 1,000 and 10,000 rows, timed in milliseconds.
    const std::pair<const char*, void (*)(benchmark::State&)> leituras[] = {
        {"provider_getRecords", BM_ProviderRows},
        {"direct_dataset", BM_DirectRows},
    };
    for (const auto& [nome, funcao] : leituras) {
        benchmark::RegisterBenchmark(nome, funcao)
            ->Arg(1000)
            ->Arg(dms::bench::kBenchRows)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0)
            ->UseRealTime();
    }
    // Where the 10,000-row read's time goes.
    const std::pair<const char*, void (*)(benchmark::State&)> partes[] = {
        {"packet_in_process_10k", BM_PacketInProcess},
        {"packet_encode_10k", BM_PacketEncode},
        {"packet_decode_10k", BM_PacketDecode},
        {"packet_streamed_10k", BM_PacketStreamed},
    };
    for (const auto& [nome, funcao] : partes) {
        benchmark::RegisterBenchmark(nome, funcao)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
    }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double time1 = reporter.Rate("rpc_DataHoraBD", 1), time8 = reporter.Rate("rpc_DataHoraBD", 8);
    const double direct1 = reporter.Rate("direct_DataHora", 1), direct8 = reporter.Rate("direct_DataHora", 8);
    const double rpc1 = reporter.Rate("rpc_CriadmServer", 1), rpc8 = reporter.Rate("rpc_CriadmServer", 8);
    const double echo1 = reporter.Rate("echo_frame", 1), echo8 = reporter.Rate("echo_frame", 8);
    const double provider1k = reporter.Rate("provider_getRecords", 1, 1000),
                 direct1k = reporter.Rate("direct_dataset", 1, 1000);
    const double provider10k = reporter.Rate("provider_getRecords", 1, dms::bench::kBenchRows),
                 direct10k = reporter.Rate("direct_dataset", 1, dms::bench::kBenchRows);
    // One echo round trip plus the statement run directly, as a rate.
    auto serial = [](double a, double b) { return a > 0 && b > 0 ? 1.0 / (1.0 / a + 1.0 / b) : 0.0; };
    const double base1 = serial(echo1, direct1), base8 = serial(echo8, direct8);
    const double echoStmt1 = reporter.Rate("echo_statement", 1), echoStmt8 = reporter.Rate("echo_statement", 8);
    std::printf("\n=== Summary ===\n");
    std::printf("no-op call (CriadmServer) 1 / 8 clients: %10.0f / %.0f calls/s\n", rpc1, rpc8);
    std::printf("raw frame echo            1 / 8 clients: %10.0f / %.0f calls/s\n", echo1, echo8);
    std::printf("DataHoraBD                1 / 8 clients: %10.0f / %.0f calls/s\n", time1, time8);
    std::printf("its statement direct      1 / 8 threads: %10.0f / %.0f calls/s\n", direct1, direct8);
    std::printf("echo + statement          1 / 8        : %10.0f / %.0f calls/s\n", base1, base8);
    std::printf("echo running the statement 1 / 8       : %10.0f / %.0f calls/s\n", echoStmt1, echoStmt8);
    std::printf("provider read 1,000 / 10,000 rows      : %10.0f / %.0f rows/s\n", provider1k, provider10k);
    std::printf("direct fetch  1,000 / 10,000 rows      : %10.0f / %.0f rows/s\n", direct1k, direct10k);
    PrintRatio("no-op call/echo (1 client)", rpc1, echo1, ">= 0.90", rpc1 >= 0.9 * echo1);
    PrintRatio("no-op call/echo (8 clients)", rpc8, echo8, ">= 0.90", rpc8 >= 0.9 * echo8);
    PrintRatio("DataHoraBD/(echo+direct) (1 client)", time1, base1, ">= 0.80", time1 >= 0.8 * base1);
    PrintRatio("DataHoraBD/(echo+direct) (8 clients)", time8, base8, ">= 0.90", time8 >= 0.9 * base8);
    PrintRatio("DataHoraBD/echo running it (1 client)", time1, echoStmt1, "", false);
    PrintRatio("DataHoraBD/echo running it (8 clients)", time8, echoStmt8, "", false);
    PrintRatio("provider/direct (1,000 rows)", provider1k, direct1k, ">= 0.60", provider1k >= 0.6 * direct1k);
    PrintRatio("provider/direct (10,000 rows)", provider10k, direct10k, ">= 0.70", provider10k >= 0.7 * direct10k);

    // Its threads end, and close their connections, before the database goes.
    gEchoStatement = nullptr;
    echoStatement.reset();
    gEnv = nullptr;
    env.reset();
    benchmark::Shutdown();
    return 0;
}
