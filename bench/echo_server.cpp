#include "echo_server.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dms/transport/channel.h"

namespace dms::bench {

EchoServer::EchoServer(dms::transport::FilterSettings filters) : filters_(std::move(filters)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listenFd_ < 0) throw std::runtime_error("echo: socket failed");
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("echo: bind/listen failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

EchoServer::~EchoServer() {
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listenFd_);
    // Each connection thread ends when its client closes.
    std::lock_guard lock(mutex_);
    for (auto& t : connections_) t.join();
}

void EchoServer::Accept() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back(&EchoServer::Serve, fd, filters_);
    }
}

void EchoServer::Serve(int fd, dms::transport::FilterSettings filters) {
    dms::transport::FrameChannel channel(fd, std::move(filters));
    try {
        for (;;) {
            auto body = channel.ReadBody(std::chrono::milliseconds::zero(), std::chrono::seconds(30));
            if (body) channel.WriteBody(*body);
        }
    } catch (const std::exception&) {
        // The client closed.
    }
}

}  // namespace dms::bench
