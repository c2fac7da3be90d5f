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

// Creates the database file `path` (page size 8192, UTF8) as user SYSDBA and
// runs every .sql file of SchemaDirectory() in name order, each DDL statement
// committed on its own; with `withDemoData` the demo dealership of demo.sql
// follows in one transaction. Refuses an existing file. On any failure the
// partly created file is removed and SchemaError is thrown with the engine's
// message and the failing statement.
void CreateDatabase(const std::string& path, bool withDemoData);

}  // namespace dms::schema
