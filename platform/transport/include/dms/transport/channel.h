// A connected TCP stream that carries frames in both directions, used by the
// server's connection threads and by the client library alike.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dms/transport/frame.h"

namespace dms::transport {

class FrameChannel {
public:
    // Takes ownership of a connected socket file descriptor.
    FrameChannel(int fd, FilterSettings settings);
    ~FrameChannel();
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Connects to host:port (numeric or name); throws FrameError(Io) on failure.
    static std::unique_ptr<FrameChannel> Connect(const std::string& host, int port,
                                                 FilterSettings settings,
                                                 std::chrono::milliseconds timeout);

    // Waits for the next frame. idleTimeout bounds the wait for its first byte
    // (zero: wait forever); once a frame has begun, the rest of it must arrive
    // within partialTimeout counted from that first byte (zero: no limit).
    // Answers the body; nullopt when idleTimeout passed.
    // Throws FrameError: Closed when the peer closed between frames, Truncated
    // when it closed or stalled mid-frame, TooLarge/BadFlags/Decompress for a
    // frame that cannot be decoded, Io for a socket error.
    // A limit, when given, bounds the whole wait: passed before the first
    // byte, nullopt; passed in the middle of the frame, Truncated.
    std::optional<std::string> ReadBody(std::chrono::milliseconds idleTimeout,
                                        std::chrono::milliseconds partialTimeout,
                                        std::optional<std::chrono::steady_clock::time_point> limit = std::nullopt);
    // Sends one frame (thread-safe against Shutdown only).
    void WriteBody(std::string_view body);
    // Sends one frame whose body is the concatenation of pieces.
    void WriteBody(std::span<const std::string_view> pieces);
    // A body whose middle was compressed as it was written (frame.h).
    void WriteBody(std::string_view head, const DeflatedView& piece, std::string_view tail);
    // Writes raw bytes, for tests that must send broken frames.
    void WriteRaw(std::string_view bytes);

    // TCP keep-alive: idle time and probe interval (whole seconds, at least 1)
    // and the number of unanswered probes before the connection is dropped.
    // Options the socket does not support (not TCP) are left alone.
    void EnableKeepAlive(std::chrono::milliseconds idle, std::chrono::milliseconds interval,
                         int probes = 10);
    // Ends the stream from any thread; a blocked read returns with Closed/Io.
    void Shutdown();
    // False once Shutdown was called or the stream ended (peer closed, socket error).
    bool IsOpen() const;
    int Fd() const { return fd_; }
    // Numeric address of the peer without the port ("10.0.0.21", "::1");
    // empty when the socket has none (a local socket pair).
    std::string PeerAddress() const;
    const FilterSettings& Settings() const { return settings_; }
    // The largest frame (and decompressed body) read or written from now on;
    // set by the thread that reads and writes the channel.
    void SetMaxFrameSize(std::size_t size) { settings_.maxFrameSize = size; }

private:
    static constexpr std::size_t kStageSize = 4096;
    int fd_;
    FilterSettings settings_;
    std::atomic<bool> open_{true};
    // Bytes read ahead of the frame being read (the reading thread's own).
    std::size_t stagePos_ = 0, stageEnd_ = 0;
    std::array<char, kStageSize> stage_;
};

}  // namespace dms::transport
