// A small HTTP/1.1 server for the monitor page: one thread, one request per
// connection, bounded request sizes. The handler runs on the server's thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dms::ui {

struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // the target without its query
    std::string query;   // after '?', without it
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // The first header of that name (any case); empty when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers

    static HttpResponse Text(int status, std::string body);
    static HttpResponse Json(std::string body, int status = 200);
    static HttpResponse Html(std::string body);
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // Bounds of one request.
    static constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

    explicit HttpServer(Handler handler);
    ~HttpServer();  // stops
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds address:port (port 0: any free one) and starts serving; throws
    // std::runtime_error when the address cannot be bound.
    void Start(const std::string& address, int port);
    // The bound port (0 before Start).
    int Port() const;
    // Stops accepting, drops open connections and joins the thread. Never
    // call it from the handler.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The reason phrase of the status codes the server answers.
const char* StatusText(int status);

}  // namespace dms::ui
