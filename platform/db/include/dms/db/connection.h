// A database connection of one of the system's kinds (the session's
// TSQLConnection): driver values kept as data, open per kind, one transaction
// at a time, statements adapted to the kind and branch and prepared once, a
// statement trace hook. One thread uses a connection at a time; Cancel may
// be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dms/db/query.h"
#include "dms/db/value.h"

namespace dms::db {

namespace detail {
class Backend;
class TextCache;
}  // namespace detail

// Driver values of a connection, as the session answers them.
struct DriverSettings {
    std::string driverName;           // "Firebird", "MSSQL", "ORACLE", ...
    std::string connectionName;       // "FBConnection", ...
    std::string getDriverFunc;        // "getSQLDriverINTERBASE", ...
    std::string libraryName;          // "dbxfb.dll", ...
    std::string vendorLib;            // "fbclient.dll", ...
    std::vector<std::string> params;  // ordered "Name=Value" lines
};

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // "INTERBASE" (Firebird), "SQLSERVER" or "ORACLE".
    void SetKind(std::string kind);
    const std::string& Kind() const { return kind_; }
    // The session's branch, handed to the dialect adapter.
    void SetBranch(int branch);
    int Branch() const { return branch_; }
    void SetDriver(DriverSettings settings);
    const DriverSettings& Driver() const { return driver_; }
    // Value of a "Name=Value" driver parameter (name case-insensitive; the
    // last one wins); "" when absent.
    std::string Param(std::string_view name) const;
    // ODBC driver name used for Oracle (a setting of the server).
    void SetOracleOdbcDriver(std::string name) { oracleOdbcDriver_ = std::move(name); }
    const std::string& OracleOdbcDriver() const { return oracleOdbcDriver_; }
    // The component name (default "SQLConexao").
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& Name() const { return name_; }

    // Connects according to the kind (a "LockTimeout=<seconds>" parameter
    // bounds each Firebird wait on a locked row): INTERBASE through Firebird with the
    // DataBase parameter as the service (a file path is embedded, "host:path"
    // or "host/port:path" is client/server), User_Name, Password, UTF8;
    // SQLSERVER through ODBC/FreeTDS from HostName, DataBase, User_Name,
    // Password; ORACLE through ODBC with the Oracle driver and DataBase as
    // the service. Raises DbError with the driver's message.
    void Open();
    // Rolls back an open transaction, drops the prepared statements, then
    // disconnects. Never raises.
    void Close() noexcept;
    bool Connected() const;
    // Cancels the statement this connection is running on another thread:
    // it fails there with a DbError and the connection stays usable (an open
    // transaction stays open). Does nothing when no statement runs; never
    // raises; safe to call from any thread while the connection is open.
    void Cancel() noexcept;

    // One read-committed transaction at a time. Without one, every
    // statement commits on its own.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    // Savepoints inside the open transaction (names are checked identifiers).
    void Savepoint(const std::string& name);
    void RollbackToSavepoint(const std::string& name);
    void ReleaseSavepoint(const std::string& name);

    // A new, closed connection with the same kind and driver settings.
    std::unique_ptr<Connection> Clone() const;

    // Called with each statement as it runs: its text, then its parameter
    // values (" [Name=value; ...]"), on one line.
    void SetTraceCallback(std::function<void(const std::string&)> callback);
    bool Tracing() const { return static_cast<bool>(trace_); }
    // Traced, or seen by the process's statement observer.
    bool Observed() const;
    void Trace(const std::string& text, const std::vector<std::string>& names, const std::vector<Value>& values) const;

    // Runs a statement without parameters or result, as it stands.
    void ExecuteDirect(const std::string& text);

    // The query API (dms/db/query.h). Query and Execute adapt the text to
    // the kind and branch (kdt::CompatBanco, remembered per text); the Raw
    // forms run it as it stands. Every :Name marker must have a parameter
    // and every parameter a marker. Execute answers the rows affected.
    QueryResult Query(std::string_view sql, const Params& params = {});
    QueryResult QueryRaw(std::string_view sql, const Params& params = {});
    std::int64_t Execute(std::string_view sql, const Params& params = {});
    std::int64_t ExecuteRaw(std::string_view sql, const Params& params = {});
    // The text adapted to the connection's kind and branch, as Query runs it.
    std::string Adapt(std::string_view sql);
    // Prepared statements kept for reuse (at most 256, the least recently
    // used dropped first; all dropped on Close).
    std::size_t CachedStatements() const;

    // Primary-key columns of a table from the catalogue, in key order.
    std::vector<std::string> PrimaryKeyColumns(const std::string& table);
    // The catalogue statement PrimaryKeyColumns runs for this kind (the
    // table name is its one parameter, :Tabela).
    std::string PrimaryKeyStatement() const;

    // The ODBC connection string Open uses for SQLSERVER and ORACLE.
    std::string OdbcConnectString() const;

    // For the dataset layer.
    detail::Backend& Engine();

private:
    friend class QueryResult;
    std::shared_ptr<const detail::StatementText> Text(std::string_view sql, bool raw);
    std::vector<Value> Bind(const detail::StatementText& text, const Params& params) const;

    std::string kind_;
    int branch_ = 0;
    std::string name_ = "SQLConexao";
    DriverSettings driver_;
    std::string oracleOdbcDriver_ = "Oracle ODBC Driver";
    std::function<void(const std::string&)> trace_;
    std::unique_ptr<detail::Backend> backend_;
    std::unique_ptr<detail::TextCache> texts_;
    // Guards backend_ between Cancel (any thread) and Open/Close.
    mutable std::mutex backendMutex_;
};

// Sees every statement of every connection of the process as it runs, on
// the thread that runs it: the text as traced (":Name" markers), the marker
// names in order and their values. For tools that measure or replay what
// the server runs (the benchmarks); none by default. Set it while no
// statement runs.
using StatementObserver = std::function<void(const Connection& connection, const std::string& text,
                                             const std::vector<std::string>& names, const std::vector<Value>& values)>;
void SetStatementObserver(StatementObserver observer);

}  // namespace dms::db
