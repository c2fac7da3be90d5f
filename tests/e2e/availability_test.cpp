// Availability under hostile and careless peers, end to end: the real server
// program (or, where the test must reach the process, the server in-process)
// on a loopback port. Each case checks that the offending peer gets a clear
// error or a closed connection while a second client, logged in before, is
// served throughout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/fabrica_zumaro_server_service.h"
#include "dms/lista_unit_datasnap.h"
#include "dms/os/event_loop.h"
#include "dms/server_interface.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/frame.h"
#include "dms/transport/json_limits.h"
#include "dms/transport/values.h"
#include "program_case.h"

namespace {

using namespace e2e;
using dms::testing::LengthPrefix;
namespace fs = std::filesystem;

// --- 1. Nesting depth ---------------------------------------------------------------

TEST_F(ProgramCase, DeeplyNestedJsonIsRefusedBeforeAndAfterLogin) {
    StartServer();
    Watcher watcher(Options());
    const std::string deep = std::string(300000, '[') + std::string(300000, ']');

    // Before login: a connect whose property nests 300,000 deep, a frame of
    // a few kilobytes (it inflates past what a login may send); and one
    // nested 30,000 deep, within that size.
    auto peer = RawChannel();
    std::string frame =
        dms::transport::EncodeFrame(ConnectBody(home_->secrets().authPassword, R"({"client_program":)" + deep + "}"),
                                    Filters());
    ASSERT_LT(frame.size(), 4096u);
    peer->WriteRaw(frame);
    auto answer = Answer(*peer);
    EXPECT_EQ(ErrorKind(answer), "frame") << (answer ? answer->dump() : "no answer");
    EXPECT_TRUE(Closed(*peer));

    const std::string lessDeep = std::string(30000, '[') + std::string(30000, ']');
    peer = RawChannel();
    peer->WriteBody(ConnectBody(home_->secrets().authPassword, R"({"client_program":)" + lessDeep + "}"));
    answer = Answer(*peer);
    EXPECT_EQ(ErrorKind(answer), "protocol") << (answer ? answer->dump() : "no answer");
    EXPECT_NE(answer.value_or(Json()).dump().find("aninhamento"), std::string::npos);
    EXPECT_TRUE(Closed(*peer));

    // After login: as a call parameter, a $json value and provider parameters.
    auto client = Client::Connect(Options());
    const std::vector<std::string> requests = {
        R"({"op":"call","id":10,"class":"TdmConexaoServer","method":"RemoveListaConexao","params":[)" + deep + "]}",
        R"({"op":"call","id":11,"class":"TdmConexaoServer","method":"GravaBanco","params":[{"$json":)" + deep + "}]}",
        R"({"op":"provider","id":12,"class":"TdmConexaoServer","provider":"dspSelRegistro","action":"getRecords",)"
        R"("params":{"a":)" + deep + "}}",
    };
    for (const auto& request : requests) {
        client->Channel().WriteBody(request);
        answer = Answer(client->Channel());
        EXPECT_EQ(ErrorKind(answer), "protocol") << request.substr(0, 80);
        // The session goes on.
        EXPECT_NO_THROW(client->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0})));
    }
    EXPECT_TRUE(server_->Running());
    watcher.ExpectServed();
}

// --- 2. Idle peers and the connection cap -----------------------------------------------

TEST_F(ProgramCase, AtTheCapWaitingPeersMakeRoomLoggedInOnesAreNeverClosedAndIdlePeersAreDropped) {
    StartServer("max_connections = 12\nlogin_timeout_ms = 1500\n");
    Watcher watcher(Options());  // one connection of the twelve
    std::vector<std::unique_ptr<Client>> sessions;
    for (int i = 0; i < 9; ++i) sessions.push_back(Client::Connect(Options()));
    std::vector<std::unique_ptr<FrameChannel>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(RawChannel());
        std::this_thread::sleep_for(50ms);  // accepted in this order
    }

    // Two logins beyond the cap get in at once, each closing the oldest peer still waiting.
    for (int i = 0; i < 2; ++i) {
        const auto t0 = SteadyClock::now();
        sessions.push_back(Client::Connect(Options()));
        EXPECT_LT(Since(t0), 1000ms);
        EXPECT_TRUE(Closed(*idle[i], 2000ms)) << "waiting peer " << i;
    }

    // Every connection is logged in: one more is told at once, and no session is closed for it.
    const auto t0 = SteadyClock::now();
    try {
        Client::Connect(Options());
        ADD_FAILURE() << "a connection beyond the cap logged in";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "busy");
        EXPECT_NE(std::string(e.what()).find("limite de 12 conexões"), std::string::npos) << e.what();
    }
    EXPECT_LT(Since(t0), 1000ms);
    for (auto& c : sessions) EXPECT_NO_THROW(c->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0})));

    // Peers that never log in are dropped after the login time limit.
    sessions.resize(6);
    idle.clear();
    std::this_thread::sleep_for(300ms);  // the server sees them go
    for (int i = 0; i < 4; ++i) idle.push_back(RawChannel());
    for (auto& peer : idle) {
        const auto answer = Answer(*peer, 4000ms);
        EXPECT_EQ(ErrorKind(answer), "timeout");
        EXPECT_TRUE(Closed(*peer, 2000ms));
    }
    EXPECT_GT(Client::Connect(Options())->SessionId(), 0);
    watcher.ExpectServed();
}

// --- 3. Frames before login -------------------------------------------------------------

TEST_F(ProgramCase, FramesBeforeLoginAreCappedAndTheMemoryStaysFlat) {
    StartServer();
    Watcher watcher(Options());
    const long before = dms::testing::ResidentKb(server_->Pid());
    ASSERT_GT(before, 0);

    // Eight peers announce 60 MiB frames and start sending them.
    std::vector<std::unique_ptr<FrameChannel>> peers;
    for (int i = 0; i < 8; ++i) {
        peers.push_back(RawChannel());
        peers.back()->WriteRaw(LengthPrefix(60u * 1024u * 1024u) + std::string(4096, 'x'));
    }
    for (auto& peer : peers) {
        EXPECT_EQ(ErrorKind(Answer(*peer)), "frame");
        EXPECT_TRUE(Closed(*peer));
    }
    // A frame just above what a connect needs is refused too; a connect of
    // ordinary size is not.
    auto over = RawChannel();
    over->WriteRaw(LengthPrefix(static_cast<std::uint32_t>(dms::transport::kMaxLoginFrameSize) + 1));
    EXPECT_EQ(ErrorKind(Answer(*over)), "frame");
    ConnectOptions padded = Options();
    padded.properties = {{"client_computer", std::string(8000, 'P')}};
    EXPECT_GT(Client::Connect(padded)->SessionId(), 0);

    const long after = dms::testing::ResidentKb(server_->Pid());
    EXPECT_LT(after - before, 32 * 1024) << "resident memory grew from " << before << " kB to " << after << " kB";
    watcher.ExpectServed();
}

// --- 6. Log floods ---------------------------------------------------------------------------

TEST_F(ProgramCase, RepeatedRefusalsFromOnePeerAreLoggedOnceASecondWithACount) {
    StartServer();
    Watcher watcher(Options());
    FilterSettings otherKey;
    otherKey.pc1Key = "OutraChavePC1xx";
    const std::string garbage = dms::transport::EncodeFrame(R"({"op":"connect","id":1})", otherKey);
    const std::string marker = "Quadro ilegível";

    // Keyless garbage from one address for about two and a half seconds.
    int sent = 0;
    const auto t0 = SteadyClock::now();
    while (Since(t0) < 2500ms) {
        auto peer = RawChannel();
        peer->WriteRaw(garbage);
        EXPECT_EQ(ErrorKind(Answer(*peer)), "frame");
        ++sent;
    }
    ASSERT_GT(sent, 20);
    // One more after the last second is over carries the count of the repeats.
    std::this_thread::sleep_for(1100ms);
    auto last = RawChannel();
    last->WriteRaw(garbage);
    EXPECT_EQ(ErrorKind(Answer(*last)), "frame");
    ++sent;

    ASSERT_TRUE(Eventually([&] { return !LinesWith(Log(), marker).empty(); }));
    std::this_thread::sleep_for(200ms);
    const auto lines = LinesWith(Log(), marker);
    EXPECT_LE(lines.size(), 7u) << Log();
    // Every line names the peer, and every refusal is accounted for.
    int accounted = 0;
    const std::regex more(R"(\((?:e mais|repetida) ([0-9]+) vez\(es\))");
    for (const auto& line : lines) {
        EXPECT_NE(line.find(" IP: 127.0.0.1 "), std::string::npos) << line;
        std::smatch m;
        if (std::regex_search(line, m, more)) {
            accounted += std::stoi(m[1]) + (line.find("(e mais") != std::string::npos ? 1 : 0);
        } else {
            accounted += 1;
        }
    }
    EXPECT_EQ(accounted, sent) << Log();
    watcher.ExpectServed();
}

// --- 8. Wrong logins --------------------------------------------------------------------------

TEST_F(ProgramCase, WrongLoginsFromOneAddressSlowDownUntilARightOne) {
    StartServer();
    Watcher watcher(Options());
    const std::string wrong = ConnectBody("senha-errada");
    // One attempt from the second loopback address; answers its time.
    auto attempt = [&](const std::string& body, std::string* kind = nullptr) {
        auto peer = RawChannel("127.0.0.2");
        const auto t0 = SteadyClock::now();
        peer->WriteBody(body);
        const auto answer = Answer(*peer, 15000ms);
        if (kind) *kind = answer && answer->contains("error") ? ErrorKind(answer) : "ok";
        return Since(t0);
    };

    // A slowed-down attempt waits at least the first delay after it came
    // in, so one answered sooner was not slowed down.
    constexpr auto kFirstDelay = 250ms;

    for (int i = 1; i <= 5; ++i) EXPECT_LT(attempt(wrong), kFirstDelay) << "attempt " << i;
    EXPECT_GE(attempt(wrong), kFirstDelay);      // the sixth waits a quarter of a second
    EXPECT_GE(attempt(wrong), 2 * kFirstDelay);  // then half a second, doubling

    // Another address is not slowed down.
    const auto t0 = SteadyClock::now();
    EXPECT_GT(Client::Connect(Options())->SessionId(), 0);
    EXPECT_LT(Since(t0), kFirstDelay);

    // The right pair still gets in (after its wait), and starts the count again.
    std::string kind;
    EXPECT_GE(attempt(ConnectBody(home_->secrets().authPassword), &kind), 4 * kFirstDelay);
    EXPECT_EQ(kind, "ok");
    EXPECT_LT(attempt(wrong, &kind), kFirstDelay);
    EXPECT_EQ(kind, "auth");
    watcher.ExpectServed();
}

// --- 5. Answers above the frame limit ------------------------------------------------------------

TEST_F(ProgramCase, AnAnswerAboveTheFrameLimitIsAClearErrorAndTheSessionGoesOn) {
    StartServer("max_frame_bytes = 65536\n", true);
    Watcher watcher(Options());
    auto c = Connected();
    // A few thousand rows: well above 64 KiB once written as a data packet.
    const std::string big =
        "select a.RDB$RELATION_NAME as A, b.RDB$RELATION_NAME as B from RDB$RELATIONS a cross join RDB$RELATIONS b";
    std::string message;
    try {
        c->Provider("TdmConexaoServer", "dspSelRegistro", "getRecords", {{"params", Json::object()}, {"commandText", big}});
        ADD_FAILURE() << "an answer above the limit was sent";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "size");
        message = e.what();
        EXPECT_NE(message.find("peça menos registros"), std::string::npos) << message;
        EXPECT_NE(message.find("65536"), std::string::npos) << message;
    }
    EXPECT_TRUE(Eventually([&] { return Log().find("Erro: " + message) != std::string::npos; })) << Log();

    // The session goes on: fewer rows are served.
    const Json few = c->Provider("TdmConexaoServer", "dspSelRegistro", "getRecords",
                                 {{"params", Json::object()},
                                  {"commandText", "select first 5 RDB$RELATION_NAME from RDB$RELATIONS"}});
    EXPECT_EQ(few.at("packet").at("rows").size(), 5u);
    watcher.ExpectServed();
}

// --- 7 and 10. SQL traces ------------------------------------------------------------------------

TEST_F(ProgramCase, FourSessionsTracingAtOnceEachReadOnlyTheirOwnTrace) {
    StartServer("", true);
    Watcher watcher(Options());
    constexpr int kSessions = 4;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(Connected());
        clients.back()->Call("TdmConexaoServer", "HabilitaMonitor", {true});
    }
    auto fileOf = [&](const Client& c) {
        return home_->path() + "/Monitor" + std::to_string(c.SessionId()) + ".txt";
    };
    for (const auto& c : clients) {
        struct stat st {};
        ASSERT_EQ(::stat(fileOf(*c).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << fileOf(*c);
    }
    auto marker = [](int session, int round) { return 7000000 + session * 1000 + round; };

    // Each session runs its own marked statements and reads its trace, all at once.
    std::vector<std::string> traces(kSessions);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i) {
        threads.emplace_back([&, i] {
            Client& c = *clients[static_cast<std::size_t>(i)];
            for (int round = 0; round < 15; ++round) {
                c.Call("TdmConexaoServer", "ExecutaSQLInteger",
                       {"select count(*) from GER_EMPRESA where EMPRESA <> " + std::to_string(marker(i, round))});
                auto r = c.Call("TdmConexaoServer", "MostraMonitor", {std::to_string(c.SessionId()), nullptr});
                dms::transport::Bytes bytes;
                if (r.result == true && dms::transport::DecodeValue(r.params.at(1), bytes)) traces[i] = bytes.data;
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kSessions; ++i) {
        for (int j = 0; j < kSessions; ++j) {
            for (int round = 0; round < 15; ++round) {
                const bool found = traces[i].find(std::to_string(marker(j, round))) != std::string::npos;
                EXPECT_EQ(found, i == j) << "session " << i << " trace, statement " << j << "/" << round;
            }
        }
    }
    // No shared copy anywhere in the server's folder.
    for (const auto& e : fs::directory_iterator(home_->path())) {
        EXPECT_EQ(e.path().filename().string().find("Tmp"), std::string::npos) << e.path();
    }
    // The server log is private too.
    struct stat st {};
    ASSERT_EQ(::stat(home_->LogFile(server_->Port()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A trace turned off leaves no file; nor does a session that ends.
    clients[0]->Call("TdmConexaoServer", "HabilitaMonitor", {false});
    EXPECT_FALSE(fs::exists(fileOf(*clients[0])));
    const std::string second = fileOf(*clients[1]);
    clients[1]->Disconnect();
    EXPECT_TRUE(Eventually([&] { return !fs::exists(second); }));
    const std::string third = fileOf(*clients[2]);
    ::shutdown(clients[2]->Channel().Fd(), SHUT_RDWR);  // dropped, not disconnected
    EXPECT_TRUE(Eventually([&] { return !fs::exists(third); }));
    EXPECT_TRUE(fs::exists(fileOf(*clients[3])));
    watcher.ExpectServed();
}

// --- 9. Ending busy sessions ----------------------------------------------------------------------

// Sessions busy on the database until their connection ends: half loop on
// the database clock, half inside a transaction of their own.
class BusySessions {
public:
    BusySessions(int count, const ConnectOptions& options) {
        ready_ = 0;
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, i, options] {
                std::unique_ptr<Client> c;
                try {
                    c = Client::Connect(options);
                    c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
                    const bool transaction = i % 2 == 1;
                    if (transaction) c->Call("TdmConexaoServer", "IniciaTransacao");
                    {
                        std::lock_guard<std::mutex> g(mutex_);
                        ids_.push_back(c->SessionId());
                    }
                    ++ready_;
                    while (!stop_) {
                        if (transaction) {
                            c->Call("TdmConexaoServer", "ExecutaSQLInteger",
                                    {"select count(*) from GER_EMPRESA a cross join GER_REVENDA b"});
                        } else {
                            c->Call("TdmGeralServer", "DataHoraBD", {true, false});
                        }
                        ++calls_;
                    }
                } catch (const std::exception&) {
                    ++ended_;  // kicked or stopped
                }
            });
        }
    }
    ~BusySessions() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    bool AllBusy(std::chrono::milliseconds limit) {
        const int n = static_cast<int>(threads_.size());
        return Eventually([&] { return ready_.load() == n; }, limit) &&
               Eventually([&, start = calls_.load()] { return calls_.load() > start + n; }, limit);
    }
    std::vector<int> Ids() {
        std::lock_guard<std::mutex> g(mutex_);
        return ids_;
    }
    int Ended() const { return ended_.load(); }
    int Calls() const { return calls_.load(); }

private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<int> ids_;
    std::atomic<int> ready_{0};
    std::atomic<int> calls_{0};
    std::atomic<int> ended_{0};
    std::atomic<bool> stop_{false};
};

TEST_F(ProgramCase, SigtermUnderTwoHundredBusySessionsExitsWithStatusZero) {
    StartServer("", true);
    auto busy = std::make_unique<BusySessions>(200, Options(60000ms));
    ASSERT_TRUE(busy->AllBusy(120000ms)) << server_->Output();
    const auto t0 = SteadyClock::now();
    EXPECT_EQ(server_->Stop(), 0) << server_->Output();
    EXPECT_LT(Since(t0), 10000ms);
    EXPECT_EQ(server_->Output().find("terminate called"), std::string::npos) << server_->Output();
    busy.reset();
}

// The server in this process: the kick of the monitor page, on its event loop.
TEST(KickedSessions, TwentyBusySessionsKickedOneByOneWhileTheServerServes) {
    dms::testing::DemoDatabase db;
    auto container = dms::testing::StartInProcess(*db.home);
    ASSERT_TRUE(container->Started());
    auto options = dms::testing::LoginOptions(*db.home, container->Port(), 30000ms);
    Watcher watcher(options);
    auto other = Client::Connect(options);
    other->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});

    BusySessions busy(20, options);
    ASSERT_TRUE(busy.AllBusy(60000ms));
    dms::TdmServerInterface& si = container->ServerInterface();
    auto* registry = dms::ListaUnitDatasnap();
    int kicked = 0;
    for (int id : busy.Ids()) {
        bool ok = false;
        dms::os::EventLoop::Main().Invoke([&] { ok = si.KickUser(id, false); });
        EXPECT_TRUE(ok) << id;
        ++kicked;
        EXPECT_TRUE(Eventually([&] { return busy.Ended() >= kicked; }, 10000ms)) << "session " << id;
        // The others are still served.
        EXPECT_EQ(other->Call("TdmConexaoServer", "ExecutaSQLInteger", {"select count(*) from GER_EMPRESA"})
                      .result.get<int>(),
                  1);
    }
    // Every kicked session has ended on its own thread, leaving nothing registered.
    EXPECT_TRUE(Eventually([&] { return registry->ListofSession.Size() == 2u; }, 10000ms))
        << registry->ListofSession.Size();
    EXPECT_TRUE(Eventually([&] { return container->DSServer1()->ConnectionCount() == 2u; }, 10000ms));
    watcher.ExpectServed(5000ms);
}

}  // namespace
