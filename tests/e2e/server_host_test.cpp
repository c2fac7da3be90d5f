// The server program driven over TCP as a desktop client drives it: login,
// compressed frames, broken input of every kind and the disconnect request.
// One server runs for the whole suite; a client logged in at the start must
// keep working after every broken connection.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>

#include "dms/client/client.h"
#include "dms/testing/support.h"
#include "dms/transport/channel.h"
#include "dms/transport/frame.h"

namespace {

using dms::testing::LengthPrefix;

using dms::client::Client;
using dms::client::ConnectOptions;
using dms::client::ServerError;
using dms::testing::ServerHome;
using dms::testing::ServerProcess;
using dms::transport::FilterSettings;
using dms::transport::FrameChannel;
using dms::transport::FrameError;
using dms::transport::FrameErrorKind;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Drives the server program over real TCP connections, some through the client library and some as
// bare frame channels, and checks both the answers on the wire and the text added to the server's
// log. One server home, one server process and one logged-in watcher client are shared by the
// whole suite, while the tests open further connections to break or use. Most tests end by calling
// the watcher, so damage that spreads from one connection to another shows up. Log checks compare
// against a size taken before the provoking step. The constant here is handed to the server as its
// frame timeout and reused in the half-frame test, so both follow one value.
constexpr int kFrameTimeoutMs = 500;

// Reads exactly size bytes from fd; false when the peer closed or time ran out.
bool ReadExactly(int fd, std::string& out, std::size_t size, std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so an answer arriving in many small pieces shares one timeout
    // instead of restarting it with each piece.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    out.clear();
    while (out.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Besides ending the wait, this keeps a negative timeout away from poll, which would take
        // it as "wait forever".
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the loop head, where the deadline
        // decides whether to go on.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[65536];
        // Capped at the bytes still missing: reading the 4-byte header must not swallow payload
        // bytes that the next call expects to find in the socket.
        const std::size_t want = std::min(sizeof buf, size - out.size());
        const ssize_t n = ::recv(fd, buf, want, 0);
        // Zero is an orderly close and a negative value an error; out may then hold a partial
        // read.
        if (n <= 0) return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The static members live as long as the suite, while logOffset_ belongs to a single test, because
// gtest builds a new fixture object for each one.
class ServerHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the server, whose arguments and settings come from it, and deleted after
        // the server in the teardown.
        home_ = new ServerHome();
        // The wrong-pair cases log in wrongly many times from one address:
        // the slow-down (tested on its own) would only lengthen them.
        home_->AppendSettings("login_free_failures = 100\n");
        server_ = new ServerProcess(dms::testing::ServerProgram(),
                                    {"--home", home_->path(), "--port", std::to_string(dms::testing::FreePort()),
                                     "--bind", "127.0.0.1", "--frame-timeout-ms", std::to_string(kFrameTimeoutMs)});
        // Leaves watcher_ null; SetUp then fails each test with the server's output, which says
        // more than a failed connection to port 0.
        if (server_->Port() == 0) return;
        watcher_ = Client::Connect(Options()).release();
    }

    static void TearDownTestSuite() {
        // The watcher goes while the server still runs, so the stop below is not asked of a server
        // with this client attached.
        delete watcher_;
        watcher_ = nullptr;
        if (server_) {
            EXPECT_EQ(server_->Stop(), 0) << server_->Output();
        }
        delete server_;
        server_ = nullptr;
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the bodies can use server_
        // and watcher_ without checking them.
        ASSERT_NE(server_->Port(), 0) << "the server did not start:\n" << server_->Output();
        ASSERT_NE(watcher_, nullptr);
        logOffset_ = Log().size();
    }

    static ConnectOptions Options() { return dms::testing::LoginOptions(*home_, server_->Port()); }

    // Sets the cipher key and leaves the other filter settings at their defaults.
    static FilterSettings Filters(const std::string& key) {
        FilterSettings f;
        f.pc1Key = key;
        return f;
    }

    // A bare connection with the server's key, not logged in.
    static std::unique_ptr<FrameChannel> RawChannel() {
        return FrameChannel::Connect("127.0.0.1", server_->Port(), Filters(home_->secrets().pc1Key), 5000ms);
    }

    static Json ReadAnswer(FrameChannel& channel) {
        std::optional<std::string> body = channel.ReadBody(5000ms, 5000ms);
        // ADD_FAILURE does not leave the test: the caller goes on with a null Json.
        if (!body) {
            ADD_FAILURE() << "no answer from the server";
            return Json();
        }
        return Json::parse(*body);
    }

    // The server closed the connection: the next read ends instead of timing out.
    static void ExpectClosed(FrameChannel& channel) {
        // The expected outcome is the exception. A body and an empty result both mean that the
        // connection outlived the broken input, so both are failures.
        try {
            std::optional<std::string> body = channel.ReadBody(5000ms, 5000ms);
            if (body)
                ADD_FAILURE() << "the connection is still open; it carried " << *body;
            else
                ADD_FAILURE() << "the connection is still open";
        } catch (const FrameError& e) {
            // Io counts as closed too: when a peer closes with unread bytes pending, TCP may send
            // a reset, which the reader sees as an error and not as the end of the stream.
            EXPECT_TRUE(e.Kind() == FrameErrorKind::Closed || e.Kind() == FrameErrorKind::Io)
                << "unexpected error kind " << static_cast<int>(e.Kind()) << ": " << e.what();
        }
    }

    // The client logged in before the broken connection still gets answers.
    static void ExpectWatcherWorks() {
        // Exceptions become ordinary test failures here, so a loop over several cases goes on to
        // the next one.
        try {
            auto answer = watcher_->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
            EXPECT_TRUE(answer.result.is_null()) << answer.result;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the logged-in client stopped working: " << e.what();
        }
    }

    static std::string Log() { return dms::testing::ReadFile(home_->LogFile(server_->Port())); }

    // Log text written since this test began.
    std::string NewLog() const {
        std::string log = Log();
        // substr throws when the offset lies beyond the end, hence the size check. With an offset
        // of 300 and a log of 340 bytes, the last 40 bytes are returned.
        return log.size() > logOffset_ ? log.substr(logOffset_) : std::string();
    }

    // Reads the log without waiting or retrying, so call it after the answer or the close that
    // shows the server has dealt with the input.
    void ExpectLogged(const std::string& message) const {
        EXPECT_NE(NewLog().find("Erro: " + message), std::string::npos)
            << "no log line for \"" << message << "\"; new log text:\n"
            << NewLog();
    }

    static Json ErrorOf(const Json& answer) {
        EXPECT_TRUE(answer.contains("error")) << answer;
        // Without an "error" member the result is an empty object, so a caller's value("kind", "")
        // gives "" and fails its comparison instead of throwing.
        return answer.value("error", Json::object());
    }

    static inline ServerHome* home_ = nullptr;
    static inline ServerProcess* server_ = nullptr;
    static inline Client* watcher_ = nullptr;
    std::size_t logOffset_ = 0;
};

// --- Login ----------------------------------------------------------------

TEST_F(ServerHostTest, RightPairOpensASession) {
    auto client = Client::Connect(Options());
    EXPECT_GT(client->SessionId(), 0);
    // The watcher is still logged in, so this compares the numbers of two sessions open at the
    // same time.
    EXPECT_NE(client->SessionId(), watcher_->SessionId());
    auto answer = client->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
    EXPECT_TRUE(answer.result.is_null());
    client->Disconnect();
}

// Each wrong pair is tried twice: through the client library, which must turn the refusal into a
// ServerError, and on a bare channel, where the answer and the close that follows can be seen
// separately.
TEST_F(ServerHostTest, WrongPairIsRefusedAndClosed) {
    const auto& s = home_->secrets();
    std::string otherCase = s.authPassword;
    // Swaps the case of each letter and leaves other characters alone: "aB1" becomes "Ab1".
    for (char& c : otherCase)
        c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c));
    // A password without letters would come out unchanged, and its case below would then log in
    // with the right pair.
    ASSERT_NE(otherCase, s.authPassword);
    const struct {
        const char* name;
        std::string user, password;
    } cases[] = {
        {"wrong password", s.authUser, s.authPassword + "x"},
        {"wrong user", "XXXX", s.authPassword},
        {"password in another letter case", s.authUser, otherCase},
        {"user in another letter case", "tstu", s.authPassword},
        {"empty pair", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through the client library: refused with kind "auth".
        ConnectOptions o = Options();
        o.user = c.user;
        o.password = c.password;
        try {
            Client::Connect(o);
            ADD_FAILURE() << "login accepted";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind, "auth") << e.what();
        }
        // On the wire: the answer, then the server closes.
        auto channel = RawChannel();
        channel->WriteBody(Json{
            {"op", "connect"}, {"id", 1}, {"user", c.user}, {"password", c.password}, {"properties", Json::object()}}
                               .dump());
        Json answer = ReadAnswer(*channel);
        // The default is null, so an answer without an id fails the comparison with the 1 sent
        // above.
        EXPECT_EQ(answer.value("id", Json()), 1);
        EXPECT_EQ(ErrorOf(answer).value("kind", ""), "auth");
        ExpectClosed(*channel);
    }
    ExpectWatcherWorks();
}

// --- Compression ----------------------------------------------------------

TEST_F(ServerHostTest, LargeBodiesTravelCompressedBothWays) {
    // A run of one letter compresses well, and since no such method exists, the error message
    // repeats the name. That makes both the request and the answer large.
    const std::string method(5000, 'M');
    const Json request = {
        {"op", "call"}, {"id", 77}, {"class", "TdmConexaoServer"}, {"method", method}, {"params", Json::array()}};
    const std::string body = request.dump();

    // What the client sends: flags byte 0x01 under the cipher.
    std::string payload = dms::transport::EncodePayload(body, Filters(home_->secrets().pc1Key));
    ASSERT_LT(payload.size(), body.size());
    // Deciphers in place, after which the first byte is the plain flags byte.
    dms::transport::Pc1(home_->secrets().pc1Key)
        .Decrypt(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size());
    EXPECT_EQ(static_cast<std::uint8_t>(payload[0]), dms::transport::kFlagCompressed);

    // What the server answers: read raw from the socket, it is compressed too.
    auto client = Client::Connect(Options());
    FrameChannel& channel = client->Channel();
    // Written on the channel and not through Call, so the answer can be taken from the socket
    // before the library decodes it. It must be read to its last byte, or the call at the end of
    // the test would start in the middle of it.
    channel.WriteBody(body);
    std::string header, answerPayload;
    ASSERT_TRUE(ReadExactly(channel.Fd(), header, 4, 5000ms));
    // The length is big-endian: bytes 00 00 01 2C give 300. Without the casts, a byte of 0x80 or
    // more could be a negative char and its sign bits would spoil the higher bytes.
    const std::uint32_t length = (static_cast<std::uint8_t>(header[0]) << 24) |
                                 (static_cast<std::uint8_t>(header[1]) << 16) |
                                 (static_cast<std::uint8_t>(header[2]) << 8) | static_cast<std::uint8_t>(header[3]);
    ASSERT_GT(length, 0u);
    // The message carries the 5,000-letter name, so an uncompressed answer could not be this
    // short.
    ASSERT_LT(length, 5000u) << "a 5,000-character answer was not compressed";
    ASSERT_TRUE(ReadExactly(channel.Fd(), answerPayload, length, 5000ms));
    // Must come before the next step, which deciphers answerPayload in place and leaves it unfit
    // for DecodePayload.
    const std::string answerBody = dms::transport::DecodePayload(answerPayload, Filters(home_->secrets().pc1Key));
    dms::transport::Pc1(home_->secrets().pc1Key)
        .Decrypt(reinterpret_cast<std::uint8_t*>(answerPayload.data()), answerPayload.size());
    EXPECT_EQ(static_cast<std::uint8_t>(answerPayload[0]), dms::transport::kFlagCompressed);

    const Json answer = Json::parse(answerBody);
    EXPECT_EQ(answer.value("id", Json()), 77);
    const Json error = ErrorOf(answer);
    EXPECT_EQ(error.value("kind", ""), "method");
    const std::string message = error.value("message", "");
    // The spaces on both sides show that the name was cut at neither end.
    EXPECT_NE(message.find(" " + method + " "), std::string::npos) << "the name did not come back whole";

    // The connection is still in step: a small call after the large one.
    auto small = client->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
    EXPECT_TRUE(small.result.is_null());
}

// --- Broken frames ----------------------------------------------------------

TEST_F(ServerHostTest, BrokenFramesAreAnsweredAndTheConnectionClosed) {
    const std::string key = home_->secrets().pc1Key;
    const std::string body =
        R"({"op":"call","id":5,"class":"TdmConexaoServer","method":"RemoveListaConexao","params":[0]})";

    // Another key: the deciphered flags byte has unknown bits.
    const std::string otherKeyFrame = dms::transport::EncodeFrame(body, Filters("OutraChavePC1xx"));
    // Guards the test's own data: a wrong key can by chance yield an acceptable flags byte, and
    // the case would then test something else. The first 4 bytes are dropped because DecodePayload
    // takes the payload without its length prefix.
    ASSERT_THROW(dms::transport::DecodePayload(otherKeyFrame.substr(4), Filters(key)), FrameError)
        << "pick another wrong key: this one happens to decode";

    // The compressed flag over bytes that are no zlib stream.
    std::string notZlib = std::string(1, '\x01') + "isto nao e um fluxo zlib";
    // The flags byte is enciphered along with the text, so the server recovers a valid compressed
    // flag and fails at the decompression, not at the key.
    dms::transport::Pc1(key).Encrypt(reinterpret_cast<std::uint8_t*>(notZlib.data()), notZlib.size());

    // The first two cases send a bare length prefix, so the server has to judge by the number
    // alone. The first is 67,108,865, one byte above 64 MiB.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"length above 64 MiB", LengthPrefix(64u * 1024u * 1024u + 1u)},
        {"zero length", LengthPrefix(0)},
        {"another PC1 key", otherKeyFrame},
        {"compressed flag without zlib", LengthPrefix(static_cast<std::uint32_t>(notZlib.size())) + notZlib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case: logOffset_ covers the whole test, so an earlier case's line
        // could pass for this one's.
        const std::size_t before = Log().size();
        auto client = Client::Connect(Options());
        // WriteRaw sends the bytes as they are, without adding a prefix or a cipher that would
        // repair the frame.
        client->Channel().WriteRaw(c.bytes);
        const Json answer = ReadAnswer(client->Channel());
        // The id must be present and null: the default of 0 makes a missing id fail.
        EXPECT_TRUE(answer.value("id", Json(0)).is_null()) << answer;
        const Json error = ErrorOf(answer);
        EXPECT_EQ(error.value("kind", ""), "frame") << answer;
        ExpectClosed(client->Channel());
        const std::string log = Log();
        // The log must hold the same message the client received, searched from this case's
        // starting point.
        EXPECT_NE(log.find("Erro: " + error.value("message", std::string("?")), before), std::string::npos)
            << "no log line; log:\n"
            << log;
        ExpectWatcherWorks();
    }
}

TEST_F(ServerHostTest, HalfAFrameThenSilenceIsDroppedAfterTheFrameTimeout) {
    auto client = Client::Connect(Options());
    const std::string frame = dms::transport::EncodeFrame(
        R"({"op":"call","id":2,"class":"TdmConexaoServer","method":"RemoveListaConexao","params":[0]})",
        Filters(home_->secrets().pc1Key));
    // Started before the write, so the measured time cannot come out shorter than the server's own
    // wait.
    const auto start = std::chrono::steady_clock::now();
    // Half the frame holds the length prefix and part of the payload, so the server knows that
    // more bytes are due.
    client->Channel().WriteRaw(frame.substr(0, frame.size() / 2));
    // Here the close must come without an answer; an error body would fail the check.
    ExpectClosed(client->Channel());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Allows 50 ms of slack, so at least 450 ms. The upper bound stays below the 5 seconds
    // ExpectClosed is ready to wait.
    EXPECT_GE(elapsed, std::chrono::milliseconds(kFrameTimeoutMs - 50));
    EXPECT_LT(elapsed, 4000ms);
    ExpectLogged("Quadro incompleto.");
    ExpectWatcherWorks();
}

// --- Broken or wrong requests ------------------------------------------------

TEST_F(ServerHostTest, MalformedJsonAfterLoginKeepsTheConnection) {
    auto client = Client::Connect(Options());
    // The frame itself is well formed and just the JSON inside is cut off, so the kind is
    // "protocol" and not "frame", and the connection goes on.
    client->Channel().WriteBody(R"({"op":"call","id":2,"class":)");
    const Json answer = ReadAnswer(client->Channel());
    EXPECT_TRUE(answer.value("id", Json(0)).is_null()) << answer;
    const Json error = ErrorOf(answer);
    EXPECT_EQ(error.value("kind", ""), "protocol");
    auto after = client->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
    EXPECT_TRUE(after.result.is_null());
    ExpectLogged(error.value("message", "?"));
    ExpectWatcherWorks();
}

// The same error kind as after a login, but as the first message it costs the client its
// connection.
TEST_F(ServerHostTest, MalformedJsonAsFirstMessageIsAnsweredThenClosed) {
    auto channel = RawChannel();
    channel->WriteBody("isto não é JSON");
    const Json answer = ReadAnswer(*channel);
    EXPECT_TRUE(answer.value("id", Json(0)).is_null()) << answer;
    const Json error = ErrorOf(answer);
    EXPECT_EQ(error.value("kind", ""), "protocol");
    ExpectClosed(*channel);
    ExpectLogged(error.value("message", "?"));
    ExpectWatcherWorks();
}

TEST_F(ServerHostTest, WrongCallsAreAnsweredByKindAndTheConnectionStays) {
    // The out-of-range row uses 2147483648, one more than the largest 32-bit signed value,
    // 2147483647. The params rows show that an Integer is not converted from text, a fraction, a
    // boolean or null.
    const struct {
        const char* name;
        std::string cls, method;
        Json params;
        std::string kind;
        std::string message;  // checked when not empty
    } cases[] = {
        {"unknown class", "TdmNaoExisteServer", "RemoveListaConexao", Json::array({0}), "class", ""},
        // Built and in the catalog, but no server class of the container
        // exposes the fixed assets.
        {"module without a server class", "TdmAtivoServer", "PeriodoAtual", Json::array({"1", "1"}), "class", ""},
        // A server class whose module this program does not link answers
        // "unavailable" (the transport's own tests); the program links them all.
        {"unknown method", "TdmConexaoServer", "MetodoQueNaoExiste", Json::array({0}), "method", ""},
        {"string for Integer", "TdmConexaoServer", "RemoveListaConexao", Json::array({"1"}), "params", ""},
        {"float for Integer", "TdmConexaoServer", "RemoveListaConexao", Json::array({1.5}), "params", ""},
        {"bool for Integer", "TdmConexaoServer", "RemoveListaConexao", Json::array({true}), "params", ""},
        {"null for Integer", "TdmConexaoServer", "RemoveListaConexao", Json::array({nullptr}), "params", ""},
        {"Integer out of range", "TdmConexaoServer", "RemoveListaConexao", Json::array({2147483648LL}), "params", ""},
        {"too many", "TdmConexaoServer", "RemoveListaConexao", Json::array({0, 0}), "params", ""},
        {"too few", "TdmConexaoServer", "RemoveListaConexao", Json::array(), "params", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Log().size();
        // A connection of its own for each case, so the call after the error tests recovery from
        // this error alone.
        auto client = Client::Connect(Options());
        try {
            client->Call(c.cls, c.method, c.params);
            ADD_FAILURE() << "the call was accepted";
        } catch (const ServerError& e) {
            EXPECT_EQ(e.kind, c.kind) << e.what();
            if (!c.message.empty()) {
                EXPECT_EQ(std::string(e.what()), c.message);
            }
            const std::string log = Log();
            // The text from what() is looked for directly after the prefix, so the client must
            // pass on the server's message without additions.
            EXPECT_NE(log.find(std::string("Erro: ") + e.what(), before), std::string::npos) << "no log line; log:\n"
                                                                                             << log;
        }
        // The same connection still serves.
        auto after = client->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
        EXPECT_TRUE(after.result.is_null());
        ExpectWatcherWorks();
    }
}

// --- Disconnect -------------------------------------------------------------

TEST_F(ServerHostTest, DisconnectAnswersNullAndEndsTheSession) {
    auto client = Client::Connect(Options());
    const int session = client->SessionId();
    // Sent with Request and not Disconnect, so the whole answer can be examined.
    const Json answer = client->Request({{"op", "disconnect"}});
    EXPECT_FALSE(answer.contains("error")) << answer;
    // Fatal on purpose: operator[] on a const Json must not be used with a missing key.
    ASSERT_TRUE(answer.contains("result")) << answer;
    EXPECT_TRUE(answer["result"].is_null()) << answer;
    ExpectClosed(client->Channel());

    auto next = Client::Connect(Options());
    EXPECT_GT(next->SessionId(), 0);
    // The number of the session just ended must not be given to the next login.
    EXPECT_NE(next->SessionId(), session);
    auto after = next->Call("TdmConexaoServer", "RemoveListaConexao", Json::array({0}));
    EXPECT_TRUE(after.result.is_null());
    ExpectWatcherWorks();
}

}  // namespace
