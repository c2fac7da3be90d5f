// A raw loopback echo of frames: the baseline the server's round trip is
// compared with, the fastest round trip of a frame this machine does. One
// thread per connection sends back whatever arrives, as it came, frames
// unread. An echo can also be given work to do before each reply (a
// statement on a connection of the thread's own): that work and the wire in
// one round trip, with no server around them, for reference.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cstddef>

namespace dms::bench {

// Reads exactly n bytes from a socket (false: the peer closed); writes all of them.
bool ReadExact(int fd, char* p, std::size_t n);
bool WriteAll(int fd, const char* p, std::size_t n);

class EchoServer {
public:
    // The work a connection's thread does before each reply, made once per
    // connection on that thread.
    using Work = std::function<void()>;
    using WorkFactory = std::function<Work()>;

    explicit EchoServer(WorkFactory work = {});
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int Port() const { return port_; }

private:
    void Accept();
    void Serve(int fd) const;

    WorkFactory work_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace dms::bench
