// Opening a backend per client library.
#pragma once

#include <memory>
#include <string>

#include "backend.h"

namespace dms::db::detail {

// Firebird: attaches with the SOCI connect string (service, user, password,
// charset); transactions read committed, waiting on locks when asked.
// lockTimeoutSeconds > 0 bounds each wait on a locked row.
std::unique_ptr<Backend> OpenFirebird(const std::string& connectString, bool waitOnLocks, int lockTimeoutSeconds = 0);
// ODBC through SOCI with a driver connection string; the database kind
// ("SQLSERVER", "ORACLE") tells how to read the driver's error codes.
std::unique_ptr<Backend> OpenOdbc(const std::string& connectString, const std::string& databaseKind);

// Days between 1858-11-17 (Firebird's day zero) and 1899-12-30.
constexpr int kFirebirdDayOffset = 15018;

}  // namespace dms::db::detail
