// The server interface without a running server: the server log (rotation
// and line formats), the watchdog port, the users list, the load watchdog's
// rules, and the process figures it reads.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/os/process.h"
#include "dms/server_interface.h"
#include "dms/server_log.h"
#include "dms/testing/support.h"
#include "dms/transport/session.h"
#include "kdt/dates.h"

namespace {

namespace fs = std::filesystem;
using dms::TdmServerInterface;
using dms::testing::ServerHome;

// 24/03/2026 13:10:05.123 (computed at run time: not during static initialisation)
double T0() { return kdt::EncodeDateTime(2026, 3, 24, 13, 10, 5, 123); }
const double kMinute = 1.0 / 1440;

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// --- process figures -------------------------------------------------------------

TEST(ProcessFigures, ParsesProcTexts) {
    const char* status = "Name:\tx\nVmRSS:\t   20480 kB\nThreads:\t7\nVmRSSx: 1\n";
    EXPECT_EQ(dms::os::StatusNumber(status, "VmRSS"), 20480);
    EXPECT_EQ(dms::os::StatusNumber(status, "Threads"), 7);
    EXPECT_EQ(dms::os::StatusNumber(status, "VmSwap"), std::nullopt);
    EXPECT_EQ(dms::os::StatusNumber(status, "Name"), std::nullopt);  // not a number

    EXPECT_DOUBLE_EQ(*dms::os::MemoryLoadFromMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\n"), 75);
    // Older kernels: free + buffers + cached.
    EXPECT_DOUBLE_EQ(
        *dms::os::MemoryLoadFromMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n"), 60);
    EXPECT_EQ(dms::os::MemoryLoadFromMeminfo("nothing"), std::nullopt);

    // This process.
    EXPECT_GT(dms::os::ProcessWorkingSetKb(), 0);
    EXPECT_GE(dms::os::ProcessThreadCount(), 1);
    const double load = dms::os::MemoryLoadPercent();
    EXPECT_GT(load, 0);
    EXPECT_LE(load, 100);
    dms::os::TrimWorkingSet();
}

// --- server log --------------------------------------------------------------------

TEST(ServerLogFile, RotatesAtStartOnlyAboveHalfAMillionBytesInWholeBlocks) {
    struct Case {
        const char* name;
        long size;
        bool moved;
    };
    const Case cases[] = {
        {"600,000 bytes", 600000, true},
        {"400,000 bytes", 400000, false},
        {"3,907 whole blocks (500,096 bytes)", 500096, true},
        {"3,906 whole blocks and a part (500,095 bytes)", 500095, false},
        {"no log yet", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dms::testing::TempDir dir;
        const std::string path = dms::ServerLog::FileName(dir.path(), "FabricaZumaroServerService", 227);
        EXPECT_EQ(path, dir.path() + "/LogFabricaZumaroServerService227.log");
        if (c.size >= 0) dms::testing::WriteFile(path, std::string(static_cast<std::size_t>(c.size), 'x'));
        dms::ServerLog log;
        log.Open(path, T0());
        log.WriteLine("nova linha");
        const std::string moved = dir.path() + "/LogFabricaZumaroServerService227_20260324131005123.log";
        EXPECT_EQ(fs::exists(moved), c.moved);
        if (c.moved) {
            EXPECT_EQ(static_cast<long>(fs::file_size(moved)), c.size);
            EXPECT_EQ(dms::testing::ReadFile(path), "nova linha\n");
        } else {
            EXPECT_EQ(static_cast<long>(fs::file_size(path)), std::max(c.size, 0L) + 11);
        }
    }
}

// --- the interface on a container that is not started ---------------------------------

class InterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TdmServerInterface::TimerIntervals off;
        off.cargaMaquina = off.lock = off.monitor = off.iniciaInterface = std::chrono::milliseconds(0);
        TdmServerInterface::SetTimerIntervals(off);
        home = std::make_unique<ServerHome>();
        auto settings = dms::ServerSettings::Load(home->path(), "");
        container = std::make_unique<dms::TFabricaZumaroServerService>(std::vector<std::string>{}, settings);
        dms::SetListaUnitDatasnap(&registry);
        si = std::make_unique<TdmServerInterface>(*container);
        si->SetClock([this] { return now; });
        si->tPbHoraInicServer = si->tPvUltimoOK = now;
        dms::SetdmServerInterface(si.get());
        ASSERT_TRUE(si->DataModuleCreate());
    }
    void TearDown() override {
        dms::SetdmServerInterface(nullptr);
        si.reset();
        dms::SetListaUnitDatasnap(nullptr);
        container.reset();
        TdmServerInterface::SetTimerIntervals(TdmServerInterface::DefaultTimerIntervals());
    }
    std::string LogPath() const { return home->LogFile(227); }
    std::string LastLogLine() const {
        auto lines = Lines(LogPath());
        return lines.empty() ? "" : lines.back();
    }
    static void FlushLoop() { dms::os::EventLoop::Main().Invoke([] {}); }

    double now = T0();
    std::unique_ptr<ServerHome> home;
    std::unique_ptr<dms::TFabricaZumaroServerService> container;
    dms::TListaUnitDatasnap registry;
    std::unique_ptr<TdmServerInterface> si;
};

TEST_F(InterfaceTest, LogLinesFollowTheServerLogFormats) {
    dms::transport::Session session(77, nullptr);
    session.SetData("client_currentuser", "MARIA");
    session.SetData("client_computer", "BALCAO01");
    session.SetData("client_ip", "10.0.0.21");
    session.SetData("client_datacompila", "01/12/2026 10:00");
    dms::transport::Session withMethod(78, nullptr);
    withMethod.SetData("client_currentuser", "JOSE");
    registry.ListofSession.Set(78, &withMethod);  // the last method is kept by a registered session
    registry.ListofMetodo.Set(78, "ConectaBanco");

    const std::string blanks(14, ' ');
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"request error without a method", si->ErrorLine(&session, "falhou", false),
         "24/03/2026 13:10:05 Usuário: MARIA Computador: BALCAO01 IP: 10.0.0.21 Data compilação: 01/12/2026 10:00 "
         "Erro: falhou"},
        {"request error with a method", si->ErrorLine(&withMethod, "falhou", false),
         "24/03/2026 13:10:05 Usuário: JOSE Computador:  IP:  Data compilação:  Método: ConectaBanco Erro: falhou"},
        {"application handler", si->ErrorLine(&withMethod, "falhou", true),
         "24/03/2026 13:10:05 Usuário: JOSE Computador:  IP:  Data compilação:  Método AE: ConectaBanco Erro: falhou"},
        {"no session", si->ErrorLine(nullptr, "x", false),
         "24/03/2026 13:10:05 Usuário:  Computador:  IP:  Data compilação:  Erro: x"},
        {"refusal", si->RefusalLine(), "24/03/2026 13:10:05 -> O servidor negou uma conexão"},
        {"routine", si->RoutineLine("tmrMonitorTimer", "Socket Error # 111"),
         "24/03/2026 13:10:05 TdmServerInterface.tmrMonitorTimer" + blanks + "Socket Error # 111"},
        {"kick", si->KickLine("falhou"), "24/03/2026 13:10:05 TfrmMntPrincipal.KickUserClick" + blanks + "falhou"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.name;

    // Written whole, one line each.
    EXPECT_FALSE(si->ForceConnectionClose(4321));
    EXPECT_EQ(LastLogLine(),
              "24/03/2026 13:10:05 TdmServerInterface.ForceConnectionClose" + blanks +
                  "A sessão 4321 não tem conexão TCP.");
    si->Error(&withMethod, "Erro de banco");
    EXPECT_EQ(LastLogLine(), cases[1].expected.substr(0, cases[1].expected.size() - 6) + "Erro de banco");
    registry.ListofSession.Remove(78);
}

TEST_F(InterfaceTest, RefusalIsLoggedOncePerLock) {
    const std::string refused = "Authentication manager rejected user credentials.";
    si->Error(nullptr, refused);  // not locked: an ordinary error line
    EXPECT_EQ(LastLogLine(), "24/03/2026 13:10:05 Usuário:  Computador:  IP:  Data compilação:  Erro: " + refused);
    si->bPbTravado = true;
    si->Error(nullptr, refused);
    si->Error(nullptr, refused);
    auto lines = Lines(LogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "24/03/2026 13:10:05 -> O servidor negou uma conexão");
    // The watchdog releases the lock; a later lock logs its first refusal again.
    si->tmrCargaMaquinaTimer();
    EXPECT_FALSE(si->bPbTravado);
    si->bPbTravado = true;
    si->Error(nullptr, refused);
    EXPECT_EQ(Lines(LogPath()).size(), 3u);
}

TEST_F(InterfaceTest, WatchdogPortComesFromTheLastUncommentedLine) {
    struct Case {
        const char* name;
        const char* dat;  // nullptr: no file
        int port;         // -1: an error
    };
    const Case cases[] = {
        {"none", "[BANCODADOS]=INTERBASE\n", 0},
        {"one", "[PORTA_VERIFICADOR]=5050\r\n", 5050},
        {"last wins", "[PORTA_VERIFICADOR]=5050\n[PORTA_VERIFICADOR]=6060\n", 6060},
        {"comment skipped", "[PORTA_VERIFICADOR]=5050\n  //[PORTA_VERIFICADOR]=6060\n", 5050},
        {"not a number", "[PORTA_VERIFICADOR]=cinco\n", -1},
        {"no ConexaoServidor.dat", nullptr, -1},
    };
    for (const auto& c : cases) {
        ServerHome h(c.dat);
        if (c.port < 0) {
            EXPECT_THROW(TdmServerInterface::LePortaVerificador(h.path()), std::exception) << c.name;
        } else {
            EXPECT_EQ(TdmServerInterface::LePortaVerificador(h.path()), c.port) << c.name;
        }
    }
    ServerHome noIni;
    fs::remove(noIni.path() + "/tessal.ini");
    EXPECT_THROW(TdmServerInterface::LePortaVerificador(noIni.path()), std::exception);
}

TEST_F(InterfaceTest, UsersListActionsAndTheFilteredCopy) {
    std::vector<std::string> names;
    for (const auto& f : dms::TUsersTable::Fields()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "USER_NAME", "COMPUTER_NAME", "COMPUTER_IP", "HORA_CONEXAO",
                                               "ULTIMA_REQUISICAO", "DATA_COMPILA", "ID_BD", "UTIL_REDIRECIONA"}));

    si->ActiveUsers(30, "ANA", "N", 0, "", "I", "01/12/2026", "24/03/2026 13:00", "10.0.0.5", std::string(150, 'C'));
    si->ActiveUsers(10, "", "S", 0, "", "I", "", "", "", "");
    si->ActiveUsers(20, "BETO", "N", 0, "", "I", "", "", "", "");
    {
        std::lock_guard<std::recursive_mutex> g(si->csPbAtulizaTela);
        const auto& rows = si->cdsUsuarios.Rows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].ID, 10);  // IDX_ID order
        EXPECT_EQ(rows[2].COMPUTER_NAME.size(), 100u);  // cut to the field's size
        EXPECT_EQ(rows[2].ULTIMA_REQUISICAO, "24/03/2026 13:10:05");
    }
    // "A": last request and login name; a zero time leaves the time.
    si->ActiveUsers(30, "", "", T0() + 5 * kMinute, "", "A", "", "", "", "");
    si->ActiveUsers(10, "", "", 0, "CARLA", "A", "", "", "", "");
    si->ActiveUsers(99, "", "", T0(), "X", "A", "", "", "", "");  // no row: nothing
    si->ActiveUsers(20, "", "", 0, "", "E", "", "", "", "");
    FlushLoop();
    const auto shown = si->UsuariosTimer();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].USER_NAME, "CARLA");
    EXPECT_EQ(shown[1].ULTIMA_REQUISICAO, "24/03/2026 13:15:05");

    // No copies while the grid's menu is open; a row without a name is not shown.
    si->bPbPopUp = true;
    si->ActiveUsers(40, "", "N", 0, "", "I", "", "", "", "");
    si->ActiveUsers(50, "DORA", "N", 0, "", "I", "", "", "", "");
    FlushLoop();
    EXPECT_EQ(si->UsuariosTimer().size(), 2u);
    si->bPbPopUp = false;
    si->AtualizaGradeUsuarios();
    FlushLoop();
    EXPECT_EQ(si->UsuariosTimer().size(), 3u);
}

TEST_F(InterfaceTest, WatchdogBacklogRules) {
    struct Step {
        int started, finished;
        bool locked;
    };
    // 12/1: alarm values, logins still accepted; 62/1 locks; a backlog of 11
    // to 50 keeps the state; 10 or less releases.
    const Step steps[] = {{12, 1, false}, {62, 1, true}, {40, 1, true}, {11, 1, false},
                          {52, 1, true},  {31, 1, true}, {5, 1, false}};
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.started) + "/" + std::to_string(s.finished));
        si->iPbIniConexao = s.started;
        si->iPbFimConexao = s.finished;
        si->tmrCargaMaquinaTimer();
        EXPECT_EQ(si->bPbTravado.load(), s.locked);
        if (s.started - s.finished > 10) {
            EXPECT_EQ(si->iPbMemoriaPrograma.load(), 999999999);
            EXPECT_EQ(si->dPbMemoriaUtilizada.load(), 999999999999999.0);
        } else {
            EXPECT_GT(si->iPbMemoriaPrograma.load(), 0);
            EXPECT_LE(si->dPbMemoriaUtilizada.load(), 100);
            EXPECT_GE(si->iPbThreads.load(), 1);
        }
    }
    // The login check follows the lock.
    const auto& s = container->Settings();
    si->bPbTravado = true;
    EXPECT_FALSE(si->Authenticate(s.authUser, s.authPassword));
    si->bPbTravado = false;
    EXPECT_TRUE(si->Authenticate(s.authUser, s.authPassword));
}

TEST_F(InterfaceTest, EverySixtyFirstTickTrimsInsteadOfChecking) {
    for (int i = 0; i < 60; ++i) si->tmrCargaMaquinaTimer();
    si->iPbIniConexao = 100;
    si->iPbFimConexao = 1;
    si->tmrCargaMaquinaTimer();  // the 61st: trims only
    EXPECT_FALSE(si->bPbTravado);
    si->tmrCargaMaquinaTimer();
    EXPECT_TRUE(si->bPbTravado);
}

TEST_F(InterfaceTest, CountersResetAfterFourHoursWithoutAHealthyTick) {
    si->iPbIniConexao = 70;
    si->iPbFimConexao = 1;
    si->tmrCargaMaquinaTimer();
    EXPECT_TRUE(si->bPbTravado);
    now += 1.0 / 6 + kMinute;
    si->tmrCargaMaquinaTimer();
    EXPECT_EQ(si->iPbIniConexao.load(), 0);
    EXPECT_FALSE(si->bPbTravado);
}

TEST_F(InterfaceTest, TitleWaitsForThePort) {
    si->TmrIniciaInterfaceTimer();
    EXPECT_EQ(si->Titulo(), "");
    si->iPbPorta = 227;
    si->TmrIniciaInterfaceTimer();
    EXPECT_EQ(si->LblPorta(), "Porta de Conexão: 227");
    EXPECT_EQ(si->Titulo(), "Servidor Datasnap - FabricaZumaroServerApp - v5.19 Dorvina  - Porta: 227");
}

TEST(InterfaceCreation, WithoutTheConfigurationNoLogIsOpened) {
    TdmServerInterface::TimerIntervals off;
    off.cargaMaquina = off.lock = off.monitor = off.iniciaInterface = std::chrono::milliseconds(0);
    TdmServerInterface::SetTimerIntervals(off);
    ServerHome home(nullptr);  // no ConexaoServidor.dat
    dms::TFabricaZumaroServerService container({}, dms::ServerSettings::Load(home.path(), ""));
    TdmServerInterface si(container);
    EXPECT_FALSE(si.DataModuleCreate());
    EXPECT_FALSE(si.Log().IsOpen());
    TdmServerInterface::SetTimerIntervals(TdmServerInterface::DefaultTimerIntervals());
}

}  // namespace

// Another thread (a log line, the users list) reads a session's registry
// values while the session's own thread writes them on every call: every
// read gives one whole value written, never a mix of two.
TEST(RegistrySlots, ValuesReadWhileTheSessionWritesThemAreWhole) {
    dms::TListaUnitDatasnap registry;
    dms::SetListaUnitDatasnap(&registry);
    dms::transport::Session session(91, nullptr);
    registry.ListofSession.Set(91, &session);
    // Lengths past the short-string buffer, so that writes move the text.
    auto value = [](int k) { return std::string(40 + 37 * (k % 7), static_cast<char>('a' + k % 7)); };
    registry.ListofMetodo.Set(91, value(0));

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int k = 0; k < 200000; ++k) registry.ListofMetodo.Set(91, value(k));
        done = true;
    });
    int torn = 0;
    long reads = 0;
    while (!done) {
        ++reads;
        try {
            const std::string got = registry.ListofMetodo.Get(91);
            const int k = got.empty() ? -1 : got[0] - 'a';
            if (k < 0 || k > 6 || got != value(k)) ++torn;
        } catch (const std::exception&) {
            ++torn;  // a copy of a half-written text
        }
    }
    writer.join();
    registry.ListofSession.Remove(91);
    dms::SetListaUnitDatasnap(nullptr);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}
