// The base of every module suite: one fresh embedded demo database and the
// real server in this process for the whole suite, and sessions opened as a
// desktop client opens them (login, database connection, module creation).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/demo_server.h"

namespace dms::testing {

class ModuleSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() { SetUpTestSuite({}); }
    // For a suite that adds its own rows to the fresh database before the
    // server starts (prepare gets the database file).
    static void SetUpTestSuite(const std::function<void(const std::string&)>& prepare);
    static void TearDownTestSuite();

    // Opens the embedded database file and runs the statements in order, as
    // they stand (the rows a suite's prepare function adds).
    static void RunStatements(const std::string& database, const std::vector<std::string>& sql);

protected:
    void SetUp() override;

    // CriadmServer of a module, with its parameters.
    struct Criadm {
        std::string moduleClass;
        nlohmann::json params = nlohmann::json::array();
    };
    // A logged-in client session with its database connection open
    // (TdmConexaoServer.ConectaBanco); then CriadmServer of each module named.
    static std::unique_ptr<client::Client> Session(const std::vector<Criadm>& criadm = {});
    // A call that must succeed; its result.
    static nlohmann::json Answer(client::Client& c, const std::string& moduleClass, const std::string& method,
                                 nlohmann::json params = nlohmann::json::array());
    // A statement's single value through the connection module.
    static nlohmann::json SqlText(client::Client& c, const std::string& sql);
    static bool RunDml(client::Client& c, const std::string& sql);
    // Runs fn in the session's own context, between its requests (fails the
    // test when the session is gone or stays busy).
    static void InSession(int id, const std::function<void()>& fn);

    static const ServerHome& Home() { return *demo_->home; }
    static TFabricaZumaroServerService& Server() { return *server_; }
    static const std::string& DatabaseFile() { return demo_->database; }

private:
    static DemoDatabase* demo_;
    static TFabricaZumaroServerService* server_;
};

}  // namespace dms::testing
