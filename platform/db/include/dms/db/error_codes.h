// The kind of a database error from the engine's own codes. Each back end
// calls these when it raises a DbError; they are public so that the rules
// of every database kind can be checked without its server.
#pragma once

#include <string_view>
#include <vector>

#include "dms/db/value.h"

namespace dms::db {

// Firebird: the gds codes of a status vector, in order (isc_deadlock,
// isc_update_conflict, isc_lock_conflict, isc_lock_timeout -> Conflict;
// isc_unique_key_violation, isc_no_dup -> UniqueViolation; network and
// shutdown codes -> ConnectionLost). A lost connection wins over anything
// else; otherwise the first code with a kind decides.
DbErrorKind FirebirdErrorKind(const std::vector<long long>& codes);

// ODBC: the SQLSTATE and the driver's native error of the first diagnostic
// record, for the database kind ("SQLSERVER" or "ORACLE"; on Oracle the
// native error is the ORA- number).
DbErrorKind OdbcErrorKind(std::string_view databaseKind, std::string_view sqlState, long long nativeError);

}  // namespace dms::db
