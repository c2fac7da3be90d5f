// Frames over a connected stream socket, with poll() deadlines.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "dms/transport/channel.h"

namespace dms::transport {
namespace {

using Clock = std::chrono::steady_clock;

// The error number is an argument rather than read from errno here, so a caller can save it before
// other calls change it, as WriteRaw does.
std::string SystemMessage(const char* what, int err) {
    return std::string(what) + ": " + std::strerror(err);
}

// poll() timeout in ms until `deadline`; -1 when there is none.
int MillisUntil(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A deadline already past gives 0, which makes poll check once without waiting; a negative
    // number would make it wait forever.
    if (left <= 0) return 0;
    // Capped at one hour (3,600,000 ms) so the count fits poll's int. With three hours left,
    // WaitReadable polls in hour-long slices and goes round again.
    return static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
}

// Waits until fd is readable; false when the deadline passed first.
bool WaitReadable(int fd, const std::optional<Clock::time_point>& deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int timeout = MillisUntil(deadline);
        const int rc = ::poll(&p, 1, timeout);
        if (rc > 0) return true;  // readable, hung up or in error: recv tells which
        if (rc == 0) {
            // The clock decides, not poll's return: the milliseconds are rounded down and capped,
            // so poll can come back before the deadline is reached.
            if (deadline && Clock::now() >= *deadline) return false;
            continue;  // the hour-long slice of an open-ended wait ran out
        }
        // A signal does not extend the wait, since the timeout is worked out again from the same
        // deadline on each round.
        if (errno == EINTR) continue;
        throw FrameError(FrameErrorKind::Io, SystemMessage("poll", errno));
    }
}

}  // namespace

// The channel takes ownership of fd and closes it in its destructor. ReadBody and WriteRaw expect
// a blocking socket, so Connect restores that mode before it constructs one.
FrameChannel::FrameChannel(int fd, FilterSettings settings) : fd_(fd), settings_(std::move(settings)) {
    // Requests and answers are single small writes: send them at once.
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

FrameChannel::~FrameChannel() {
    if (fd_ >= 0) ::close(fd_);
}

// Tries each resolved address in turn until one connects; all attempts share one deadline, which
// starts after the name is resolved. When none connects, the error thrown carries the reason of
// the last attempt.
std::unique_ptr<FrameChannel> FrameChannel::Connect(const std::string& host, int port, FilterSettings settings,
                                                    std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    const int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (gai != 0)
        throw FrameError(FrameErrorKind::Io, "cannot resolve " + host + ": " + ::gai_strerror(gai));
    // Frees the address list on every way out, the return from inside the loop and the throw
    // included.
    struct Free {
        addrinfo* p;
        ~Free() { ::freeaddrinfo(p); }
    } freeList{list};

    const auto deadline = Clock::now() + timeout;
    std::string lastError = "no address";
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // Non-blocking only for the connect, so that the deadline can bound it through poll.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = SystemMessage("socket", errno);
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // An interrupted connect goes on in the background, so it is waited for like one in
        // progress instead of being called again.
        if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            do {
                rc = ::poll(&p, 1, MillisUntil(deadline));
            } while (rc < 0 && errno == EINTR);
            if (rc == 0) {
                // poll leaves errno alone on a timeout, so it is set here for the message built
                // below.
                errno = ETIMEDOUT;
                rc = -1;
            } else if (rc > 0) {
                // Writable only means that the attempt has ended; SO_ERROR tells whether it
                // succeeded.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                errno = err;
                rc = err == 0 ? 0 : -1;
            }
        }
        if (rc == 0) {
            // Back to blocking: without a deadline ReadBody relies on recv to wait, and WriteRaw
            // takes EAGAIN from send as a failure.
            const int fl = ::fcntl(fd, F_GETFL);
            ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
            return std::make_unique<FrameChannel>(fd, std::move(settings));
        }
        // The message is built before close, which may change errno.
        lastError = SystemMessage("connect", errno);
        ::close(fd);
        if (Clock::now() >= deadline) break;
    }
    throw FrameError(FrameErrorKind::Io, "cannot connect to " + host + ":" + service + ": " + lastError);
}

// Reads one frame and returns its decoded body. Nothing is returned when the time runs out before
// the frame's first byte; as no byte was consumed, the caller may simply call again. Once a frame
// has begun, a timeout or a close throws Truncated, because the stream is no longer at a frame
// boundary. A timeout of zero sets no deadline of its own.
std::optional<std::string> FrameChannel::ReadBody(std::chrono::milliseconds idleTimeout,
                                                  std::chrono::milliseconds partialTimeout,
                                                  std::optional<Clock::time_point> limit) {
    std::optional<Clock::time_point> deadline;
    if (idleTimeout.count() > 0) deadline = Clock::now() + idleTimeout;
    // The overall limit comes first whenever it is earlier.
    auto capped = [&limit](std::optional<Clock::time_point> d) {
        if (!limit) return d;
        // With 60 s of idle time and a limit 10 s away, the wait ends after 10 s; with no other
        // deadline the limit stands alone.
        if (!d || *limit < *d) return limit;
        return d;
    };
    deadline = capped(deadline);
    bool begun = false;

    auto begin = [&] {
        // Only the first bytes switch from the idle to the partial deadline. Later ones do not
        // renew it, so a peer sending one byte at a time cannot stretch a frame.
        if (begun) return;
        begun = true;
        if (partialTimeout.count() > 0)
            deadline = Clock::now() + partialTimeout;
        else
            deadline.reset();
        deadline = capped(deadline);
    };
    // Reads exactly n bytes into dst; the first byte read starts the frame's
    // deadline. Small reads go through the stage, so that a frame that came
    // in one segment is read with one call; a wait is only polled for when
    // it has a deadline and nothing is there yet.
    auto readExact = [&](char* dst, std::size_t n) {
        while (n > 0) {
            // Staged bytes are used up before recv is called again, which keeps the stream in
            // order. What is left over belongs to the next frame and stays in the members for the
            // next call.
            if (stagePos_ < stageEnd_) {
                const std::size_t take = std::min(n, stageEnd_ - stagePos_);
                std::memcpy(dst, stage_.data() + stagePos_, take);
                stagePos_ += take;
                dst += take;
                n -= take;
                begin();
                continue;
            }
            // A read at least as large as the stage goes straight to its destination, saving a
            // copy, and never takes bytes past this frame.
            const bool direct = n >= kStageSize;
            char* to = direct ? dst : stage_.data();
            const std::size_t room = direct ? n : kStageSize;
            const ssize_t got = ::recv(fd_, to, room, deadline ? MSG_DONTWAIT : 0);
            if (got > 0) {
                if (direct) {
                    dst += got;
                    n -= static_cast<std::size_t>(got);
                    begin();
                } else {
                    // Nothing is delivered yet: the next round copies from the stage, and begin()
                    // runs there.
                    stagePos_ = 0;
                    stageEnd_ = static_cast<std::size_t>(got);
                }
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitReadable(fd_, deadline)) {
                    if (!begun) return false;
                    throw FrameError(FrameErrorKind::Truncated, "the rest of the frame did not arrive in time");
                }
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            const int err = got < 0 ? errno : 0;
            open_ = false;
            // A reset counts as a close by the peer: Closed between frames, Truncated inside one.
            if (got == 0 || err == ECONNRESET) {
                if (begun) throw FrameError(FrameErrorKind::Truncated, "the peer closed in the middle of a frame");
                throw FrameError(FrameErrorKind::Closed, "the peer closed the connection");
            }
            throw FrameError(FrameErrorKind::Io, SystemMessage("recv", err));
        }
        return true;
    };

    unsigned char header[kFrameHeaderSize];
    if (!readExact(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    const std::size_t size = DecodeFrameLength(header, settings_);

    // Grow the buffer as bytes arrive, so a length prefix alone reserves nothing large.
    std::string payload;
    constexpr std::size_t kChunk = 1u << 20;
    while (payload.size() < size) {
        const std::size_t used = payload.size();
        // A length of 2.5 MiB is read in steps of 1, 1 and 0.5 MiB.
        const std::size_t step = std::min(kChunk, size - used);
        payload.resize(used + step);
        // The result needs no check: the header has already begun the frame, so this either fills
        // the step or throws.
        readExact(payload.data() + used, step);
    }
    return DecodePayload(std::move(payload), settings_);
}

void FrameChannel::WriteBody(std::string_view body) { WriteRaw(EncodeFrame(body, settings_)); }

void FrameChannel::WriteBody(std::span<const std::string_view> pieces) { WriteRaw(EncodeFrame(pieces, settings_)); }

void FrameChannel::WriteBody(std::string_view head, const DeflatedView& piece, std::string_view tail) {
    WriteRaw(EncodeFrame(head, piece, tail, settings_));
}

// Sends all the bytes or throws. send may accept only part of them, so the loop continues from
// where it stopped; no deadline applies.
void FrameChannel::WriteRaw(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error here instead of a SIGPIPE, which by
        // default ends the process.
        const ssize_t sent = ::send(fd_, p, left, MSG_NOSIGNAL);
        if (sent >= 0) {
            p += sent;
            left -= static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR) continue;
        const int err = errno;
        open_ = false;
        throw FrameError(FrameErrorKind::Io, SystemMessage("send", err));
    }
}

void FrameChannel::EnableKeepAlive(std::chrono::milliseconds idle, std::chrono::milliseconds interval, int probes) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // The socket options count whole seconds and refuse 0: 25000 ms becomes 25, and 100 ms becomes
    // 1.
    const int idleSec = static_cast<int>(std::max<long long>(1, idle.count() / 1000));
    const int intervalSec = static_cast<int>(std::max<long long>(1, interval.count() / 1000));
    const int count = std::max(1, probes);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idleSec, sizeof idleSec);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSec, sizeof intervalSec);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// Wakes a thread blocked in recv or poll on this socket. The descriptor is closed only by the
// destructor, so its number cannot be reused while another thread still works with it.
void FrameChannel::Shutdown() {
    open_ = false;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool FrameChannel::IsOpen() const { return open_; }

// The numeric address without the port; empty when the peer is unknown or the socket is neither
// IPv4 nor IPv6, such as a local pair.
std::string FrameChannel::PeerAddress() const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
        return text;
    }
    if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        // An IPv4 client reaching an IPv6 socket shows up as a mapped address. Its last 4 of 16
        // bytes are the IPv4 address, so the same client gets the same text on either kind of
        // socket.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            in_addr v4;
            std::memcpy(&v4, in6->sin6_addr.s6_addr + 12, sizeof v4);
            if (!::inet_ntop(AF_INET, &v4, text, sizeof text)) return {};
            return text;
        }
        if (!::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) return {};
        return text;
    }
    return {};
}

}  // namespace dms::transport
