/*
 * Serves HTTP/1 requests from one background thread. Start binds the acceptor, queues the first
 * accept and only then launches the thread; each accepted socket becomes a Connection that reads
 * one request, passes it to the handler, writes one answer and closes. Connections, timers and the
 * handler all run on that single thread, so they share state without locks, while the mutex orders
 * Start against Stop and the port is atomic for outside readers. A connection stays alive through
 * the shared pointers held by its pending callbacks. Stop ends the loop, joins the thread and then
 * closes the acceptor.
 */
#include "dms/ui/http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

namespace dms::ui {

namespace {

using asio::ip::tcp;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char gives for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Strips spaces and tabs only. For "  12 " b is 2 and e is 3, so substr(2, 2) gives "12"; a text
// of blanks alone gives an empty string.
std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A connection has this long to send its request and take the answer.
constexpr std::chrono::seconds kDeadline{15};

}  // namespace

// Relies on Parse having stored the names in lower case. A repeated header yields its first value,
// and an absent one looks the same as an empty one, which is why HasHeader exists.
std::string HttpRequest::Header(const std::string& name) const {
    const std::string key = Lower(name);
    for (const auto& [k, v] : headers) {
        if (k == key) return v;
    }
    return {};
}

bool HttpRequest::HasHeader(const std::string& name) const {
    const std::string key = Lower(name);
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == key; });
}

HttpResponse HttpResponse::Text(int status, std::string body) {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::Json(std::string body, int status) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = std::move(body);
    return r;
}

HttpResponse HttpResponse::Html(std::string body) {
    HttpResponse r;
    r.contentType = "text/html; charset=utf-8";
    r.body = std::move(body);
    return r;
}

// A status outside this list still goes out with its own number; only the phrase becomes
// "Unknown".
const char* StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

struct HttpServer::Impl {
    explicit Impl(Handler h) : handler(std::move(h)) {}

    // Nothing holds a list of connections: each pending callback owns a shared pointer, so the
    // object is freed when its last callback is done. It must therefore be created with
    // make_shared before Begin runs.
    class Connection : public std::enable_shared_from_this<Connection> {
    public:
        Connection(Impl& owner, tcp::socket socket)
            : owner_(owner), socket_(std::move(socket)), deadline_(socket_.get_executor()),
              buffer_(kMaxHeaderBytes) {}

        void Begin() {
            // The timer is set once and not extended, so it limits header, body, handler and
            // answer together, not each read.
            deadline_.expires_after(kDeadline);
            deadline_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                // Close cancels the timer, which calls this back with an error; the test keeps
                // that from closing a second time.
                if (!ec) self->Close();
            });
            asio::async_read_until(socket_, buffer_, "\r\n\r\n",
                                   [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                       self->OnHeader(ec, n);
                                   });
        }

    private:
        void OnHeader(const asio::error_code& ec, std::size_t headerBytes) {
            // not_found means that the buffer reached kMaxHeaderBytes without a blank line in it.
            if (ec == asio::error::not_found) return Answer(HttpResponse::Text(431, "Cabeçalho grande demais."));
            if (ec) return Close();
            std::string head(asio::buffers_begin(buffer_.data()),
                             asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(headerBytes));
            // The read may have gone past the blank line; dropping just the header leaves the
            // start of the body in the buffer.
            buffer_.consume(headerBytes);
            if (!Parse(head)) return Answer(HttpResponse::Text(400, "Requisição inválida."));
            // The body is measured by Content-Length alone, so a body framed in any other way is
            // refused before it is read.
            if (request_.HasHeader("transfer-encoding")) return Answer(HttpResponse::Text(411, "Tamanho exigido."));
            std::size_t length = 0;
            if (request_.HasHeader("content-length")) {
                const std::string v = Trimmed(request_.Header("content-length"));
                // Nine digits give at most 999999999, which fits an unsigned long, so stoul below
                // cannot throw; signs and inner blanks are refused too.
                if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
                    return Answer(HttpResponse::Text(400, "Requisição inválida."));
                length = std::stoul(v);
            }
            if (length > kMaxBodyBytes) return Answer(HttpResponse::Text(413, "Corpo grande demais."));
            // What came with the header belongs to the body.
            const std::size_t have = std::min(length, buffer_.size());
            request_.body.assign(asio::buffers_begin(buffer_.data()),
                                 asio::buffers_begin(buffer_.data()) + static_cast<std::ptrdiff_t>(have));
            // One request is served per connection, so bytes beyond the declared length are
            // dropped.
            buffer_.consume(buffer_.size());
            if (have == length) return Dispatch();
            // The string gets its final size before the read, because the read writes straight
            // into it. With length 1000 and 300 bytes at hand, 700 more go in at offset 300.
            request_.body.resize(length);
            asio::async_read(socket_, asio::buffer(request_.body.data() + have, length - have),
                             [self = shared_from_this()](const asio::error_code& e, std::size_t) {
                                 if (e) return self->Close();
                                 self->Dispatch();
                             });
        }

        bool Parse(const std::string& head) {
            std::size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            const auto sp1 = first.find(' ');
            const auto sp2 = first.rfind(' ');
            // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, giving path "/a" and query
            // "x=1". Equal positions mean a single space, so a part is missing.
            if (sp1 == std::string::npos || sp2 == sp1) return false;
            request_.method = first.substr(0, sp1);
            const std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
            if (first.compare(sp2 + 1, 7, "HTTP/1.") != 0 || target.empty() || target[0] != '/') return false;
            const auto q = target.find('?');
            request_.path = target.substr(0, q);
            if (q != std::string::npos) request_.query = target.substr(q + 1);
            std::size_t at = lineEnd + 2;
            while (at < head.size()) {
                const std::size_t end = head.find("\r\n", at);
                if (end == std::string::npos || end == at) break;
                const std::string line = head.substr(at, end - at);
                at = end + 2;
                const auto colon = line.find(':');
                if (colon == std::string::npos || colon == 0) return false;
                request_.headers.emplace_back(Lower(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
            }
            return true;
        }

        // The handler blocks the only server thread, so a slow one delays all connections.
        // Exceptions become a 500 here because one leaving io.run would end the process.
        void Dispatch() {
            HttpResponse response;
            try {
                response = owner_.handler(request_);
            } catch (const std::exception& e) {
                response = HttpResponse::Text(500, e.what());
            } catch (...) {
                response = HttpResponse::Text(500, "Erro interno.");
            }
            Answer(std::move(response));
        }

        // out_ is a member because the write goes on after this returns. A HEAD answer states the
        // body's length without sending the body.
        void Answer(HttpResponse response) {
            out_ = "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
            out_ += "Content-Type: " + response.contentType + "\r\n";
            out_ += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
            out_ += "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
            for (const auto& [k, v] : response.headers) out_ += k + ": " + v + "\r\n";
            out_ += "\r\n";
            if (request_.method != "HEAD") out_ += response.body;
            asio::async_write(socket_, asio::buffer(out_),
                              [self = shared_from_this()](const asio::error_code&, std::size_t) { self->Close(); });
        }

        // May run more than once, for instance when the deadline closes the socket and the pending
        // read then fails; the socket calls take an error code so that a repeat does not throw.
        void Close() {
            asio::error_code ignored;
            deadline_.cancel();
            socket_.shutdown(tcp::socket::shutdown_both, ignored);
            socket_.close(ignored);
        }

        Impl& owner_;
        tcp::socket socket_;
        asio::steady_timer deadline_;
        asio::streambuf buffer_;
        HttpRequest request_;
        std::string out_;
    };

    // Queues itself again after each connection, and also after a failed accept, so that one bad
    // client does not end the listening.
    void Accept() {
        acceptor.async_accept([this](const asio::error_code& ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
            if (!ec) std::make_shared<Connection>(*this, std::move(socket))->Begin();
            Accept();
        });
    }

    Handler handler;
    // Declared before the acceptor, which is built on it and must be destroyed first.
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::mutex mutex;
    std::atomic<int> port{0};
};

HttpServer::HttpServer(Handler handler) : impl_(std::make_unique<Impl>(std::move(handler))) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start(const std::string& address, int port) {
    std::lock_guard<std::mutex> g(impl_->mutex);
    if (impl_->thread.joinable()) throw std::runtime_error("O servidor HTTP já está ativo.");
    try {
        const tcp::endpoint endpoint(asio::ip::make_address(address), static_cast<unsigned short>(port));
        impl_->acceptor.open(endpoint.protocol());
        impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
        impl_->acceptor.bind(endpoint);
        impl_->acceptor.listen();
        // Read back from the socket because port 0 lets the system choose; Port() then tells the
        // real number.
        impl_->port = impl_->acceptor.local_endpoint().port();
    } catch (const std::exception& e) {
        asio::error_code ignored;
        // Closing after a failure lets a later Start open the acceptor again.
        impl_->acceptor.close(ignored);
        throw std::runtime_error("Não foi possível escutar em " + address + ":" + std::to_string(port) + ": " +
                                 e.what());
    }
    // Must come before the thread starts: io.run returns at once when no work is pending.
    impl_->Accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

int HttpServer::Port() const { return impl_->port.load(); }

// Must be called from outside the handler, since the server thread cannot join itself. Does
// nothing when the server is not running.
void HttpServer::Stop() {
    std::lock_guard<std::mutex> g(impl_->mutex);
    if (!impl_->thread.joinable()) return;
    asio::post(impl_->io, [impl = impl_.get()] {
        asio::error_code ignored;
        impl->acceptor.close(ignored);
    });
    impl_->io.stop();
    impl_->thread.join();
    asio::error_code ignored;
    // The stopped loop may have skipped the posted close; after the join no other thread uses the
    // acceptor, so it is closed here directly.
    impl_->acceptor.close(ignored);
}

}  // namespace dms::ui
