/*
 * Sets up and tears down what a benchmark program measures against. Start reads the options,
 * constructs an Environment and hands it to the program's preparation. The constructor works in a
 * fixed order, as each step needs the one before: directory, database, rows, server settings,
 * server, echo. After that there are two ways to the same data: PartsSession goes through the
 * server over TCP, while OpenDirect skips it and supplies the baselines. Both return objects that
 * the caller owns, to be released before the environment goes.
 */
#include "bench_environment.h"

#include <algorithm>

#include <cstdio>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "dms/db/connection.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/schema/create_database.h"
#include "dms/server_settings.h"
#include "dms/testing/support.h"
#include "echo_server.h"

namespace dms::bench {

namespace {

// 0..9 as a derived table; four of them cross-joined number the rows.
std::string Digits() {
    // RDB$DATABASE holds exactly one row, so each select adds one digit. The parentheses let the
    // text stand as a derived table in a FROM clause.
    std::string sql = "(SELECT 0 AS D FROM RDB$DATABASE";
    for (int d = 1; d <= 9; ++d) sql += " UNION ALL SELECT " + std::to_string(d) + " FROM RDB$DATABASE";
    return sql + ")";
}

// Fills the table with a single statement executed by the engine, without a round trip per row.
void CreateBenchRows(db::Connection& conn) {
    conn.ExecuteDirect(
        "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL PRIMARY KEY, QUANTIDADE INTEGER, CODIGO BIGINT, "
        "PRECO DOUBLE PRECISION, VALOR NUMERIC(15,2), DESCRICAO VARCHAR(60), SIGLA CHAR(3), DATA DATE, "
        "MOMENTO TIMESTAMP, ATIVO BOOLEAN)");
    const std::string d = Digits();
    // The four digits give 0 to 9999 and the added 1 makes N run from 1 to 10000, the count in
    // kBenchRows: digits 0, 0, 4, 1 give 42. That row gets CODIGO 42000126, PRECO 52.5, VALOR
    // 63.00, SIGLA 'U2' and ATIVO true. The last digit table is called E because D is already the
    // column's name.
    conn.ExecuteDirect(
        "INSERT INTO BENCH_ROWS (ID, QUANTIDADE, CODIGO, PRECO, VALOR, DESCRICAO, SIGLA, DATA, MOMENTO, ATIVO) "
        "SELECT N, MOD(N, 97), CAST(N AS BIGINT) * 1000003, N * 1.25E0, CAST(N * 1.5 AS NUMERIC(15,2)), "
        "'Peça de reposição nº ' || N, 'U' || MOD(N, 10), DATEADD(MOD(N, 3650) DAY TO DATE '2020-01-01'), "
        "DATEADD(N MINUTE TO TIMESTAMP '2020-01-01 08:00:00'), CASE WHEN MOD(N, 2) = 0 THEN TRUE ELSE FALSE END "
        "FROM (SELECT A.D * 1000 + B.D * 100 + C.D * 10 + E.D + 1 AS N FROM " +
        d + " A CROSS JOIN " + d + " B CROSS JOIN " + d + " C CROSS JOIN " + d + " E) T");
}

}  // namespace

Environment::Environment() {
    dataDir_ = std::make_unique<testing::TempDir>();
    databasePath_ = dataDir_->path() + "/bench.fdb";
    schema::CreateDatabase(databasePath_, true);
    {
        // The block ends this connection before the server starts, so it does not show up later in
        // OtherAttachments.
        auto conn = OpenDirect();
        CreateBenchRows(*conn);
        conn->Close();
    }

    // Points the server at the same database file that OpenDirect uses, which is what makes the
    // two paths comparable.
    const std::string dat = "[BANCODADOS]=INTERBASE\n[DATABASE]=" + databasePath_ + "\n";
    home_ = std::make_unique<testing::ServerHome>(dat.c_str());
    auto settings = ServerSettings::Load(home_->path(), "");
    settings.bindAddress = "127.0.0.1";
    // A free port lets the program run beside another server. Clients learn the port from the
    // container in LoginOptions.
    settings.portOverride = testing::FreePort();
    container_ = std::make_unique<TFabricaZumaroServerService>(std::vector<std::string>{}, settings);
    container_->DataModuleCreate();
    // A throw from a constructor skips the destructor's body, but the members built so far are
    // still destroyed; Start reports the message.
    if (!container_->Started()) throw std::runtime_error("the server did not start");

    echo_ = std::make_unique<EchoServer>();
}

// The echo and the server stop first. The server's home and then the directory follow in reverse
// order of declaration, so the database file outlives the server using it. The body has to be
// here, where the member types are complete.
Environment::~Environment() {
    echo_.reset();
    container_.reset();
}

client::ConnectOptions Environment::LoginOptions() const {
    client::ConnectOptions o;
    o.port = container_->Port();
    o.user = home_->secrets().authUser;
    o.password = home_->secrets().authPassword;
    o.pc1Key = home_->secrets().pc1Key;
    o.timeout = std::chrono::milliseconds(30000);
    return o;
}

const std::string& Environment::Pc1Key() const { return home_->secrets().pc1Key; }

int Environment::EchoPort() const { return echo_->Port(); }

// The database connection comes first and the modules are created on the connected session. A
// throw on the way releases the client, so the caller gets a ready session or an exception.
std::unique_ptr<client::Client> Environment::PartsSession() const {
    auto c = client::Client::Connect(LoginOptions());
    const nlohmann::json conecta = nlohmann::json::array({true, "", "", "", ""});
    if (c->Call("TdmConexaoServer", "ConectaBanco", conecta).result != true)
        throw std::runtime_error("ConectaBanco failed");
    for (const char* modulo : {"TdmGeralServer", "TdmFuncoesGeraisServer"})
        if (c->Call(modulo, "CriadmServer", nlohmann::json::array({""})).result != true)
            throw std::runtime_error(std::string("CriadmServer failed: ") + modulo);
    c->Call("TdmPecaServer", "CriadmServer", nlohmann::json::array());
    return c;
}

std::unique_ptr<db::Connection> Environment::OpenDirect() const {
    auto conn = std::make_unique<db::Connection>();
    conn->SetKind("INTERBASE");
    db::DriverSettings d;
    d.driverName = "Firebird";
    d.connectionName = "FBConnection";
    d.params = {"EnableBCD=False",           "BlobSize=-1",      "SQLDialect=3",
                "DataBase=" + databasePath_, "User_Name=sysdba", "Password=masterkey"};
    conn->SetDriver(d);
    conn->Open();
    return conn;
}

// The asking connection is itself attached, so it is excluded by its id, and the system flag
// leaves out the engine's own attachments. Other connections from OpenDirect that are still open
// do count.
int Environment::OtherAttachments() const {
    auto c = OpenDirect();
    const int n =
        c->QueryRaw("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0 and "
                    "MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
            .Scalar<int>();
    c->Close();
    return n;
}

// Works on its own copy, so the caller's order is kept. The index is p times the count, cut to a
// whole number: with ten values, 0.5 gives index 5, the sixth smallest, and 1 would give 10, which
// is capped at 9.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t k =
        std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[k];
}

std::unique_ptr<Environment> Start(int& argc, char** argv, const char* program,
                                   const std::function<void(Environment&)>& prepare) {
    // Initialize removes the options it recognises from argc and argv, so whatever is left over is
    // unknown and ends the start before any database is created.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return nullptr;
    try {
        // Made inside the try, so that when the preparation throws, the environment is torn down
        // before null is returned.
        auto env = std::make_unique<Environment>();
        if (prepare) prepare(*env);
        return env;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: could not prepare the environment: %s\n", program, e.what());
        return nullptr;
    }
}

}  // namespace dms::bench
