#include "dms/transport/server.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <span>
#include <string_view>
#include <unordered_map>

#include <asio.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dms/transport/callback.h"
#include "dms/transport/channel.h"
#include "dms/transport/json_limits.h"
#include "dms/transport/module.h"
#include "dms/transport/session.h"
#include "kdt/strings.h"

namespace dms::transport {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
void ServerClassRegistry::Add(ServerClassInfo info) { classes_.push_back(std::move(info)); }

const ServerClassInfo* ServerClassRegistry::Find(const std::string& moduleClass) const {
    for (const auto& c : classes_) {
        if (kdt::SameText(c.moduleClass, moduleClass)) return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
Connection::Connection(std::uint64_t id, std::unique_ptr<FrameChannel> channel)
    : id_(id), channel_(std::move(channel)), peer_(channel_->PeerAddress()) {}
Connection::~Connection() = default;
void Connection::Close() { channel_->Shutdown(); }

void Connection::BindSession(Session* session) {
    std::lock_guard<std::mutex> g(sessionMutex_);
    session_ = session;
}

bool Connection::EndSession(ServerHooks& hooks) {
    // Under the lock the session cannot end: its thread unbinds it first.
    std::lock_guard<std::mutex> g(sessionMutex_);
    if (!session_) return false;
    session_->Close();
    try {
        hooks.SessionEnding(*session_);
    } catch (...) {
        // The session is closed; its thread ends it when its statement does.
    }
    return true;
}

// ---------------------------------------------------------------------------
// Wrong logins per address. Attempts of a slowed-down address are spaced by
// its delay, so opening many connections at once does not speed it up.
class LoginThrottle {
public:
    explicit LoginThrottle(LoginThrottleOptions options) : options_(options) {}

    // When the attempt may be checked: at once for an address in good
    // standing; for a slowed-down one, its delay after the attempt came in
    // and after the address's last slot, however late the attempt came;
    // nullopt when the address already has a queue of attempts longer than
    // the largest delay (the attempt is refused unchecked).
    std::optional<Clock::time_point> Admit(const std::string& address) {
        const auto now = Clock::now();
        if (!Enabled(address)) return now;
        std::lock_guard<std::mutex> g(mutex_);
        auto it = entries_.find(address);
        if (it == entries_.end() || it->second.failures < options_.freeFailures) return now;
        Entry& e = it->second;
        const auto delay = Delay(e.failures);
        const auto slot = std::max(now, e.lastSlot) + delay;
        if (slot - now > options_.maxDelay) return std::nullopt;
        e.lastSlot = slot;
        return slot;
    }

    void Failed(const std::string& address) {
        if (!Enabled(address)) return;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> g(mutex_);
        Prune(now);
        Entry& e = entries_[address];
        ++e.failures;
        e.lastFailure = now;
        e.lastSlot = std::max(e.lastSlot, now);  // the next attempt is spaced from this one
    }

    void Succeeded(const std::string& address) {
        std::lock_guard<std::mutex> g(mutex_);
        entries_.erase(address);
    }

    std::size_t Size() const {
        std::lock_guard<std::mutex> g(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure{};
        Clock::time_point lastSlot{};
    };
    static constexpr std::size_t kMaxAddresses = 16384;

    bool Enabled(const std::string& address) const { return options_.maxDelay.count() > 0 && !address.empty(); }

    std::chrono::milliseconds Delay(int failures) const {
        const int steps = std::min(failures - options_.freeFailures, 20);
        auto delay = options_.firstDelay;
        for (int i = 0; i < steps && delay < options_.maxDelay; ++i) delay *= 2;
        return std::min(delay, options_.maxDelay);
    }

    // Forgets quiet addresses; when the table is still full, the quietest.
    void Prune(Clock::time_point now) {
        if (entries_.size() < 1024 && ++sincePrune_ < 256) return;
        sincePrune_ = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (now - it->second.lastFailure > options_.forgetAfter && it->second.lastSlot < now) {
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        while (entries_.size() >= kMaxAddresses) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastFailure < b.second.lastFailure;
            });
            entries_.erase(oldest);
        }
    }

    LoginThrottleOptions options_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    int sincePrune_ = 0;
};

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

std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Appends j as Dump writes it; the values a call answers most (null, whole
// numbers, booleans, an empty list) without a serializer.
void AppendDump(std::string& out, const Json& j) {
    switch (j.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += j.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_unsigned:
            out += std::to_string(j.get<std::uint64_t>());
            return;
        case Json::value_t::number_integer:
            out += std::to_string(j.get<std::int64_t>());
            return;
        case Json::value_t::array:
            if (j.empty()) {
                out += "[]";
                return;
            }
            break;
        default:
            break;
    }
    out += Dump(j);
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

// The text of a value {"$raw": text} (JSON already written); nullptr for any other value.
const std::string* RawText(const Json& value) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    auto it = value.find("$raw");
    return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The parts of a value DeflatedResult made; nullopt for any other value.
struct DeflatedParts {
    const std::string* head;
    DeflatedView piece;
    const std::string* tail;
};
std::optional<DeflatedParts> Deflated(const Json& value) {
    if (!value.is_object() || value.size() != 5) return std::nullopt;
    auto data = value.find("$deflated");
    auto adler = value.find("$adler");
    auto length = value.find("$length");
    auto head = value.find("$head");
    auto tail = value.find("$tail");
    if (data == value.end() || !data->is_binary() || adler == value.end() || !adler->is_number_unsigned() ||
        length == value.end() || !length->is_number_unsigned() || head == value.end() || !head->is_string() ||
        tail == value.end() || !tail->is_string())
        return std::nullopt;
    const auto& bytes = data->get_binary();
    return DeflatedParts{&head->get_ref<const std::string&>(),
                         DeflatedView{std::span<const std::uint8_t>(bytes.data(), bytes.size()),
                                      adler->get<std::uint32_t>(), length->get<std::size_t>()},
                         &tail->get_ref<const std::string&>()};
}

std::string PropertyText(const Json& v) { return v.is_string() ? v.get<std::string>() : Dump(v); }

const char* FrameErrorText(FrameErrorKind kind) {
    switch (kind) {
        case FrameErrorKind::TooLarge: return "Quadro com tamanho inválido.";
        case FrameErrorKind::BadFlags: return "Quadro ilegível (filtro PC1 ou indicadores inválidos).";
        case FrameErrorKind::Decompress: return "Quadro ilegível (compressão inválida).";
        case FrameErrorKind::Truncated: return "Quadro incompleto.";
        default: return "Erro de comunicação.";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Serves one connection on its own thread: the login, then the session's
// requests one at a time, then the end of the session.
class ConnectionWorker {
public:
    ConnectionWorker(DSServer& server, Connection& connection)
        : server_(server),
          hooks_(server.hooks_),
          options_(server.options_),
          connection_(connection),
          channel_(connection.Channel()) {}

    void Run() {
        channel_.SetMaxFrameSize(options_.loginFrameSize);
        if (options_.loginTimeout.count() > 0) loginDeadline_ = Clock::now() + options_.loginTimeout;
        try {
            Loop();
        } catch (const std::exception& e) {
            // Nothing escapes a connection thread: whatever broke is this peer's error.
            Report(e.what());
        } catch (...) {
            Report("Erro inesperado ao servir a conexão.");
        }
        Finish();
    }

private:
    void Loop() {
        while (!done_) {
            std::string body;
            try {
                const auto limit = session_ ? std::nullopt : loginDeadline_;
                auto read = channel_.ReadBody(std::chrono::milliseconds(0), options_.partialFrameTimeout, limit);
                if (!read) {
                    if (!session_) {
                        OnLoginTimeout();
                        break;
                    }
                    continue;
                }
                body = std::move(*read);
            } catch (const FrameError& e) {
                OnFrameError(e);
                break;
            }
            HandleBody(body);
            // Ended from another thread while it ran (a kick, the server stopping).
            if (session_ && session_->Closed()) done_ = true;
        }
    }

    void Report(const std::string& message) {
        try {
            // The hooks run in the context of the session the error belongs to.
            SessionScope scope(session_ ? session_.get() : CurrentSession());
            hooks_.PeerError(connection_.PeerAddress(), session_.get(), message);
        } catch (...) {
        }
    }

    void OnLoginTimeout() {
        const std::string message = "Tempo esgotado aguardando o login.";
        Report(message);
        Send(ErrorAnswer(nullptr, "timeout", message), nullptr);
    }

    void OnFrameError(const FrameError& e) {
        if (e.Kind() == FrameErrorKind::Closed) return;
        Report(fmt::format("{} {}", FrameErrorText(e.Kind()), e.what()));
        // The payload was read whole for these: the peer can still read an answer.
        if (e.Kind() == FrameErrorKind::BadFlags || e.Kind() == FrameErrorKind::Decompress ||
            e.Kind() == FrameErrorKind::TooLarge) {
            Send(ErrorAnswer(nullptr, "frame", FrameErrorText(e.Kind())), nullptr);
        }
    }

    void Send(const Json& answer, const Json& id) {
        const std::string text = Dump(answer);
        const std::string_view piece = text;
        SendText({&piece, 1}, id);
    }

    // Sends an answer given in pieces (a module's text is not copied into
    // the answer); one above the frame limit is replaced by an error answer
    // of kind "size" and the session goes on.
    void SendText(std::span<const std::string_view> pieces, const Json& id) {
        std::size_t size = 0;
        for (auto piece : pieces) size += piece.size();
        SendWith([&] { channel_.WriteBody(pieces); }, size, id);
    }

    // Writes an answer; one above the frame limit becomes an error answer
    // that says so (size: the answer's length), a broken connection ends the session.
    template <class Write>
    void SendWith(Write&& write, std::size_t size, const Json& id) {
        try {
            write();
        } catch (const FrameError& e) {
            if (e.Kind() != FrameErrorKind::TooLarge) {
                done_ = true;
                return;
            }
            const std::string message = fmt::format(
                "A resposta tem {} bytes, acima do limite de {} bytes por mensagem: o pacote de dados é grande "
                "demais, peça menos registros.",
                size, channel_.Settings().maxFrameSize);
            Report(message);
            try {
                channel_.WriteBody(Dump(ErrorAnswer(id, "size", message)));
            } catch (const std::exception&) {
                done_ = true;
            }
        } catch (const std::exception&) {
            done_ = true;
        }
    }

    void HandleBody(const std::string& body) {
        // A session's calls, its most frequent requests, are read straight
        // into their members; anything else (and any call the quick reading
        // does not take) is read whole below.
        CallRequestFields call;
        if (session_ && ReadCallRequest(body, options_.maxJsonDepth, call)) {
            Serve(call.id, [&] { InSession([&] { Call(call.id, call.cls, call.method, call.params); }); });
            return;
        }
        JsonReadError why = JsonReadError::None;
        Json request = ParseJson(body, options_.maxJsonDepth, &why);
        if (request.is_discarded() || !request.is_object()) {
            const std::string message =
                why == JsonReadError::TooDeep
                    ? fmt::format("Mensagem inválida: o JSON passa de {} níveis de aninhamento.", options_.maxJsonDepth)
                    : std::string("Mensagem inválida: o corpo não é um objeto JSON.");
            Fail(nullptr, {"protocol", message});
            if (!session_) done_ = true;
            return;
        }
        const Json id = RequestId(request);
        Serve(id, [&] {
            if (id.is_null()) throw RequestError{"protocol", "Campo \"id\" ausente ou inválido."};
            std::string op = RequiredString(request, "op");
            if (!session_) {
                if (op != "connect") throw RequestError{"protocol", "A primeira mensagem deve ser \"connect\"."};
                Connect(id, request);
                return;
            }
            InSession([&] {
                if (op == "call") {
                    const std::string cls = RequiredString(request, "class");
                    const std::string method = RequiredString(request, "method");
                    static const Json kNoParams = Json::array();
                    const auto found = request.find("params");
                    const Json& params = found == request.end() ? kNoParams : *found;
                    if (!params.is_array()) throw RequestError{"protocol", "Campo \"params\" deve ser uma lista."};
                    Call(id, cls, method, params);
                } else if (op == "provider") {
                    ProviderRequest(id, request);
                } else if (op == "disconnect") {
                    Send(Json{{"id", id}, {"result", nullptr}}, id);
                    done_ = true;
                } else if (op == "connect") {
                    throw RequestError{"protocol", "A sessão já está conectada."};
                } else {
                    throw RequestError{"protocol", fmt::format("Operação desconhecida: {}.", op)};
                }
            });
        });
    }

    // Runs a request's handling; its errors become the error answer.
    template <class Handle>
    void Serve(const Json& id, Handle&& handle) {
        try {
            handle();
        } catch (const RequestError& e) {
            Fail(id, e);
            if (!session_ || e.kind == "session") done_ = true;
        } catch (const std::exception& e) {
            // A request the dispatch could not read (a field of an unexpected kind).
            Fail(id, {"protocol", fmt::format("Mensagem inválida: {}", e.what())});
            if (!session_) done_ = true;
        }
    }

    // A request of the logged-in session, on its thread and under its request lock.
    template <class Handle>
    void InSession(Handle&& handle) {
        if (session_->Closed()) throw RequestError{"session", "Sessão encerrada."};
        SessionScope scope(session_.get());
        std::lock_guard<std::timed_mutex> busy(session_->RequestMutex());
        handle();
    }

    void Fail(const Json& id, const RequestError& e) {
        if (e.kind != "abort") Report(e.message);
        Send(ErrorAnswer(id, e.kind, e.message), id);
    }

    // Waits for the slow-down slot of a login; false when the connection was
    // closed meanwhile (the server stopping).
    bool WaitForSlot(Clock::time_point slot) {
        while (Clock::now() < slot) {
            if (!channel_.IsOpen()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(slot - Clock::now());
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
        }
        return channel_.IsOpen();
    }

    void Connect(const Json& id, const Json& request) {
        std::string user = RequiredString(request, "user");
        std::string password = RequiredString(request, "password");
        Json properties = request.value("properties", Json::object());
        if (!properties.is_object()) throw RequestError{"protocol", "Campo \"properties\" inválido."};

        // An address that keeps failing waits before its pair is even looked at.
        const std::string& peer = connection_.PeerAddress();
        LoginThrottle& throttle = *server_.throttle_;
        const auto slot = throttle.Admit(peer);
        if (!slot) {
            const std::string message =
                "Muitas tentativas de login com senha errada deste endereço: aguarde antes de tentar de novo.";
            Report(message);
            Send(ErrorAnswer(id, "auth", message), id);
            done_ = true;
            return;
        }
        if (!WaitForSlot(*slot) || !server_.BeginLogin(connection_)) {
            done_ = true;
            return;
        }

        const std::string refusal = hooks_.LoginRefusal();
        if (!refusal.empty()) {
            Send(ErrorAnswer(id, "busy", refusal), id);
            done_ = true;
            return;
        }
        if (!hooks_.Authenticate(user, password)) {
            throttle.Failed(peer);
            const std::string message = "Authentication manager rejected user credentials.";
            Report(message);
            Send(ErrorAnswer(id, "auth", message), id);
            done_ = true;
            return;
        }
        throttle.Succeeded(peer);

        session_ = std::make_unique<Session>(server_.NewSessionId(), &channel_);
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            session_->SetData(it.key(), PropertyText(it.value()));
        }
        SessionScope scope(session_.get());
        hooks_.SessionCreated(*session_);
        try {
            hooks_.Connect(*session_, connection_);
        } catch (const std::exception& e) {
            Report(e.what());
            Send(ErrorAnswer(id, "auth", e.what()), id);
            done_ = true;
            return;
        }
        session_->SetData("id_session", std::to_string(session_->Id()));
        BindSessionId(session_->Id());
        // Logged in: frames up to the configured size, and the session can be
        // ended from other threads.
        channel_.SetMaxFrameSize(options_.filters.maxFrameSize);
        connection_.BindSession(session_.get());
        server_.LoggedIn(connection_);
        Send(Json{{"id", id}, {"result", {{"id_session", session_->Id()}}}}, id);
    }

    void BindSessionId(int sessionId) {
        std::lock_guard<std::mutex> g(server_.mutex_);
        if (sessionId > 0) {
            server_.liveSessions_.insert(sessionId);
        } else {
            server_.liveSessions_.erase(-sessionId);
        }
    }

    ServerModule& ModuleFor(const std::string& cls) {
        const ServerClassInfo* info = server_.classes_.Find(cls);
        if (!info) throw RequestError{"class", fmt::format("Classe {} não encontrada.", cls)};
        if (!info->factory)
            throw RequestError{"unavailable", fmt::format("Classe {} não disponível neste servidor.", cls)};
        try {
            return session_->Module(*info);
        } catch (const std::exception& e) {
            throw RequestError{"exception", e.what()};
        }
    }

    // params: the request's own list, read in place.
    void Call(const Json& id, const std::string& cls, const std::string& method, const Json& params) {
        std::string trace;
        trace.reserve(6 + cls.size() + method.size());
        trace.append("call ").append(cls).append(".").append(method);
        hooks_.Trace(*session_, trace);

        ServerModule& module = ModuleFor(cls);
        const MethodSpec* spec = module.Methods().Find(method);
        if (!spec) throw RequestError{"method", fmt::format("Método {} não encontrado na classe {}.", method, cls)};
        hooks_.Prepare(*session_, cls, spec->name);

        // What the callback sender needs, behind one pointer (a sender that
        // fits in the function object is made without an allocation).
        struct Callbacks {
            ConnectionWorker& worker;
            const Json& id;
            int seq = 0;
        } callbacks{*this, id};
        session_->SetCallbackSender([c = &callbacks](const std::string& name, const Json& value) {
            return c->worker.SendCallback(c->id, ++c->seq, name, value);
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
            Report(e.what());
            Send(ErrorAnswer(id, "callback", e.what()), id);
            done_ = true;
            return;
        } catch (const std::exception& e) {
            throw RequestError{"exception", e.what()};
        }
        // The answer is written as text in its members' order, without
        // building it as a value first.
        std::string answer = "{\"id\":";
        AppendDump(answer, id);
        answer += ",\"result\":";
        AppendDump(answer, result);
        answer += ",\"params\":";
        AppendDump(answer, call.finalParams);
        answer += '}';
        const std::string_view pieces[] = {answer};
        SendText(pieces, id);
    }

    Json SendCallback(const Json& id, int seq, const std::string& name, const Json& value) {
        try {
            // A value {"$raw": text} is sent as that JSON text (members kept in their order).
            if (const std::string* raw = RawText(value)) {
                const std::string head = "{\"op\":\"callback\",\"id\":" + Dump(id) + ",\"callback\":" + Dump(name) +
                                         ",\"seq\":" + std::to_string(seq) + ",\"value\":";
                const std::string_view pieces[] = {head, *raw, "}"};
                channel_.WriteBody(pieces);
            } else
                channel_.WriteBody(Dump(
                    Json{{"op", "callback"}, {"id", id}, {"callback", name}, {"seq", seq}, {"value", value}}));
        } catch (const FrameError& e) {
            if (e.Kind() == FrameErrorKind::TooLarge)
                throw CallbackError(fmt::format("Mensagem do callback {} grande demais para ser enviada.", name));
            throw CallbackError(fmt::format("Cliente desconectado durante o callback {}: {}", name, e.what()));
        }
        std::optional<std::string> body;
        try {
            body = channel_.ReadBody(std::chrono::milliseconds(0), options_.partialFrameTimeout);
        } catch (const FrameError& e) {
            throw CallbackError(fmt::format("Cliente desconectado durante o callback {}: {}", name, e.what()));
        }
        if (!body) throw CallbackError("O cliente não respondeu ao callback.");
        const Json answer = ParseJson(*body, options_.maxJsonDepth);
        auto field = [&answer](const char* key) -> const Json* {
            if (!answer.is_object()) return nullptr;
            auto it = answer.find(key);
            return it == answer.end() ? nullptr : &*it;
        };
        const Json* op = field("op");
        const Json* answerId = field("id");
        const Json* answerSeq = field("seq");
        if (!op || !op->is_string() || op->get_ref<const std::string&>() != "callback-answer" || !answerId ||
            *answerId != id || !answerSeq || !answerSeq->is_number_integer() || answerSeq->get<long long>() != seq) {
            throw CallbackError("Resposta de callback inválida do cliente.");
        }
        const Json* v = field("value");
        return v ? *v : Json();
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
        // A module may hand over its result already written as JSON text,
        // or as text compressed in part beforehand.
        auto answerHead = [&id] { return "{\"id\":" + id.dump() + ",\"result\":"; };
        if (const std::string* raw = RawText(result)) {
            const std::string head = answerHead();
            const std::string_view pieces[] = {head, *raw, "}"};
            SendText(pieces, id);
            return;
        }
        if (const auto parts = Deflated(result)) {
            const std::string head = answerHead() + *parts->head;
            const std::string tail = *parts->tail + "}";
            SendWith([&] { channel_.WriteBody(head, parts->piece, tail); },
                     head.size() + parts->piece.length + tail.size(), id);
            return;
        }
        Send(Json{{"id", id}, {"result", result}}, id);
    }

    // The end of the session, on its own thread: its database work rolled
    // back and closed by the hooks, its modules destroyed.
    void Finish() {
        // First: from now on no other thread reaches the session through the connection.
        connection_.BindSession(nullptr);
        if (!session_) return;
        SessionScope scope(session_.get());
        std::lock_guard<std::timed_mutex> busy(session_->RequestMutex());
        try {
            hooks_.Disconnect(*session_);
        } catch (const std::exception& e) {
            Report(e.what());
        } catch (...) {
        }
        try {
            hooks_.EndSession(*session_);
            hooks_.SessionClosed(*session_);
        } catch (const std::exception& e) {
            Report(e.what());
        } catch (...) {
        }
        session_->ReleaseModules();
        BindSessionId(-session_->Id());
        session_.reset();
    }

    DSServer& server_;
    ServerHooks& hooks_;
    const ServerOptions& options_;
    Connection& connection_;
    FrameChannel& channel_;
    std::unique_ptr<Session> session_;
    std::optional<Clock::time_point> loginDeadline_;
    bool done_ = false;
};

// ---------------------------------------------------------------------------
struct DSServerAcceptor {
    std::atomic<int> lingering{0};  // first: the io context's handlers count it down as they go
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor{io};
};

DSServer::DSServer(const ServerClassRegistry& classes, ServerHooks& hooks, ServerOptions options)
    : classes_(classes),
      hooks_(hooks),
      options_(std::move(options)),
      throttle_(std::make_unique<LoginThrottle>(options_.loginThrottle)) {
    std::random_device rd;
    nextSessionId_ = 100000 + rd() % 900000000u;
}

DSServer::~DSServer() { Stop(); }

void DSServer::SetPort(int port) { port_ = port; }
int DSServer::Port() const { return port_; }

std::size_t DSServer::ConnectionCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return connections_.size();
}

std::size_t DSServer::ThrottledAddresses() const { return throttle_->Size(); }

int DSServer::NewSessionId() {
    std::lock_guard<std::mutex> g(mutex_);
    for (;;) {
        int id = static_cast<int>(nextSessionId_++ & 0x7fffffff);
        if (id > 0 && !liveSessions_.count(id)) return id;
    }
}

namespace {

// Every large request allocates and frees blocks of megabytes (the data
// packet's text, the frame, the inflated body). The C library would map
// fresh pages for each such block and unmap them when it is freed, and the
// page faults of that cost more than building the packet. Blocks up to
// 32 MiB (the library's ceiling) come from the heap instead, and up to
// 256 MiB free at the top of a heap is kept for the next request: the
// process holds on to its peak, which the connection cap and the frame
// limit bound.
void KeepLargeBlocksInTheHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    });
}

}  // namespace

void DSServer::Start() {
    if (started_) return;
    KeepLargeBlocksInTheHeap();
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
                if (ec == asio::error::no_descriptors) {
                    // Out of descriptors: give the ones in use a moment to end.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                next();
                return;
            }
            const int fd = socket.release();
            auto channel = std::make_unique<FrameChannel>(fd, options_.filters);
            const std::string peer = channel->PeerAddress();
            bool admitted = false;
            {
                std::lock_guard<std::mutex> g(mutex_);
                for (auto& t : finished_) t.join();
                finished_.clear();
                admitted = MakeRoomFor(peer);
            }
            if (!admitted) {
                Refuse(std::move(channel));
                next();
                return;
            }
            channel->EnableKeepAlive(options_.keepAliveTime, options_.keepAliveInterval);
            {
                std::lock_guard<std::mutex> g(mutex_);
                std::uint64_t cid = nextConnectionId_++;
                auto connection = std::make_shared<Connection>(cid, std::move(channel));
                AddConnection(connection);
                queue_.push_back(connection);
                // A waiting thread takes it; one more thread when none is left.
                if (queue_.size() > static_cast<std::size_t>(idleWorkers_)) {
                    try {
                        std::thread worker([this] { Worker(); });
                        const auto id = worker.get_id();
                        workers_.emplace(id, std::move(worker));
                    } catch (const std::exception& e) {
                        // No thread to be had: this connection is dropped, the server goes on.
                        queue_.pop_back();
                        connections_.erase(cid);
                        ForgetWaiting(*connection);
                        connection->Close();
                        try {
                            hooks_.PeerError(connection->PeerAddress(), nullptr, e.what());
                        } catch (...) {
                        }
                    }
                }
                work_.notify_one();
            }
            next();
        });
    };
    next();
    acceptor_->io.run();
}

void DSServer::AddConnection(const std::shared_ptr<Connection>& connection) {
    connections_[connection->Id()] = connection;
    waiting_[connection->Id()] = connection;
    waitingByPeer_[connection->PeerAddress()].insert(connection->Id());
}

void DSServer::ForgetWaiting(const Connection& connection) {
    if (!waiting_.erase(connection.Id())) return;
    auto it = waitingByPeer_.find(connection.PeerAddress());
    if (it == waitingByPeer_.end()) return;
    it->second.erase(connection.Id());
    if (it->second.empty()) waitingByPeer_.erase(it);
}

bool DSServer::MakeRoomFor(const std::string& peer) {
    const int cap = options_.maxConnections;
    if (cap <= 0) return true;
    // The oldest connection of ids that is still only waiting for its login
    // (one having its pair checked is about to log in: it stays).
    auto oldestWaiting = [this](auto first, auto last) -> std::shared_ptr<Connection> {
        for (; first != last; ++first) {
            auto it = waiting_.find(*first);
            if (it != waiting_.end() && it->second->LoginStage() == Connection::Stage::Waiting) return it->second;
        }
        return nullptr;
    };
    // An address's share is never more than half the cap: one address alone
    // then never closes another's connections.
    const int perPeer = std::min(options_.maxWaitingPerAddress, std::max(1, cap / 2));
    if (perPeer > 0 && waiting_.size() > static_cast<std::size_t>(cap) / 2) {
        auto own = waitingByPeer_.find(peer);
        if (own != waitingByPeer_.end() && own->second.size() >= static_cast<std::size_t>(perPeer)) {
            // The address already holds its share: its own oldest makes room.
            auto victim = oldestWaiting(own->second.begin(), own->second.end());
            if (!victim) return false;
            Evict(victim);
            return true;
        }
    }
    if (connections_.size() < static_cast<std::size_t>(cap)) return true;
    std::shared_ptr<Connection> victim;
    for (auto& [id, c] : waiting_) {
        if (c->LoginStage() == Connection::Stage::Waiting) {
            victim = c;
            break;
        }
    }
    if (!victim) return false;
    Evict(victim);
    return true;
}

// Closes a connection that has not logged in, to admit a newer one; its own
// thread sees the connection end and finishes it.
void DSServer::Evict(const std::shared_ptr<Connection>& victim) {
    connections_.erase(victim->Id());
    ForgetWaiting(*victim);
    victim->Close();
    const std::string& peer = victim->PeerAddress();
    // One line a second per address at most, whatever the flood.
    const auto now = Clock::now();
    auto [it, fresh] = evictionLogged_.try_emplace(peer, now);
    if (!fresh) {
        if (now - it->second < std::chrono::seconds(1)) return;
        it->second = now;
    }
    if (evictionLogged_.size() > 4096) {
        for (auto e = evictionLogged_.begin(); e != evictionLogged_.end();) {
            e = now - e->second >= std::chrono::seconds(1) ? evictionLogged_.erase(e) : std::next(e);
        }
    }
    try {
        hooks_.PeerError(peer, nullptr,
                         fmt::format("Conexão sem login encerrada para admitir outra (limite de {} conexões "
                                     "simultâneas).",
                                     options_.maxConnections));
    } catch (...) {
    }
}

bool DSServer::BeginLogin(Connection& connection) {
    std::lock_guard<std::mutex> g(mutex_);
    if (!waiting_.count(connection.Id())) return false;  // closed to admit another
    connection.stage_ = Connection::Stage::LoggingIn;
    return true;
}

void DSServer::LoggedIn(Connection& connection) {
    std::lock_guard<std::mutex> g(mutex_);
    connection.stage_ = Connection::Stage::LoggedIn;
    ForgetWaiting(connection);
}

std::size_t DSServer::WaitingCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return waiting_.size();
}

// A connection beyond the cap: told so at once and closed, without a thread.
// Its bytes are read and dropped for a moment first, so that the answer is
// not lost to a reset when the peer has already sent its login.
void DSServer::Refuse(std::unique_ptr<FrameChannel> channel) {
    FrameChannel& probe = *channel;
    const int fd = probe.Fd();
    const std::string peer = probe.PeerAddress();
    const std::string message = fmt::format(
        "O servidor atingiu o limite de {} conexões simultâneas: tente novamente em instantes.", options_.maxConnections);
    try {
        hooks_.PeerError(peer, nullptr, message);
    } catch (...) {
    }
    std::string frame;
    try {
        frame = EncodeFrame(Dump(ErrorAnswer(nullptr, "busy", message)), options_.filters);
    } catch (const std::exception&) {
    }
    // The socket's send buffer is empty: a short frame never waits.
    if (!frame.empty()) (void)::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);

    constexpr int kMaxLingering = 64;
    const int taken = probe.Fd();
    if (acceptor_->lingering.load() >= kMaxLingering) return;  // probe closes it now
    // Hand the descriptor to asio: read until the peer closes, for two seconds at most.
    struct Lingering : std::enable_shared_from_this<Lingering> {
        Lingering(asio::io_context& io, int fd, std::atomic<int>& count)
            : socket(io), timer(io), count(count) {
            asio::error_code ec;
            socket.assign(asio::ip::tcp::v6(), fd, ec);  // the family only matters for new sockets
            ++count;
        }
        ~Lingering() { --count; }
        void Start() {
            auto self = shared_from_this();
            timer.expires_after(std::chrono::seconds(2));
            timer.async_wait([self](const asio::error_code&) {
                asio::error_code ignored;
                self->socket.close(ignored);
            });
            Read();
        }
        void Read() {
            auto self = shared_from_this();
            socket.async_read_some(asio::buffer(buffer), [self](const asio::error_code& ec, std::size_t) {
                if (ec) {
                    self->timer.cancel();
                    asio::error_code ignored;
                    self->socket.close(ignored);
                    return;
                }
                self->Read();
            });
        }
        asio::ip::tcp::socket socket;
        asio::steady_timer timer;
        std::array<char, 512> buffer{};
        std::atomic<int>& count;
    };
    const int dup = ::dup(taken);  // the probe closes its own copy
    if (dup < 0) return;
    std::make_shared<Lingering>(acceptor_->io, dup, acceptor_->lingering)->Start();
}

void DSServer::ServeConnected(std::unique_ptr<FrameChannel> channel) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard<std::mutex> g(mutex_);
        connection = std::make_shared<Connection>(nextConnectionId_++, std::move(channel));
        AddConnection(connection);
    }
    Serve(connection);
}

void DSServer::Serve(std::shared_ptr<Connection> connection) {
    try {
        hooks_.TransportConnect(*connection);
    } catch (const std::exception& e) {
        hooks_.PeerError(connection->PeerAddress(), nullptr, e.what());
    }
    ConnectionWorker(*this, *connection).Run();
    try {
        hooks_.TransportDisconnect(*connection);
    } catch (const std::exception& e) {
        hooks_.PeerError(connection->PeerAddress(), nullptr, e.what());
    } catch (...) {
    }
    connection->Close();
    std::lock_guard<std::mutex> g(mutex_);
    connections_.erase(connection->Id());
    ForgetWaiting(*connection);
}

// A connection thread: serves accepted connections one after the other, and
// ends when the server stops or when enough other threads are waiting.
void DSServer::Worker() {
    constexpr int kMaxIdleWorkers = 64;
    std::unique_lock<std::mutex> g(mutex_);
    for (;;) {
        ++idleWorkers_;
        work_.wait(g, [this] { return stopping_ || !queue_.empty(); });
        --idleWorkers_;
        if (queue_.empty()) break;  // stopping
        std::shared_ptr<Connection> connection = std::move(queue_.front());
        queue_.pop_front();
        g.unlock();
        try {
            Serve(std::move(connection));
        } catch (...) {
            // Nothing escapes a connection thread; Serve reports what it can.
        }
        g.lock();
        if (queue_.empty() && (stopping_ || idleWorkers_ >= kMaxIdleWorkers)) break;
    }
    // Joined by the accept loop or by Stop.
    auto self = workers_.find(std::this_thread::get_id());
    if (self != workers_.end()) {
        finished_.push_back(std::move(self->second));
        workers_.erase(self);
    }
}

void DSServer::Stop() {
    if (!started_) return;
    stopping_ = true;
    if (acceptor_) acceptor_->io.stop();
    if (acceptThread_.joinable()) acceptThread_.join();
    // No connection arrives any more: end every session, then close every connection.
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& [id, c] : connections_) open.push_back(c);
    }
    for (auto& c : open) {
        c->EndSession(hooks_);
        c->Close();
    }
    open.clear();
    {
        std::lock_guard<std::mutex> g(mutex_);
        work_.notify_all();  // waiting threads end
    }
    for (;;) {
        std::vector<std::thread> toJoin;
        {
            std::lock_guard<std::mutex> g(mutex_);
            for (auto& [id, c] : connections_) c->Close();
            for (auto& t : finished_) toJoin.push_back(std::move(t));
            finished_.clear();
            if (toJoin.empty() && workers_.empty()) break;
        }
        for (auto& t : toJoin) t.join();
        if (toJoin.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    acceptor_.reset();
    queue_.clear();
    waiting_.clear();
    waitingByPeer_.clear();
    started_ = false;
}

}  // namespace dms::transport
