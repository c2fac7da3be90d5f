// Opening a backend per client library.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

namespace dms::db::detail {

// What a Firebird attachment is made with.
struct FirebirdAttach {
    std::string database;  // path, or host:path for a Firebird server
    std::string user;
    std::string password;  // empty: none given
};

// Firebird: attaches in UTF-8; transactions read committed, waiting on locks
// when asked. lockTimeoutSeconds > 0 bounds each wait on a locked row.
std::unique_ptr<Backend> OpenFirebird(const FirebirdAttach& attach, bool waitOnLocks, int lockTimeoutSeconds = 0);
// ODBC through SOCI with a driver connection string; the database kind
// ("SQLSERVER", "ORACLE") tells how to read the driver's error codes.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectString, const std::string& databaseKind);

// Days between 1858-11-17 (Firebird's day zero) and 1899-12-30.
constexpr int kFirebirdDayOffset = 15018;

}  // namespace dms::db::detail
