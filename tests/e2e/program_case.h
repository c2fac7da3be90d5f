// What the end-to-end availability cases share: raw peers from chosen
// loopback addresses, answers read off a raw channel, a logged-in client
// that must be served throughout, and the real server program over a home
// of its own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dms/client/client.h"
#include "dms/testing/demo_server.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/frame.h"

namespace e2e {

using dms::client::Client;
using dms::client::ConnectOptions;
using dms::client::ServerError;
using dms::testing::ServerHome;
using dms::testing::ServerProcess;
using dms::transport::FilterSettings;
using dms::transport::FrameChannel;
using dms::transport::FrameError;
using Json = nlohmann::json;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

inline std::vector<std::string> LinesWith(const std::string& text, const std::string& what) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(what) != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

template <class F>
inline bool Eventually(F f, std::chrono::milliseconds limit = 5000ms) {
    const auto end = SteadyClock::now() + limit;
    while (SteadyClock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return f();
}

inline std::chrono::milliseconds Since(SteadyClock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t0);
}

// A TCP connection to the server's loopback port from a chosen loopback
// source address (a peer of its own, as far as the server can tell).
inline std::unique_ptr<FrameChannel> ConnectFrom(const char* source, int port, const FilterSettings& filters) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string("bind ") + source);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<unsigned short>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        throw std::runtime_error("connect");
    }
    return std::make_unique<FrameChannel>(fd, filters);
}

// The next answer on a raw channel (nullopt: none within the limit, or the
// connection closed first).
inline std::optional<Json> Answer(FrameChannel& channel, std::chrono::milliseconds limit = 5000ms) {
    try {
        auto body = channel.ReadBody(limit, limit);
        if (!body) return std::nullopt;
        return Json::parse(*body);
    } catch (const FrameError&) {
        return std::nullopt;
    }
}

// True when the server closed the connection within the limit.
inline bool Closed(FrameChannel& channel, std::chrono::milliseconds limit = 5000ms) {
    const auto end = SteadyClock::now() + limit;
    while (SteadyClock::now() < end) {
        try {
            if (!channel.ReadBody(200ms, limit)) continue;
        } catch (const FrameError&) {
            return true;
        }
    }
    return false;
}

inline std::string ErrorKind(const std::optional<Json>& answer) {
    if (!answer || !answer->contains("error")) return "none";
    return (*answer)["error"].value("kind", "");
}

// A client logged in before a case begins, calling the server all along on
// its own thread; every call must be answered, and in good time.
class Watcher {
public:
    explicit Watcher(const ConnectOptions& options) : client_(Client::Connect(options)) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~Watcher() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Stops and checks that the client was served throughout. A case may
    // end before the watcher's thread got its first call out: that call is
    // waited for, so a short case is checked too.
    void ExpectServed(std::chrono::milliseconds slowest = 3000ms) {
        Eventually([this] { return calls_.load() + failures_.load() > 0; });
        Stop();
        EXPECT_EQ(failures_.load(), 0) << firstError_;
        EXPECT_GT(calls_.load(), 0);
        EXPECT_LT(slowest_.load(), slowest.count()) << "the slowest call took " << slowest_.load() << " ms";
    }

private:
    void Loop() {
        while (!stop_) {
            const auto t0 = SteadyClock::now();
            try {
                client_->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
                ++calls_;
            } catch (const std::exception& e) {
                if (failures_++ == 0) firstError_ = e.what();
            }
            slowest_ = std::max<long long>(slowest_.load(), Since(t0).count());
            std::this_thread::sleep_for(20ms);
        }
    }

    std::unique_ptr<Client> client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> calls_{0};
    std::atomic<int> failures_{0};
    std::atomic<long long> slowest_{0};
    std::string firstError_;
};

// The real server program over a home of its own (or over a fresh demo
// database), with settings a test may add.
class ProgramCase : public ::testing::Test {
protected:
    // openFiles: the program runs under that open-files limit (0: the test's own).
    void StartServer(const std::string& settings = "", bool withDatabase = false, int openFiles = 0) {
        if (withDatabase) {
            db_ = std::make_unique<dms::testing::DemoDatabase>();
            home_ = db_->home.get();
        } else {
            ownHome_ = std::make_unique<ServerHome>();
            home_ = ownHome_.get();
        }
        home_->AppendSettings(settings);
        std::vector<std::string> args{"--home", home_->path(), "--port", std::to_string(dms::testing::FreePort()),
                                      "--bind", "127.0.0.1"};
        std::string program = dms::testing::ServerProgram();
        if (openFiles > 0) {
            const std::string limit = std::to_string(openFiles);
            args.insert(args.begin(), {"--nofile=" + limit + ":" + limit, program});
            program = "/usr/bin/prlimit";
        }
        server_ = std::make_unique<ServerProcess>(program, args);
        ASSERT_NE(server_->Port(), 0) << server_->Output();
    }
    void TearDown() override {
        if (server_ && server_->Running()) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Output();
        }
    }

    ConnectOptions Options(std::chrono::milliseconds timeout = 30000ms) const {
        return dms::testing::LoginOptions(*home_, server_->Port(), timeout);
    }
    // A session with its database connection open.
    std::unique_ptr<Client> Connected() const {
        auto c = Client::Connect(Options());
        const auto r = c->Call("TdmConexaoServer", "ConectaBanco", {true, "", "", "", ""});
        EXPECT_TRUE(r.result.get<bool>()) << r.params.dump();
        return c;
    }
    FilterSettings Filters() const {
        FilterSettings f;
        f.pc1Key = home_->secrets().pc1Key;
        return f;
    }
    std::unique_ptr<FrameChannel> RawChannel(const char* source = "127.0.0.1") const {
        return ConnectFrom(source, server_->Port(), Filters());
    }
    std::string ConnectBody(const std::string& password,
                            const std::string& properties = R"({"client_program":"TESSAL_01.00"})") const {
        return R"({"op":"connect","id":1,"user":")" + home_->secrets().authUser + R"(","password":")" + password +
               R"(","properties":)" + properties + "}";
    }
    std::string Log() const { return dms::testing::ReadFile(home_->LogFile(server_->Port())); }

    std::unique_ptr<dms::testing::DemoDatabase> db_;
    std::unique_ptr<ServerHome> ownHome_;
    ServerHome* home_ = nullptr;
    std::unique_ptr<ServerProcess> server_;
};

}  // namespace e2e
