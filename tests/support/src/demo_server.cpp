#include "dms/testing/demo_server.h"

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/schema/create_database.h"
#include "dms/server_settings.h"

namespace dms::testing {

std::string DemoDatabase::ConexaoServidorDat(const std::string& database, const std::string& folder) {
    return "[BANCODADOS]=INTERBASE\n[DATABASE]=" + database + "\n[PORTA]=FABRICAZUMARO:227\n[DIRATUALIZACAO]=" +
           folder + "/update\n";
}

DemoDatabase::DemoDatabase(bool withDemoData) {
    database = dir / "dms.fdb";
    schema::CreateDatabase(database, withDemoData);
    home = std::make_unique<ServerHome>(ConexaoServidorDat(database, dir.path()).c_str());
}

std::unique_ptr<TFabricaZumaroServerService> StartInProcess(const ServerHome& home) {
    auto s = ServerSettings::Load(home.path(), "");
    s.bindAddress = "127.0.0.1";
    s.portOverride = FreePort();
    s.monitorPort = 0;
    auto container = std::make_unique<TFabricaZumaroServerService>(std::vector<std::string>{}, s);
    container->DataModuleCreate();
    return container;
}

}  // namespace dms::testing
