// Creation of a fresh dealership database (Firebird, embedded engine) from
// the DDL files of schema/firebird.
#pragma once

#include <stdexcept>
#include <string>

namespace dms::schema {

struct SchemaError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The folder holding the .sql files: the environment variable DMS_SCHEMA_DIR
// when set and not empty, otherwise the source tree's schema/firebird.
std::string SchemaDirectory();

// Who creates the database. On a Firebird server the user and password are
// checked by the server; the embedded engine takes the user only. An empty
// password leaves it to the client library (ISC_PASSWORD).
struct DatabaseLogin {
    std::string user = "SYSDBA";
    std::string password;
};

// True when `database` names a database on a Firebird server ("host:path",
// "host/port:path", "inet://..."), not a local file.
bool IsServerDatabase(const std::string& database);

// Creates the database `path` (a file, or a database on a Firebird server as
// IsServerDatabase tells; page size 8192, UTF8) as `login` and runs every
// .sql file of SchemaDirectory() in name order, each DDL statement committed
// on its own; with `withDemoData` the demo dealership of demo.sql follows in
// one transaction. Refuses an existing file (the server refuses an existing
// database). On any failure the partly created database is removed (dropped
// on a server) and SchemaError is thrown with the engine's message and the
// failing statement.
//
// The statements run with the engine's forced writes off; `forcedWrites`
// says what the finished database keeps: on (the engine's default, for a
// dealership's database; the file is flushed to the disk before the call
// returns) or off, for a disposable copy such as a test database.
void CreateDatabase(const std::string& path, bool withDemoData, const DatabaseLogin& login = {},
                    bool forcedWrites = true);

}  // namespace dms::schema
