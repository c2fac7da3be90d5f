/*
 * Checks how a frame channel reads and writes over a connected stream, and which error kind it
 * reports when something goes wrong. Most tests use two channels joined by a local socket pair:
 * one end writes whole, cut or false frames and the other reads them. A read has three outcomes,
 * which the tests keep apart: a body, nothing when no frame began in time, or a FrameError. The
 * last tests use real loopback TCP, for what a socket pair does not offer, such as keep-alive and
 * refused connections.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "dms/transport/channel.h"

using namespace dms::transport;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Both ends must be built with equal settings; a frame written under another key does not decode.
FilterSettings Key() {
    FilterSettings s;
    s.pc1Key = "channel-key";
    return s;
}

// Two ends of a local stream: `a` and `b`.
struct Pair : ::testing::Test {
    // The channels take over the descriptors, so resetting one closes its end and the other sees
    // the close. Calling this again replaces both ends with a fresh pair, which one of the tests
    // relies on.
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = std::make_unique<FrameChannel>(fds[0], Key());
        b = std::make_unique<FrameChannel>(fds[1], Key());
    }
    // Returns the kind of error a read ends with. A read that raises nothing, including one that
    // merely times out, is recorded as a failure; the Io returned then only satisfies the
    // compiler.
    FrameErrorKind ReadError(FrameChannel& ch, std::chrono::milliseconds idle, std::chrono::milliseconds partial) {
        try {
            ch.ReadBody(idle, partial);
        } catch (const FrameError& e) {
            return e.Kind();
        }
        ADD_FAILURE() << "read succeeded";
        return FrameErrorKind::Io;
    }
    std::unique_ptr<FrameChannel> a, b;
};

}  // namespace

TEST_F(Pair, FramesTravelBothWaysAndBackToBack) {
    // Both frames leave in one write, so the second may already be waiting when the first is read;
    // the reader must stop at the frame's end and lose nothing of what follows.
    a->WriteRaw(EncodeFrame("{\"id\":1}", Key()) + EncodeFrame("{\"id\":2}", Key()));
    EXPECT_EQ(b->ReadBody(1s, 1s), "{\"id\":1}");
    EXPECT_EQ(b->ReadBody(1s, 1s), "{\"id\":2}");
    b->WriteBody("answer");
    EXPECT_EQ(a->ReadBody(1s, 1s), "answer");
}

TEST_F(Pair, LargeFrameArrivesWhole) {
    std::string body(5u << 20, '\0');
    // Varies the bytes, so that the body does not shrink to almost nothing when compressed and
    // stays a large frame on the wire.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The writer needs its own thread: 5 MiB does not fit in the socket's buffers, so a write on
    // this thread would block before the read could start.
    auto writer = std::async(std::launch::async, [&] { a->WriteBody(body); });
    const auto got = b->ReadBody(5s, 5s);
    writer.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, body);
}

TEST_F(Pair, IdleTimeoutAnswersNothing) {
    const auto start = Clock::now();
    EXPECT_FALSE(b->ReadBody(100ms, 1s).has_value());
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_TRUE(b->IsOpen());
    // The stream is still usable afterwards.
    a->WriteBody("later");
    EXPECT_EQ(b->ReadBody(1s, 1s), "later");
}

TEST_F(Pair, StalledFrameIsTruncatedAfterPartialTimeout) {
    const std::string frame = EncodeFrame("{\"op\":\"connect\",\"id\":1}", Key());
    // A cut of 2 stops inside the four-byte length, and half the frame stops after it; a stall in
    // either place must count as a frame already begun.
    for (std::size_t cut : {std::size_t{2}, frame.size() / 2}) {
        // The cut frame leaves the old stream out of step, so each case starts on a new pair.
        SetUp();
        a->WriteRaw(frame.substr(0, cut));
        const auto start = Clock::now();
        // The idle timeout is long; only the partial timeout may end the wait.
        EXPECT_EQ(ReadError(*b, 10s, 200ms), FrameErrorKind::Truncated) << cut;
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 5s);
    }
}

// The overall limit (the time left to log in) bounds the wait before a frame
// and the rest of one begun, whatever the idle and partial timeouts.
TEST_F(Pair, OverallLimitEndsTheWaitBeforeAndDuringAFrame) {
    auto t0 = Clock::now();
    // An idle timeout of 0 sets no limit, so only the overall limit of 150 ms can end this wait,
    // and it ends without an error because no frame had begun.
    EXPECT_FALSE(b->ReadBody(0ms, 5s, Clock::now() + 150ms).has_value());
    EXPECT_GE(Clock::now() - t0, 140ms);
    EXPECT_LT(Clock::now() - t0, 2s);

    const std::string frame = EncodeFrame("{\"id\":1}", Key());
    a->WriteRaw(frame.substr(0, 3));
    t0 = Clock::now();
    try {
        // Now three bytes have arrived, so the same limit must report a truncated frame. The
        // partial timeout of 5 s is beyond the 2 s checked below and cannot be what ended the
        // read.
        b->ReadBody(0ms, 5s, Clock::now() + 150ms);
        ADD_FAILURE() << "a stalled frame was read";
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::Truncated);
    }
    EXPECT_LT(Clock::now() - t0, 2s);
}

TEST_F(Pair, FrameSizeLimitCanChangeOnAnOpenChannel) {
    // Only the reader's limit is lowered; the writer still sends the frame, and the refusal comes
    // from the reading end.
    b->SetMaxFrameSize(64);
    a->WriteRaw(EncodeFrame(std::string(100, 'x'), Key()));
    EXPECT_EQ(ReadError(*b, 1s, 1s), FrameErrorKind::TooLarge);
}

TEST_F(Pair, CloseBetweenFramesIsClosed) {
    a->WriteBody("last");
    a.reset();
    // What was sent before the close is still delivered; the close is reported by the next read,
    // as Closed and not Truncated because it falls between two frames.
    EXPECT_EQ(b->ReadBody(1s, 1s), "last");
    EXPECT_EQ(ReadError(*b, 1s, 1s), FrameErrorKind::Closed);
    EXPECT_FALSE(b->IsOpen());
}

TEST_F(Pair, CloseMidFrameIsTruncated) {
    const std::string frame = EncodeFrame("{\"id\":7}", Key());
    // A single missing byte is enough to make the close an error in the middle of a frame.
    a->WriteRaw(frame.substr(0, frame.size() - 1));
    a.reset();
    EXPECT_EQ(ReadError(*b, 1s, 1s), FrameErrorKind::Truncated);
}

TEST_F(Pair, OversizeLengthIsRefusedBeforeThePayload) {
    // No payload follows the length, so a reader that waited for one would report Truncated after
    // a second instead of TooLarge.
    a->WriteRaw(std::string("\xff\xff\xff\xf0", 4));
    EXPECT_EQ(ReadError(*b, 1s, 1s), FrameErrorKind::TooLarge);
    // The refusal consumed just the four bytes of the length, so these are read as the next one. A
    // length of zero is reported under the same kind as one that is too big.
    a->WriteRaw(std::string("\x00\x00\x00\x00", 4));
    EXPECT_EQ(ReadError(*b, 1s, 1s), FrameErrorKind::TooLarge);
}

TEST_F(Pair, WrongKeyFrameIsNotDelivered) {
    FilterSettings other;
    other.pc1Key = "another-key";
    a->WriteRaw(EncodeFrame(std::string(2000, '{'), other));  // compressed under the other key
    // Which check fails first depends on the bytes that the wrong key produces, so either kind is
    // accepted; what matters is that no body is delivered.
    const auto kind = ReadError(*b, 1s, 1s);
    EXPECT_TRUE(kind == FrameErrorKind::BadFlags || kind == FrameErrorKind::Decompress);
}

TEST_F(Pair, ShutdownWakesABlockedReader) {
    // With both timeouts at 0 the read has no end of its own, so only Shutdown can wake it.
    auto reader = std::async(std::launch::async, [&] { return ReadError(*b, 0ms, 0ms); });
    // Gives the reader time to block, so that the shutdown meets a waiting read and not one that
    // has yet to start.
    std::this_thread::sleep_for(50ms);
    b->Shutdown();
    ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reader.get(), FrameErrorKind::Closed);
    EXPECT_FALSE(b->IsOpen());
}

TEST_F(Pair, WriteToClosedPeerFailsWithoutSignal) {
    b.reset();
    try {
        // Writing to a closed peer would normally raise SIGPIPE and kill the test program; it must
        // become an exception. The loop allows for early writes that the system accepts before it
        // reports the close.
        for (int i = 0; i < 100; ++i) a->WriteBody("x");
        ADD_FAILURE() << "writes to a closed peer succeeded";
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::Io);
    }
}

TEST(ChannelTcp, ConnectsOverLoopbackWithKeepAlive) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address was bound with port 0, so the port chosen by the system has to be read back
    // before connecting.
    const int port = ntohs(addr.sin_port);

    // Connect can return before accept is called, because the system completes the connection in
    // the listener's queue; one thread can therefore play both sides.
    auto client = FrameChannel::Connect("localhost", port, Key(), 2s);
    FrameChannel server(::accept(listener, nullptr, nullptr), Key());
    ::close(listener);

    EXPECT_EQ(server.PeerAddress(), "127.0.0.1");
    // The system takes these times in whole seconds: 500 ms is raised to 1, and 2500 ms loses its
    // fraction and becomes 2.
    server.EnableKeepAlive(500ms, 2500ms, 4);
    int on = 0, idle = 0, interval = 0, count = 0;
    socklen_t n = sizeof(int);
    ::getsockopt(server.Fd(), SOL_SOCKET, SO_KEEPALIVE, &on, &n);
    ::getsockopt(server.Fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &n);
    ::getsockopt(server.Fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &n);
    ::getsockopt(server.Fd(), IPPROTO_TCP, TCP_KEEPCNT, &count, &n);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(idle, 1);  // rounded up to the one-second minimum
    EXPECT_EQ(interval, 2);
    EXPECT_EQ(count, 4);

    client->WriteBody("{\"op\":\"disconnect\",\"id\":9}");
    EXPECT_EQ(server.ReadBody(1s, 1s), "{\"op\":\"disconnect\",\"id\":9}");
}

TEST(ChannelTcp, ConnectToClosedPortFails) {
    // Binds a port only to learn a number that is free; the socket is closed again before the
    // connection is tried.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(probe);  // the port is now free and nobody listens on it
    try {
        FrameChannel::Connect("127.0.0.1", ntohs(addr.sin_port), Key(), 1s);
        ADD_FAILURE() << "connected";
    } catch (const FrameError& e) {
        EXPECT_EQ(e.Kind(), FrameErrorKind::Io);
    }
}
