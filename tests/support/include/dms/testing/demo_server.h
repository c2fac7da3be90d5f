// A fresh embedded demo database with a server home that names it, and the
// real server started in the test's own process on a free loopback port.
#pragma once

#include <memory>
#include <string>

#include "dms/db/connection.h"
#include "dms/testing/support.h"

namespace dms {
class TFabricaZumaroServerService;
}

namespace dms::testing {

struct DemoDatabase {
    TempDir dir;
    std::string database;
    std::unique_ptr<ServerHome> home;

    explicit DemoDatabase(bool withDemoData = true);
    // The ConexaoServidor.dat of a home over the database file.
    static std::string ConexaoServidorDat(const std::string& database, const std::string& folder);
    std::string DatPath() const { return home->ConfigFolder() + "/ConexaoServidor.dat"; }
};

// A connection of the test's own, straight to an embedded database file (as
// SYSDBA), opened.
std::unique_ptr<db::Connection> OpenDatabase(const std::string& database);

// The container started in this process on a free loopback port, without the
// monitor page.
std::unique_ptr<TFabricaZumaroServerService> StartInProcess(const ServerHome& home);

}  // namespace dms::testing
