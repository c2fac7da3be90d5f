/*
 * Runs a suite of tests against one demo database and one server inside the test process. Both are
 * made before the suite's first test, kept in static pointers that its tests share, and dropped
 * after the last. Tests log in as clients through the server's port and call module methods by
 * name, or run code directly inside a server session. A listener ends the program if the suite's
 * set-up failed.
 */
#include "dms/testing/module_suite.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "dms/db/connection.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/session_slot.h"
#include "dms/transport/session.h"

namespace dms::testing {

using namespace std::chrono_literals;

namespace {

// A suite whose set-up failed (an exception in SetUpTestSuite, say a fixture
// row that clashes with the demo data) ends the program with a failure before
// its first test: the test framework would otherwise report each of its tests
// as skipped, and CTest counts skipped tests as not run rather than failed.
class SuiteSetUpGuard : public ::testing::EmptyTestEventListener {
    // Failures raised outside a test, as in SetUpTestSuite, land in the suite's ad hoc result.
    // _Exit flushes no streams, hence the fflush before it.
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (!suite || !suite->ad_hoc_test_result().Failed()) return;
        std::fprintf(stderr, "%s: the suite could not be set up (see the failure above); %s does not run.\n",
                     test.test_suite_name(), test.name());
        std::fflush(nullptr);
        std::_Exit(1);
    }
};

// Initialising this constant registers the listener before main runs; the framework then owns it.
const bool kGuardInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpGuard);
    return true;
}();

}  // namespace

DemoDatabase* ModuleSuite::demo_ = nullptr;
TFabricaZumaroServerService* ModuleSuite::server_ = nullptr;

// prepare gets the database path after the copy is made and before the server starts, so its rows
// are there from the server's start.
void ModuleSuite::SetUpTestSuite(const std::function<void(const std::string&)>& prepare) {
    demo_ = new DemoDatabase();
    if (prepare) prepare(demo_->database);
    server_ = StartInProcess(*demo_->home).release();
}

void ModuleSuite::RunStatements(const std::string& database, const std::vector<std::string>& sql) {
    auto c = OpenDatabase(database);
    for (const std::string& statement : sql) c->ExecuteDirect(statement);
    c->Close();
}

// The server goes first, since it was started on the home that demo_ owns.
void ModuleSuite::TearDownTestSuite() {
    delete server_;
    delete demo_;
    server_ = nullptr;
    demo_ = nullptr;
}

void ModuleSuite::SetUp() { ASSERT_TRUE(server_ && server_->Started()); }

// EXPECT is used because ASSERT needs a function returning void; a failed login is recorded and
// the client is still returned.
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

// Comparing the JSON with true makes a null or text answer count as false instead of throwing.
bool ModuleSuite::RunDml(client::Client& c, const std::string& sql) {
    return c.Call("TdmConexaoServer", "ExecutaDML", {sql, false}).result == true;
}

// A failed ASSERT leaves only this function, so the calling test goes on.
void ModuleSuite::InSession(int id, const std::function<void()>& fn) {
    transport::Session* s = SessionById(id);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->TryRunExclusive(fn, 5s));
}

}  // namespace dms::testing
