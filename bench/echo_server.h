// A raw loopback echo of frames: the baseline the server's round trip is
// compared with. One thread per connection reads a frame with the same
// FrameChannel (same filters) and writes its body back unchanged.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dms/transport/frame.h"

namespace dms::bench {

class EchoServer {
public:
    explicit EchoServer(dms::transport::FilterSettings filters);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    int Port() const { return port_; }

private:
    void Accept();
    static void Serve(int fd, dms::transport::FilterSettings filters);

    dms::transport::FilterSettings filters_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

}  // namespace dms::bench
