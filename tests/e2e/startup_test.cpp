// Starting the server program: the port the configuration files give, the
// reports of missing files, and the "/SLEEP" and "/INSTALL" arguments.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/frame.h"

namespace {

using dms::testing::ServerHome;
using dms::testing::ServerProcess;
using namespace std::chrono_literals;

// Whether a listener could be opened on 127.0.0.1:port right now.
bool PortFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the bind succeed while old connections on the port are still in TIME_WAIT, as they can
    // be when several rows use the same port in turn.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    // Listening is tried as well: with SO_REUSEADDR, Linux can allow a bind to a port that another
    // socket has bound but is not listening on.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    // True for this moment and no longer: the probe socket is closed, so another process can take
    // the port before the server does.
    return free;
}

// Opens a connection and drops it at once. No body is exchanged, so the default filter settings
// without the server's key are enough.
bool Listening(int port) {
    try {
        dms::transport::FrameChannel::Connect("127.0.0.1", port, {}, 1000ms);
        return true;
    } catch (const dms::transport::FrameError&) {
        return false;
    }
}

// Logs in on port with the home's pair; answers the session number.
int LogIn(const ServerHome& home, int port) {
    // A refused login throws and so fails the calling test; the callers make sure first that the
    // server has the expected port.
    auto client = dms::client::Client::Connect(dms::testing::LoginOptions(home, port));
    const int session = client->SessionId();
    client->Disconnect();
    return session;
}

std::string OpenError(const std::string& file) {
    return "[Erro 2001] Não foi possível abrir o arquivo [" + file + "].";
}

// --- The configured port ------------------------------------------------------

struct ConfigRow {
    // Also becomes part of the gtest name, so it must stay unique once its spaces and punctuation
    // are replaced.
    const char* name;
    const char* conexaoServidorDat;  // nullptr: no file
    bool withTessalIni;
    // Rows whose [PORTA] line names 230 or 9 both expect 227, so the number in the file is not the
    // one used. Without an active line, or without tessal.ini, 211 is expected.
    int port;                // 0: the program must not start
    const char* reportFile;  // file named in logeis.txt, relative to the home; nullptr: no report
};

// gtest finds this by its name and prints the row's name in failures instead of the raw bytes of
// the struct.
void PrintTo(const ConfigRow& row, std::ostream* os) { *os << row.name; }

class ConfiguredPort : public ::testing::TestWithParam<ConfigRow> {};

TEST_P(ConfiguredPort, ListensWhereTheConfigurationSays) {
    // Comes before the port probe, which would also fail for lack of rights and wrongly report the
    // port as busy.
    if (::geteuid() != 0) GTEST_SKIP() << "ports 227 and 211 need root";
    const ConfigRow& row = GetParam();
    // A row that must not start has no port of its own, so 211, the port used without a port line,
    // is the one probed and later checked to be closed.
    const int port = row.port ? row.port : 211;
    if (!PortFree(port)) GTEST_SKIP() << "port " << port << " is busy";

    ServerHome home(row.conexaoServidorDat);
    if (!row.withTessalIni) std::filesystem::remove(home.path() + "/tessal.ini");
    // No --port argument here, unlike in the argument tests below: the port has to come from the
    // configuration files.
    ServerProcess server(dms::testing::ServerProgram(), {"--home", home.path(), "--bind", "127.0.0.1"});

    if (row.port) {
        EXPECT_EQ(server.Port(), row.port) << server.Output();
        // Skipped on a mismatch, which is already recorded; the login would otherwise throw and
        // hide the checks that follow.
        if (server.Port() == row.port) {
            EXPECT_GT(LogIn(home, row.port), 0);
        }
        EXPECT_EQ(server.Stop(), 0) << server.Output();
    } else {
        EXPECT_NE(server.Wait(10000ms), 0) << server.Output();
        EXPECT_EQ(server.Port(), 0) << server.Output();
        EXPECT_FALSE(Listening(port));
    }

    // Read after the process was stopped or waited for in either branch, so reports written during
    // its run are included.
    const std::string logeis = home.path() + "/logeis.txt";
    if (row.reportFile) {
        EXPECT_NE(dms::testing::ReadFile(logeis).find(OpenError(home.path() + "/" + row.reportFile)),
                  std::string::npos)
            << "logeis.txt:\n"
            << dms::testing::ReadFile(logeis);
    } else {
        // A row without a report requires that the file does not exist at all, not just that it
        // lacks an entry.
        EXPECT_FALSE(dms::testing::FileExists(logeis)) << dms::testing::ReadFile(logeis);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfiguredPort,
    ::testing::Values(
        ConfigRow{"port line naming 230", "[BANCODADOS]=INTERBASE\n[PORTA]=FABRICAZUMARO:230\n", true, 227, nullptr},
        ConfigRow{"port line inside other text", "[BANCODADOS]=INTERBASE\nxx [PORTA]=FABRICAZUMARO:9\n", true, 227,
                  nullptr},
        ConfigRow{"no port line", "[BANCODADOS]=INTERBASE\n", true, 211, nullptr},
        ConfigRow{"port line commented out", "[BANCODADOS]=INTERBASE\n//[PORTA]=FABRICAZUMARO:230\n", true, 211,
                  nullptr},
        ConfigRow{"ConexaoServidor.dat missing", nullptr, true, 211, "config/ConexaoServidor.dat"},
        ConfigRow{"tessal.ini missing", "[PORTA]=FABRICAZUMARO:230\n", false, 211, "tessal.ini"},
        ConfigRow{"language not a number", "[IDIOMA]=abc\n", true, 0, nullptr}),
    [](const ::testing::TestParamInfo<ConfigRow>& info) {
        // gtest accepts letters, digits and underscores in these names: "tessal.ini missing"
        // becomes "tessal_ini_missing".
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// --- Arguments ----------------------------------------------------------------

TEST(ServerArguments, InstallAsFirstArgumentInAnyCaseDoesNotStart) {
    for (const char* install : {"/INSTALL", "/install", "/Install"}) {
        SCOPED_TRACE(install);
        // No ConexaoServidor.dat: reading the configuration would leave a report.
        ServerHome home(nullptr);
        const int port = dms::testing::FreePort();
        ServerProcess server(dms::testing::ServerProgram(),
                             {install, "--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1"});
        // Leaving because of /INSTALL counts as success, so the status is 0, whereas the refused
        // starts in this suite must give a nonzero one.
        EXPECT_EQ(server.Wait(10000ms), 0) << server.Output();
        EXPECT_EQ(server.Port(), 0) << server.Output();
        EXPECT_FALSE(Listening(port));
        EXPECT_FALSE(dms::testing::FileExists(home.path() + "/logeis.txt")) << "the configuration was read";
    }
}

TEST(ServerArguments, InstallAsSecondArgumentStarts) {
    ServerHome home;
    const int port = dms::testing::FreePort();
    // /INSTALL comes after other arguments here, so it must not keep the server from starting.
    ServerProcess server(dms::testing::ServerProgram(), {"--home", home.path(), "--port", std::to_string(port),
                                                         "--bind", "127.0.0.1", "/SLEEP=0", "/INSTALL"});
    ASSERT_EQ(server.Port(), port) << server.Output();
    EXPECT_GT(LogIn(home, port), 0);
    EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerArguments, SleepPausesBeforeListening) {
    ServerHome home;
    const int port = dms::testing::FreePort();
    const auto start = std::chrono::steady_clock::now();
    ServerProcess server(dms::testing::ServerProgram(),
                         {"--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1", "/sleep=1500"});
    // Start-up time adds to the pause, so there is a lower bound alone. The lower-case spelling
    // also shows that the argument's letter case does not matter.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(server.Port(), port) << server.Output();
    EXPECT_GE(elapsed, 1500ms);
    EXPECT_GT(LogIn(home, port), 0);
    EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(ServerArguments, SleepThatIsNotANumberStopsTheStart) {
    ServerHome home;
    const int port = dms::testing::FreePort();
    ServerProcess server(dms::testing::ServerProgram(),
                         {"--home", home.path(), "--port", std::to_string(port), "--bind", "127.0.0.1", "/SLEEP=abc"});
    // The bad value must end the program with a failure status; treating "abc" as no pause would
    // leave the server running and the port open.
    EXPECT_NE(server.Wait(10000ms), 0) << server.Output();
    EXPECT_EQ(server.Port(), 0) << server.Output();
    EXPECT_FALSE(Listening(port));
}

}  // namespace
