#include "dms/transport/server.h"

#include <random>

#include <asio.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/transport/callback.h"
#include "dms/transport/channel.h"
#include "dms/transport/module.h"
#include "dms/transport/session.h"
#include "kdt/strings.h"

namespace dms::transport {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
void ServerClassRegistry::Add(ServerClassInfo info) { classes_.push_back(std::move(info)); }

const ServerClassInfo* ServerClassRegistry::Find(const std::string& moduleClass) const {
    const std::string wanted = kdt::UpperCase(moduleClass);
    for (const auto& c : classes_) {
        if (kdt::UpperCase(c.moduleClass) == wanted) return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
Connection::Connection(std::uint64_t id, std::unique_ptr<FrameChannel> channel)
    : id_(id), channel_(std::move(channel)) {}
Connection::~Connection() = default;
std::string Connection::PeerAddress() const { return channel_->PeerAddress(); }
void Connection::Close() { channel_->Shutdown(); }

// ---------------------------------------------------------------------------
namespace {

// An error answer; the kinds are listed in docs/protocol.md.
struct RequestError {
    std::string kind;
    std::string message;
};

Json ErrorAnswer(const Json& id, const std::string& kind, const std::string& message) {
    return Json{{"id", id}, {"error", {{"message", message}, {"kind", kind}}}};
}

Json RequestId(const Json& body) {
    auto it = body.find("id");
    if (it == body.end() || !(it->is_number_integer() || it->is_number_unsigned())) return nullptr;
    return *it;
}

std::string RequiredString(const Json& body, const char* field) {
    auto it = body.find(field);
    if (it == body.end() || !it->is_string())
        throw RequestError{"protocol", fmt::format("Campo \"{}\" ausente ou inválido.", field)};
    return it->get<std::string>();
}

std::string PropertyText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

const char* FrameErrorText(FrameErrorKind kind) {
    switch (kind) {
        case FrameErrorKind::TooLarge: return "Quadro com tamanho inválido.";
        case FrameErrorKind::BadFlags: return "Quadro ilegível (filtro PC1 ou indicadores inválidos).";
        case FrameErrorKind::Decompress: return "Quadro ilegível (compressão inválida).";
        case FrameErrorKind::Truncated: return "Quadro incompleto.";
        default: return "Erro de comunicação.";
    }
}

class ConnectionServer {
public:
    ConnectionServer(const ServerClassRegistry& classes, ServerHooks& hooks, const ServerOptions& options,
                     Connection& connection, std::function<int()> newSessionId,
                     std::function<void(int)> bindSession)
        : classes_(classes),
          hooks_(hooks),
          options_(options),
          connection_(connection),
          channel_(connection.Channel()),
          newSessionId_(std::move(newSessionId)),
          bindSession_(std::move(bindSession)) {}

    void Run() {
        while (!done_) {
            std::string body;
            try {
                auto read = channel_.ReadBody(std::chrono::milliseconds(0), options_.partialFrameTimeout);
                if (!read) continue;
                body = std::move(*read);
            } catch (const FrameError& e) {
                OnFrameError(e);
                break;
            }
            HandleBody(body);
        }
        Finish();
    }

private:
    void OnFrameError(const FrameError& e) {
        if (e.kind() == FrameErrorKind::Closed) return;
        std::string message = fmt::format("{} {}", FrameErrorText(e.kind()), e.what());
        hooks_.Error(session_.get(), message);
        // The payload was read whole for these: the peer can still read an answer.
        if (e.kind() == FrameErrorKind::BadFlags || e.kind() == FrameErrorKind::Decompress ||
            e.kind() == FrameErrorKind::TooLarge) {
            Send(ErrorAnswer(nullptr, "frame", FrameErrorText(e.kind())));
        }
    }

    void Send(const Json& answer) { SendText(answer.dump(-1, ' ', false, Json::error_handler_t::replace)); }

    void HandleBody(const std::string& body) {
        Json request = Json::parse(body, nullptr, false);
        if (request.is_discarded() || !request.is_object()) {
            Fail(nullptr, {"protocol", "Mensagem inválida: o corpo não é um objeto JSON."});
            if (!session_) done_ = true;
            return;
        }
        Json id = RequestId(request);
        try {
            if (id.is_null()) throw RequestError{"protocol", "Campo \"id\" ausente ou inválido."};
            std::string op = RequiredString(request, "op");
            if (!session_) {
                if (op != "connect") throw RequestError{"protocol", "A primeira mensagem deve ser \"connect\"."};
                Connect(id, request);
                return;
            }
            if (session_->Closed()) {
                throw RequestError{"session", "Sessão encerrada."};
            }
            SessionScope scope(session_.get());
            std::lock_guard<std::mutex> busy(session_->RequestMutex());
            if (op == "call") {
                Call(id, request);
            } else if (op == "provider") {
                ProviderRequest(id, request);
            } else if (op == "disconnect") {
                Send(Json{{"id", id}, {"result", nullptr}});
                done_ = true;
            } else if (op == "connect") {
                throw RequestError{"protocol", "A sessão já está conectada."};
            } else {
                throw RequestError{"protocol", fmt::format("Operação desconhecida: {}.", op)};
            }
        } catch (const RequestError& e) {
            Fail(id, e);
            if (!session_ || e.kind == "session") done_ = true;
        }
    }

    void Fail(const Json& id, const RequestError& e) {
        if (e.kind != "abort") hooks_.Error(session_.get(), e.message);
        Send(ErrorAnswer(id, e.kind, e.message));
    }

    void Connect(const Json& id, const Json& request) {
        std::string user = RequiredString(request, "user");
        std::string password = RequiredString(request, "password");
        Json properties = request.value("properties", Json::object());
        if (!properties.is_object()) throw RequestError{"protocol", "Campo \"properties\" inválido."};

        if (!hooks_.Authenticate(user, password)) {
            const std::string message = "Authentication manager rejected user credentials.";
            hooks_.Error(nullptr, message);
            Send(ErrorAnswer(id, "auth", message));
            done_ = true;
            return;
        }
        session_ = std::make_unique<Session>(newSessionId_(), &channel_);
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            session_->SetData(it.key(), PropertyText(it.value()));
        }
        SessionScope scope(session_.get());
        hooks_.SessionCreated(*session_);
        try {
            hooks_.Connect(*session_, connection_);
        } catch (const std::exception& e) {
            hooks_.Error(session_.get(), e.what());
            Send(ErrorAnswer(id, "auth", e.what()));
            done_ = true;
            return;
        }
        session_->SetData("id_session", std::to_string(session_->Id()));
        bindSession_(session_->Id());
        Send(Json{{"id", id}, {"result", {{"id_session", session_->Id()}}}});
    }

    ServerModule& ModuleFor(const std::string& cls) {
        const ServerClassInfo* info = classes_.Find(cls);
        if (!info) throw RequestError{"class", fmt::format("Classe {} não encontrada.", cls)};
        if (!info->factory)
            throw RequestError{"unavailable", fmt::format("Classe {} não disponível neste servidor.", cls)};
        try {
            return session_->Module(*info);
        } catch (const std::exception& e) {
            throw RequestError{"exception", e.what()};
        }
    }

    void Call(const Json& id, const Json& request) {
        std::string cls = RequiredString(request, "class");
        std::string method = RequiredString(request, "method");
        Json params = request.value("params", Json::array());
        if (!params.is_array()) throw RequestError{"protocol", "Campo \"params\" deve ser uma lista."};
        hooks_.Trace(*session_, fmt::format("call {}.{}", cls, method));

        ServerModule& module = ModuleFor(cls);
        const MethodSpec* spec = module.Methods().Find(method);
        if (!spec) throw RequestError{"method", fmt::format("Método {} não encontrado na classe {}.", method, cls)};
        hooks_.Prepare(*session_, cls, spec->name);

        int seq = 0;
        session_->SetCallbackSender([&](const std::string& name, const Json& value) {
            return SendCallback(id, ++seq, name, value);
        });
        struct ClearSender {
            Session& s;
            ~ClearSender() { s.SetCallbackSender(nullptr); }
        } clear{*session_};

        MethodCall call{*session_, params, Json::array()};
        Json result;
        try {
            result = spec->invoke(module, call);
        } catch (const ParamsError& e) {
            throw RequestError{"params", e.what()};
        } catch (const Abort&) {
            throw RequestError{"abort", ""};
        } catch (const CallbackError& e) {
            // The client is gone or out of step: answer if it can still read, then close.
            hooks_.Error(session_.get(), e.what());
            Send(ErrorAnswer(id, "callback", e.what()));
            done_ = true;
            return;
        } catch (const std::exception& e) {
            throw RequestError{"exception", e.what()};
        }
        Send(Json{{"id", id}, {"result", result}, {"params", call.finalParams}});
    }

    Json SendCallback(const Json& id, int seq, const std::string& name, const Json& value) {
        try {
            channel_.WriteBody(
                Json{{"op", "callback"}, {"id", id}, {"callback", name}, {"seq", seq}, {"value", value}}.dump(
                    -1, ' ', false, Json::error_handler_t::replace));
            auto body = channel_.ReadBody(std::chrono::milliseconds(0), options_.partialFrameTimeout);
            if (!body) throw CallbackError("O cliente não respondeu ao callback.");
            Json answer = Json::parse(*body, nullptr, false);
            if (answer.is_discarded() || !answer.is_object() || answer.value("op", "") != "callback-answer" ||
                answer.value("id", Json()) != id || answer.value("seq", -1) != seq) {
                throw CallbackError("Resposta de callback inválida do cliente.");
            }
            return answer.value("value", Json());
        } catch (const FrameError& e) {
            throw CallbackError(fmt::format("Cliente desconectado durante o callback {}: {}", name, e.what()));
        }
    }

    void ProviderRequest(const Json& id, const Json& request) {
        std::string cls = RequiredString(request, "class");
        std::string provider = RequiredString(request, "provider");
        std::string action = RequiredString(request, "action");
        hooks_.Trace(*session_, fmt::format("provider {}.{} {}", cls, provider, action));
        ServerModule& module = ModuleFor(cls);
        Json result;
        try {
            result = module.Provider(provider, action, request);
        } catch (const ProviderError& e) {
            throw RequestError{"provider", e.what()};
        } catch (const ParamsError& e) {
            throw RequestError{"params", e.what()};
        } catch (const Abort&) {
            throw RequestError{"abort", ""};
        } catch (const std::exception& e) {
            throw RequestError{"exception", e.what()};
        }
        // A module may hand over its result already written as JSON text.
        if (result.is_object() && result.size() == 1 && result.contains("$raw") && result["$raw"].is_string()) {
            SendText("{\"id\":" + id.dump() + ",\"result\":" + result["$raw"].get_ref<const std::string&>() + "}");
            return;
        }
        Send(Json{{"id", id}, {"result", result}});
    }

    void SendText(const std::string& text) {
        try {
            channel_.WriteBody(text);
        } catch (const std::exception&) {
            done_ = true;
        }
    }

    void Finish() {
        if (!session_) return;
        SessionScope scope(session_.get());
        std::lock_guard<std::mutex> busy(session_->RequestMutex());
        try {
            hooks_.Disconnect(*session_);
        } catch (const std::exception& e) {
            hooks_.Error(session_.get(), e.what());
        }
        try {
            hooks_.EndSession(*session_);
            hooks_.SessionClosed(*session_);
        } catch (const std::exception& e) {
            hooks_.Error(session_.get(), e.what());
        }
        session_->ReleaseModules();
        bindSession_(-session_->Id());
        session_.reset();
    }

    const ServerClassRegistry& classes_;
    ServerHooks& hooks_;
    const ServerOptions& options_;
    Connection& connection_;
    FrameChannel& channel_;
    std::function<int()> newSessionId_;
    std::function<void(int)> bindSession_;
    std::unique_ptr<Session> session_;
    bool done_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
struct DSServerAcceptor {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
};

DSServer::DSServer(const ServerClassRegistry& classes, ServerHooks& hooks, ServerOptions options)
    : classes_(classes), hooks_(hooks), options_(std::move(options)) {
    std::random_device rd;
    nextSessionId_ = 100000 + rd() % 900000000u;
}

DSServer::~DSServer() { Stop(); }

void DSServer::SetPort(int port) { port_ = port; }
int DSServer::Port() const { return port_; }

int DSServer::NewSessionId() {
    std::lock_guard<std::mutex> g(mutex_);
    for (;;) {
        int id = static_cast<int>(nextSessionId_++ & 0x7fffffff);
        if (id > 0 && !liveSessions_.count(id)) return id;
    }
}

void DSServer::Start() {
    if (started_) return;
    acceptor_ = std::make_unique<DSServerAcceptor>();
    asio::error_code ec;
    auto address = asio::ip::make_address(options_.bindAddress, ec);
    if (ec) throw std::runtime_error("Endereço de escuta inválido: " + options_.bindAddress);
    asio::ip::tcp::endpoint endpoint(address, static_cast<unsigned short>(port_.load()));
    acceptor_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_->acceptor.bind(endpoint, ec);
    if (!ec) acceptor_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor_.reset();
        throw std::runtime_error(fmt::format("Não foi possível escutar na porta {}: {}", port_.load(), ec.message()));
    }
    port_ = acceptor_->acceptor.local_endpoint().port();
    stopping_ = false;
    started_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void DSServer::AcceptLoop() {
    std::function<void()> next;
    next = [this, &next] {
        acceptor_->acceptor.async_accept([this, &next](const asio::error_code& ec, asio::ip::tcp::socket socket) {
            if (ec) {
                if (ec == asio::error::operation_aborted || stopping_) return;
                next();
                return;
            }
            int fd = socket.release();
            auto channel = std::make_unique<FrameChannel>(fd, options_.filters);
            channel->EnableKeepAlive(options_.keepAliveTime, options_.keepAliveInterval);
            std::lock_guard<std::mutex> g(mutex_);
            for (auto& t : finished_) t.join();
            finished_.clear();
            std::uint64_t cid = nextConnectionId_++;
            auto connection = std::make_shared<Connection>(cid, std::move(channel));
            connections_[cid] = connection;
            threads_[cid] = std::thread([this, connection] { Serve(connection); });
            next();
        });
    };
    next();
    acceptor_->io.run();
}

void DSServer::Serve(std::shared_ptr<Connection> connection) {
    try {
        hooks_.TransportConnect(*connection);
    } catch (const std::exception& e) {
        hooks_.Error(nullptr, e.what());
    }
    ConnectionServer server(
        classes_, hooks_, options_, *connection, [this] { return NewSessionId(); },
        [this](int sessionId) {
            std::lock_guard<std::mutex> g(mutex_);
            if (sessionId > 0) {
                liveSessions_.insert(sessionId);
            } else {
                liveSessions_.erase(-sessionId);
            }
        });
    try {
        server.Run();
    } catch (const std::exception& e) {
        // Nothing escapes a connection thread.
        hooks_.Error(nullptr, e.what());
    }
    try {
        hooks_.TransportDisconnect(*connection);
    } catch (const std::exception& e) {
        hooks_.Error(nullptr, e.what());
    }
    connection->Close();
    std::lock_guard<std::mutex> g(mutex_);
    connections_.erase(connection->Id());
    auto it = threads_.find(connection->Id());
    if (it != threads_.end()) {
        finished_.push_back(std::move(it->second));
        threads_.erase(it);
    }
}

void DSServer::Stop() {
    if (!started_) return;
    stopping_ = true;
    if (acceptor_) {
        asio::post(acceptor_->io, [this] {
            asio::error_code ec;
            acceptor_->acceptor.close(ec);
        });
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    for (;;) {
        std::vector<std::thread> toJoin;
        {
            std::lock_guard<std::mutex> g(mutex_);
            for (auto& [id, c] : connections_) c->Close();
            for (auto& t : finished_) toJoin.push_back(std::move(t));
            finished_.clear();
            if (toJoin.empty() && threads_.empty()) break;
        }
        for (auto& t : toJoin) t.join();
        if (toJoin.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    acceptor_.reset();
    started_ = false;
}

}  // namespace dms::transport
