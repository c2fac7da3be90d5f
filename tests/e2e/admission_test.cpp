// Admission at the connection cap: peers that never log in cannot keep out
// one that is about to, one address cannot crowd out the others, and
// logged-in sessions are never closed to make room. The rules in-process
// first (where the closed connections and the log lines can be seen), then
// the real program under floods.
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/transport/channel.h"
#include "dms/transport/server.h"
#include "program_case.h"

namespace {

using namespace e2e;
using dms::transport::DSServer;
using dms::transport::ServerClassRegistry;
using dms::transport::ServerHooks;
using dms::transport::ServerOptions;

constexpr const char* kKey = "chave-de-admissao";

// --- The rules, in-process -------------------------------------------------------------

class RecordingHooks : public ServerHooks {
public:
    bool Authenticate(const std::string& user, const std::string& password) override {
        return user == "USR" && password == "Senha";
    }
    void PeerError(const std::string& peer, dms::transport::Session*, const std::string& message) override {
        std::lock_guard<std::mutex> g(mutex_);
        if (message.find("sem login encerrada") != std::string::npos) ++evictionLines_[peer];
    }
    void TransportConnect(dms::transport::Connection&) override { ++served; }
    std::atomic<int> served{0};  // connections a thread took up

    int EvictionLines(const std::string& peer) {
        std::lock_guard<std::mutex> g(mutex_);
        return evictionLines_[peer];
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> evictionLines_;
};

class AdmissionRules : public ::testing::Test {
protected:
    void Start(int cap, int perAddress) {
        ServerOptions options;
        options.filters.pc1Key = kKey;
        options.bindAddress = "127.0.0.1";
        options.loginTimeout = 60000ms;
        options.maxConnections = cap;
        options.maxWaitingPerAddress = perAddress;
        server_ = std::make_unique<DSServer>(classes_, hooks_, options);
        server_->SetPort(0);
        server_->Start();
    }
    void TearDown() override {
        if (server_) server_->Stop();
    }
    std::unique_ptr<Client> Login() const {
        ConnectOptions o;
        o.port = server_->Port();
        o.user = "USR";
        o.password = "Senha";
        o.pc1Key = kKey;
        o.timeout = 5000ms;
        return Client::Connect(o);
    }
    // A peer that connects and sends nothing, once the server has taken it.
    std::unique_ptr<FrameChannel> Waiting(const char* source) {
        const int before = hooks_.served.load();
        auto peer = ConnectFrom(source, server_->Port(), Filters());
        EXPECT_TRUE(Eventually([&] { return hooks_.served.load() > before; }, 5000ms)) << "not accepted";
        return peer;
    }
    // A login sent on a raw connection from a chosen address: "ok" or the error's kind.
    std::string LoginFrom(const char* source) const {
        auto peer = ConnectFrom(source, server_->Port(), Filters());
        peer->WriteBody(R"({"op":"connect","id":1,"user":"USR","password":"Senha"})");
        const auto answer = Answer(*peer, 3000ms);
        return answer && answer->contains("result") ? "ok" : ErrorKind(answer);
    }
    FilterSettings Filters() const {
        FilterSettings f;
        f.pc1Key = kKey;
        return f;
    }
    static bool Open(FrameChannel& peer) { return !Closed(peer, 100ms); }
    // A logged-in client is still answered (no class is registered: the answer is that error).
    static bool Served(Client& client) {
        try {
            client.Call("TdmNenhum", "Nada");
        } catch (const ServerError& e) {
            return e.kind == "class";
        }
        return false;
    }

    ServerClassRegistry classes_;
    RecordingHooks hooks_;
    std::unique_ptr<DSServer> server_;
};

TEST_F(AdmissionRules, AtTheCapTheOldestWaitingPeerMakesRoomAndLoggedInSessionsNever) {
    Start(4, 0);
    auto first = Login();
    std::vector<std::unique_ptr<FrameChannel>> waiting;
    for (int i = 0; i < 3; ++i) waiting.push_back(Waiting("127.0.0.2"));
    ASSERT_EQ(server_->ConnectionCount(), 4u);

    auto second = Login();  // closes the oldest waiting peer, only that one
    EXPECT_TRUE(Closed(*waiting[0], 2000ms));
    EXPECT_TRUE(Open(*waiting[1]));
    EXPECT_TRUE(Open(*waiting[2]));
    auto third = Login();
    auto fourth = Login();
    EXPECT_TRUE(Closed(*waiting[1], 2000ms));
    EXPECT_TRUE(Closed(*waiting[2], 2000ms));

    // Four sessions: a fifth login is refused, and a waiting peer is not let in either.
    try {
        Login();
        ADD_FAILURE() << "a fifth connection logged in";
    } catch (const ServerError& e) {
        EXPECT_EQ(e.kind, "busy");
    }
    EXPECT_EQ(ErrorKind(Answer(*ConnectFrom("127.0.0.3", server_->Port(), Filters()), 2000ms)), "busy");
    for (auto* c : {&first, &second, &third, &fourth}) EXPECT_TRUE(Served(**c));
    // The three closings from one address within a second make one log line.
    EXPECT_EQ(hooks_.EvictionLines("127.0.0.2"), 1);
}

TEST_F(AdmissionRules, AnAddressHoldingItsShareMakesRoomFromItsOwnWaitingPeers) {
    Start(8, 2);
    std::vector<std::unique_ptr<FrameChannel>> flood;
    for (int i = 0; i < 5; ++i) flood.push_back(Waiting("127.0.0.2"));  // five waiting: above half the cap
    auto other = Waiting("127.0.0.3");

    // The address is over its share: its next peer closes its own oldest.
    flood.push_back(Waiting("127.0.0.2"));
    EXPECT_TRUE(Closed(*flood[0], 2000ms));
    EXPECT_TRUE(Open(*flood[1]));
    EXPECT_TRUE(Open(*other));
    EXPECT_EQ(server_->ConnectionCount(), 6u);

    // Another address logs in at once, again and again, without closing anyone.
    // (Each login's connection is gone before the next comes: one still being
    // closed would count toward the cap, and at the cap the oldest waiting
    // peer rightly makes room.)
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LoginFrom("127.0.0.4"), "ok") << "login " << i;
        EXPECT_TRUE(Eventually([&] { return server_->ConnectionCount() == 6u; }, 2000ms)) << "login " << i;
    }
    EXPECT_TRUE(Open(*other));
    EXPECT_TRUE(Open(*flood[1]));

    // Below half the cap the share does not apply: one address fills the room there is.
    flood.clear();
    other.reset();
    ASSERT_TRUE(Eventually([&] { return server_->ConnectionCount() == 0u; }, 2000ms));
    for (int i = 0; i < 4; ++i) flood.push_back(Waiting("127.0.0.2"));
    EXPECT_EQ(server_->WaitingCount(), 4u);
    for (auto& peer : flood) EXPECT_TRUE(Open(*peer));
}

// --- The real program under floods ----------------------------------------------------

// Keyless connections opened from the given loopback addresses in turn, on a
// thread of their own, never logging in; the newest `hold` are kept open.
class Flood {
public:
    Flood(int port, FilterSettings filters, std::vector<std::string> sources, std::size_t hold,
          std::chrono::microseconds pause)
        : port_(port), filters_(std::move(filters)), sources_(std::move(sources)), hold_(hold), pause_(pause) {}
    ~Flood() { Stop(); }

    // Opens `count` connections, then goes on flooding in the background.
    void FillThenKeepGoing(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) OpenOne();
        thread_ = std::thread([this] {
            while (!stop_) {
                OpenOne();
                if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
            }
        });
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        peers_.clear();
    }
    std::size_t Opened() const { return opened_; }

private:
    void OpenOne() {
        try {
            peers_.push_back(ConnectFrom(sources_[opened_ % sources_.size()].c_str(), port_, filters_));
            ++opened_;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(1ms);  // the server is out of descriptors for a moment
        }
        while (peers_.size() > hold_) peers_.pop_front();
    }

    int port_;
    FilterSettings filters_;
    std::vector<std::string> sources_;
    std::size_t hold_;
    std::chrono::microseconds pause_;
    std::deque<std::unique_ptr<FrameChannel>> peers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> opened_{0};
};

struct FloodShape {
    const char* name;
    const char* settings;
    int openFiles;   // the program's open-files limit (0: the test's own)
    int cap;         // the cap those settings give
    int addresses;   // flooding addresses
    int pauseMicros; // between two flood connections
};

void PrintTo(const FloodShape& shape, std::ostream* os) { *os << shape.name; }

class FloodCase : public ProgramCase, public ::testing::WithParamInterface<FloodShape> {};

TEST_P(FloodCase, ALoginGetsInWithinASecondAgainAndAgainWhileASessionIsServed) {
    const FloodShape& shape = GetParam();
    StartServer(std::string(shape.settings) + "login_timeout_ms = 60000\n", false, shape.openFiles);
    Watcher watcher(Options());
    std::vector<std::string> sources;
    for (int i = 0; i < shape.addresses; ++i) sources.push_back("127.0.0." + std::to_string(2 + i));
    Flood flood(server_->Port(), Filters(), sources, static_cast<std::size_t>(shape.cap) * 2,
                std::chrono::microseconds(shape.pauseMicros));
    flood.FillThenKeepGoing(static_cast<std::size_t>(shape.cap));

    for (int i = 0; i < 10; ++i) {
        const auto t0 = SteadyClock::now();
        try {
            auto c = Client::Connect(Options(5000ms));
            c->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "login " << i << ": " << e.what();
        }
        EXPECT_LT(Since(t0), 1000ms) << "login " << i;
        std::this_thread::sleep_for(100ms);
    }
    const std::size_t opened = flood.Opened();
    flood.Stop();
    EXPECT_GT(opened, static_cast<std::size_t>(shape.cap) + 50) << "the flood went on past the cap";
    EXPECT_TRUE(server_->Running()) << server_->Output();
    watcher.ExpectServed();
}

INSTANTIATE_TEST_SUITE_P(
    Admission, FloodCase,
    ::testing::Values(FloodShape{"ManyAddresses", "max_connections = 300\n", 0, 300, 8, 1000},
                      FloodShape{"OneAddressFlatOut", "max_connections = 300\n", 0, 300, 1, 0},
                      // (256 - 128) / 3 connections from the descriptor limit.
                      FloodShape{"OpenFilesLimit256", "", 256, 42, 8, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramCase, FiveHundredClientsFromOneAddressLoggingInAtOnceAllGetIn) {
    StartServer();
    constexpr int kClients = 500;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<int> in{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::unique_ptr<Client>> clients(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go) std::this_thread::yield();
            try {
                clients[i] = Client::Connect(Options(60000ms));
                ++in;
            } catch (const std::exception& e) {
                std::lock_guard<std::mutex> g(mutex);
                failures.push_back(e.what());
            }
        });
    }
    while (ready < kClients) std::this_thread::sleep_for(1ms);
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(in.load(), kClients) << (failures.empty() ? "" : failures.front());
}

}  // namespace
