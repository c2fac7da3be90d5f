#include "dms/testing/module_suite.h"

#include "dms/db/connection.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/session_slot.h"
#include "dms/transport/session.h"

namespace dms::testing {

using namespace std::chrono_literals;

DemoDatabase* ModuleSuite::demo_ = nullptr;
TFabricaZumaroServerService* ModuleSuite::server_ = nullptr;

void ModuleSuite::SetUpTestSuite(const std::function<void(const std::string&)>& prepare) {
    demo_ = new DemoDatabase();
    if (prepare) prepare(demo_->database);
    server_ = StartInProcess(*demo_->home).release();
}

void ModuleSuite::RunStatements(const std::string& database, const std::vector<std::string>& sql) {
    db::Connection c;
    c.SetKind("INTERBASE");
    db::DriverSettings d;
    d.driverName = "Firebird";
    d.params = {"DataBase=" + database, "User_Name=SYSDBA"};
    c.SetDriver(d);
    c.Open();
    for (const std::string& statement : sql) c.ExecuteDirect(statement);
    c.Close();
}

void ModuleSuite::TearDownTestSuite() {
    delete server_;
    delete demo_;
    server_ = nullptr;
    demo_ = nullptr;
}

void ModuleSuite::SetUp() { ASSERT_TRUE(server_ && server_->Started()); }

std::unique_ptr<client::Client> ModuleSuite::Session(const std::vector<Criadm>& criadm) {
    auto c = client::Client::Connect(LoginOptions(*demo_->home, server_->Port(), 60s));
    auto r = c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
    EXPECT_EQ(r.result, true) << r.params.dump();
    for (const auto& m : criadm) c->Call(m.moduleClass, "CriadmServer", m.params);
    return c;
}

nlohmann::json ModuleSuite::Answer(client::Client& c, const std::string& moduleClass, const std::string& method,
                                   nlohmann::json params) {
    return c.Call(moduleClass, method, std::move(params)).result;
}

nlohmann::json ModuleSuite::SqlText(client::Client& c, const std::string& sql) {
    return c.Call("TdmConexaoServer", "ExecutaSQLString", {sql}).result;
}

bool ModuleSuite::RunDml(client::Client& c, const std::string& sql) {
    return c.Call("TdmConexaoServer", "ExecutaDML", {sql, false}).result == true;
}

void ModuleSuite::InSession(int id, const std::function<void()>& fn) {
    transport::Session* s = SessionById(id);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->TryRunExclusive(fn, 5s));
}

}  // namespace dms::testing
