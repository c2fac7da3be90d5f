// The host in-process: the container's start-up rules, the login check with
// the load lock, and the per-session registry with its clean-up.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/aplicacao.h"
#include "dms/client/client.h"
#include "dms/conexao_server.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/background_work.h"
#include "dms/server_interface.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/session.h"
#include "kdt/strings.h"

using dms::testing::ServerHome;
using nlohmann::json;

namespace {

dms::ServerSettings SettingsFor(const ServerHome& home) {
    auto s = dms::ServerSettings::Load(home.path(), "");
    s.bindAddress = "127.0.0.1";
    s.portOverride = dms::testing::FreePort();
    return s;
}

TEST(ContainerArguments, SleepAndInstall) {
    using C = dms::TFabricaZumaroServerService;
    struct Case {
        std::vector<std::string> args;
        int sleep;
        bool install;
    };
    const Case cases[] = {
        {{}, 0, false},          {{"/sleep=1500"}, 1500, false},      {{"/X", "/SLEEP=20", "/sleep=30"}, 30, false},
        {{"/INSTALL"}, 0, true}, {{"/install", "/SLEEP=5"}, 5, true}, {{"/SLEEP=5", "/INSTALL"}, 5, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(C::SleepArgument(c.args), c.sleep);
        EXPECT_EQ(C::InstallArgument(c.args), c.install);
    }
    EXPECT_THROW(C::SleepArgument({"/SLEEP=abc"}), kdt::ConvertError);
    EXPECT_THROW(C::SleepArgument({"/SLEEP=1.5"}), kdt::ConvertError);
}

TEST(ContainerPort, FollowsTheConfiguration) {
    struct Case {
        const char* name;
        const char* dat;  // nullptr: no ConexaoServidor.dat
        bool ini;
        int port;
    };
    const Case cases[] = {
        {"port line naming 230", "[BANCODADOS]=INTERBASE\n[PORTA]=FABRICAZUMARO:230\n", true, 227},
        {"port line inside a longer line", "x [PORTA]=FABRICAZUMARO:1 y\n", true, 227},
        {"no port line", "[BANCODADOS]=INTERBASE\n", true, 211},
        {"commented port line", "//[PORTA]=FABRICAZUMARO:230\n", true, 211},
        {"no ConexaoServidor.dat", nullptr, true, 211},
        {"no tessal.ini", "[PORTA]=FABRICAZUMARO:230\n", false, 211},
    };
    // The container exists (its transport has its designed port) when it reads the configuration.
    ServerHome settingsHome;
    dms::TFabricaZumaroServerService container({}, SettingsFor(settingsHome));
    for (const auto& c : cases) {
        ServerHome home(c.dat);
        if (!c.ini) std::remove((home.path() + "/tessal.ini").c_str());
        dms::TAplicacao::SetHomeFolder(home.path());
        EXPECT_EQ(dms::TFabricaZumaroServerService::ChoosePort(), c.port) << c.name;
        if (!c.dat || !c.ini) {
            EXPECT_NE(dms::testing::ReadFile(home.path() + "/logeis.txt").find("[Erro 2001]"), std::string::npos)
                << c.name;
        }
    }
    ServerHome bad("[IDIOMA]=abc\n[PORTA]=FABRICAZUMARO:230\n");
    dms::TAplicacao::SetHomeFolder(bad.path());
    EXPECT_THROW(dms::TFabricaZumaroServerService::ChoosePort(), kdt::ConvertError);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        home = std::make_unique<ServerHome>();
        container = std::make_unique<dms::TFabricaZumaroServerService>(std::vector<std::string>{}, SettingsFor(*home));
        container->DataModuleCreate();
        ASSERT_TRUE(container->Started());
    }
    void TearDown() override { container.reset(); }

    std::unique_ptr<dms::client::Client> Login(const std::string& password = "") {
        auto o = dms::testing::LoginOptions(*home, container->Port());
        if (!password.empty()) o.password = password;
        return dms::client::Client::Connect(o);
    }

    template <class F>
    static bool Eventually(F f) {
        for (int i = 0; i < 200; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return f();
    }

    std::unique_ptr<ServerHome> home;
    std::unique_ptr<dms::TFabricaZumaroServerService> container;
};

TEST_F(HostTest, LoginIsRefusedWhileTheServerIsLocked) {
    auto& si = container->ServerInterface();
    si.bPbTravado = true;
    try {
        Login();
        FAIL() << "login accepted while locked";
    } catch (const dms::client::ServerError& e) {
        EXPECT_EQ(e.kind, "busy");  // told apart from a wrong pair
    }
    si.bPbTravado = false;
    EXPECT_GT(Login()->SessionId(), 0);
    // The first refusal during a lock is logged once.
    const std::string log = dms::testing::ReadFile(home->LogFile(container->Port()));
    EXPECT_NE(log.find(" -> O servidor negou uma conexão"), std::string::npos);
}

TEST_F(HostTest, WrongPasswordsAreRefused) {
    std::string upper = kdt::UpperCase(home->secrets().authPassword);
    for (const std::string& pw : {std::string("errada"), upper}) {
        EXPECT_THROW(Login(pw), dms::client::ServerError) << pw;
    }
}

TEST_F(HostTest, SessionEntriesLiveUntilTheClientLeaves) {
    auto* registry = dms::ListaUnitDatasnap();
    ASSERT_NE(registry, nullptr);
    auto c = Login();
    const int id = c->SessionId();
    EXPECT_TRUE(registry->ListofSession.Contains(id));
    c->Call("TdmConexaoServer", "RemoveListaConexao", {0});
    EXPECT_TRUE(registry->ListofdmConexaoServer.Contains(id));
    EXPECT_TRUE(registry->ListofAplicacao.Contains(id));
    EXPECT_EQ(registry->ListofMetodo.Get(id), "RemoveListaConexao");

    c->Disconnect();
    EXPECT_TRUE(Eventually([&] {
        return !registry->ListofSession.Contains(id) && !registry->ListofdmConexaoServer.Contains(id) &&
               !registry->ListofAplicacao.Contains(id);
    }));
}

TEST_F(HostTest, RemoveListasEndsTheSessionAndClosesItsConnection) {
    auto* registry = dms::ListaUnitDatasnap();
    auto c = Login();
    auto other = Login();
    const int id = c->SessionId();
    c->Call("TdmConexaoServer", "RemoveListaConexao", {0});
    EXPECT_TRUE(container->RemoveListas(id));
    EXPECT_FALSE(registry->ListofSession.Contains(id));
    EXPECT_FALSE(registry->ListofdmConexaoServer.Contains(id));
    // The kicked client's connection is closed.
    EXPECT_THROW(c->Call("TdmConexaoServer", "RemoveListaConexao", {0}), std::exception);
    // Other sessions are untouched; an id nobody holds changes nothing.
    EXPECT_NO_THROW(other->Call("TdmConexaoServer", "RemoveListaConexao", {0}));
    EXPECT_TRUE(container->RemoveListas(987654321));
    EXPECT_TRUE(registry->ListofSession.Contains(other->SessionId()));
}

TEST_F(HostTest, RequestErrorsAreLoggedWithTheSessionAndMethod) {
    auto o = dms::testing::LoginOptions(*home, container->Port());
    o.properties = {{"client_currentuser", "MARIA"},
                    {"client_computer", "BALCAO01"},
                    {"client_ip", "10.0.0.21"},
                    {"client_datacompila", "01/12/2026 10:00"}};
    auto c = dms::client::Client::Connect(o);
    c->Call("TdmConexaoServer", "RemoveListaConexao", {0});
    EXPECT_THROW(c->Call("TdmConexaoServer", "RemoveListaConexao", {"x"}), dms::client::ServerError);
    const std::string log = dms::testing::ReadFile(home->LogFile(container->Port()));
    EXPECT_NE(log.find(" Usuário: MARIA Computador: BALCAO01 IP: 10.0.0.21 Data compilação: 01/12/2026 10:00 "
                       "Método: RemoveListaConexao Erro: Parâmetro 1"),
              std::string::npos)
        << log;
}

// Stopping the server waits for the background work still running, and a
// piece that raises still counts as ended.
TEST_F(HostTest, StoppingWaitsForBackgroundWorkStillRunning) {
    std::atomic<int> ended{0};
    for (int i = 0; i < 3; ++i) {
        dms::os::RunInBackground([&ended, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 100 * i));
            ++ended;
            if (i == 1) throw std::runtime_error("a send that failed reports it itself");
        });
    }
    EXPECT_EQ(dms::os::WaitForBackgroundWork(std::chrono::milliseconds(0)), 3u);
    container.reset();
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(dms::os::WaitForBackgroundWork(std::chrono::milliseconds(0)), 0u);
}

// Accessors answer the calling session's own instance, and nothing after
// the session is forgotten.
TEST(Registry, AccessorsFollowTheSessionBoundToTheThread) {
    dms::TListaUnitDatasnap registry;
    dms::SetListaUnitDatasnap(&registry);
    dms::transport::Session s1(11, nullptr), s2(22, nullptr);
    // The connect handler lists every session.
    registry.ListofSession.Set(11, &s1);
    registry.ListofSession.Set(22, &s2);
    std::shared_ptr<dms::TAplicacao> a1;
    {
        dms::transport::SessionScope scope(&s1);
        EXPECT_EQ(dms::RetornadmConexaoServer(), nullptr);
        a1 = dms::RetornaAplicacao();
        ASSERT_NE(a1, nullptr);
        EXPECT_EQ(dms::RetornaAplicacao(), a1);
        EXPECT_TRUE(dms::RegistraNoRegistro(&dms::TListaUnitDatasnap::ListofdmConexaoServer,
                                            reinterpret_cast<dms::TdmConexaoServer*>(0x1)));
        // A second instance of the class leaves the first registered.
        EXPECT_FALSE(dms::RegistraNoRegistro(&dms::TListaUnitDatasnap::ListofdmConexaoServer,
                                             reinterpret_cast<dms::TdmConexaoServer*>(0x2)));
        EXPECT_EQ(dms::RetornadmConexaoServer(), reinterpret_cast<dms::TdmConexaoServer*>(0x1));
    }
    {
        dms::transport::SessionScope scope(&s2);
        EXPECT_EQ(dms::RetornadmConexaoServer(), nullptr);
        EXPECT_NE(dms::RetornaAplicacao(), a1);
    }
    registry.ForgetSession(11);
    {
        dms::transport::SessionScope scope(&s1);
        EXPECT_EQ(dms::RetornadmConexaoServer(), nullptr);
        EXPECT_NE(dms::RetornaAplicacao(), a1);  // a fresh parameters object
    }
    dms::SetListaUnitDatasnap(nullptr);
}

}  // namespace
