// What the benchmarks run against: a fresh embedded demo database holding the
// BENCH_ROWS table, the real server started in-process on loopback, and the
// raw frame echo used as the baseline of a round trip.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dms/client/client.h"

namespace dms {
class TFabricaZumaroServerService;
}
namespace dms::db {
class Connection;
}
namespace dms::testing {
class ServerHome;
class TempDir;
}  // namespace dms::testing

namespace dms::bench {

class EchoServer;

inline constexpr int kBenchRows = 10000;
inline constexpr const char* kBenchQuery = "select * from BENCH_ROWS";
// The statement of the database time on Firebird (TAplicacao::DataHora).
inline constexpr const char* kDataHoraQuery =
    "SELECT CURRENT_TIMESTAMP Campo1 from GER_DBVERSAO where VERSAO is not null";

class Environment {
public:
    // Creates the database, fills BENCH_ROWS, starts the server and the echo.
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    const std::string& DatabasePath() const { return databasePath_; }
    // Login options of a client of the in-process server.
    client::ConnectOptions LoginOptions() const;
    // The key of the transport's cipher filter (the echo uses the same).
    const std::string& Pc1Key() const;
    int EchoPort() const;
    // A session with its database connection and the modules a parts
    // routine needs (general services, general functions, parts) created.
    std::unique_ptr<client::Client> PartsSession() const;
    // A new connection to the database, opened, straight through the
    // database layer (the same driver values the server's sessions use).
    std::unique_ptr<db::Connection> OpenDirect() const;
    // Attachments to the bench database other than the one asking (the
    // server's sessions and pools, and anything else attached).
    int OtherAttachments() const;

private:
    std::unique_ptr<testing::TempDir> dataDir_;
    std::string databasePath_;
    std::unique_ptr<testing::ServerHome> home_;
    std::unique_ptr<TFabricaZumaroServerService> container_;
    std::unique_ptr<EchoServer> echo_;
};

// The value below which a share p (0 to 1) of the values lie; 0 for none.
double Percentile(std::vector<double> values, double p);

// The start of a benchmark program: Google Benchmark takes its options from
// the command line, then the environment is made and the program's own
// preparation runs on it. Null, after a message naming the program, when an
// option is not known or the preparation fails.
std::unique_ptr<Environment> Start(int& argc, char** argv, const char* program,
                                   const std::function<void(Environment&)>& prepare = {});

}  // namespace dms::bench
