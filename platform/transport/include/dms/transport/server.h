// The TCP server that stands in for the remote-object server: one listening
// port, one thread per client connection, TCP keep-alive, the frame filters,
// the login, sessions, server classes and method dispatch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "dms/transport/frame.h"

namespace dms::transport {

class FrameChannel;
class ServerModule;
class Session;
struct DSServerAcceptor;
class LoginThrottle;

// A server class: the name clients call, the component that registers it, how
// to make a module, and the creation handler that runs before construction.
struct ServerClassInfo {
    std::string component;    // e.g. "DSServerClassDmConexao"
    std::string moduleClass;  // e.g. "TdmConexaoServer" (what clients name)
    std::function<std::unique_ptr<ServerModule>()> factory;  // empty: not part of this build
    std::function<void(Session&)> createInstance;            // runs before the factory
};

class ServerClassRegistry {
public:
    void Add(ServerClassInfo info);
    const ServerClassInfo* Find(const std::string& moduleClass) const;  // case-insensitive
    const std::vector<ServerClassInfo>& List() const { return classes_; }

private:
    std::vector<ServerClassInfo> classes_;
};

class ServerHooks;

// One accepted TCP connection.
class Connection {
public:
    Connection(std::uint64_t id, std::unique_ptr<FrameChannel> channel);
    ~Connection();
    std::uint64_t Id() const { return id_; }
    FrameChannel& Channel() { return *channel_; }
    // The peer's numeric address, read once when the connection was accepted
    // ("" for a local socket pair).
    const std::string& PeerAddress() const { return peer_; }
    void Close();  // from any thread

    // The session logged in on this connection while it lasts (its thread
    // binds it after the login and unbinds it before the session ends).
    void BindSession(Session* session);
    // Ends the bound session from another thread: the session is closed and
    // the hooks' SessionEnding cancels what it is running; its own thread
    // then rolls back and ends it. False when no session is bound.
    bool EndSession(ServerHooks& hooks);

    // Where the connection stands in its login: waiting for it (the server
    // may close it to admit another), having its login pair checked, or
    // logged in (never closed to admit another).
    enum class Stage { Waiting, LoggingIn, LoggedIn };
    Stage LoginStage() const { return stage_.load(); }

private:
    friend class DSServer;
    std::uint64_t id_;
    std::unique_ptr<FrameChannel> channel_;
    std::string peer_;
    std::mutex sessionMutex_;
    Session* session_ = nullptr;
    std::atomic<Stage> stage_{Stage::Waiting};
};

// Events of the server and its transport, the login check included. The
// server interface installs its handlers here; each runs on the thread of
// the connection it concerns.
class ServerHooks {
public:
    virtual ~ServerHooks() = default;
    // The login pair; false refuses the connection.
    virtual bool Authenticate(const std::string& user, const std::string& password) = 0;
    // Asked before the login pair is checked: a text refuses every login
    // while the server cannot take more (sent with kind "busy"); empty accepts.
    virtual std::string LoginRefusal() { return {}; }
    virtual void TransportConnect(Connection&) {}
    virtual void TransportDisconnect(Connection&) {}
    virtual void SessionCreated(Session&) {}
    virtual void SessionClosed(Session&) {}
    // After the login: may throw to refuse the connection with its message.
    virtual void Connect(Session&, Connection&) {}
    virtual void Disconnect(Session&) {}
    // A request failed (the message sent to the client); session may be null.
    virtual void Error(Session*, const std::string& message) {}
    // The same with the peer's address (the transport reports its errors
    // here: failed requests, refused logins and connections, unreadable
    // frames); peer is "" when unknown.
    virtual void PeerError(const std::string& peer, Session* session, const std::string& message) {
        (void)peer;
        Error(session, message);
    }
    // Another thread ends the session (a kick, the server stopping): cancel
    // what it is running. Called with the session closed and still alive.
    virtual void SessionEnding(Session&) {}
    // Before each server-method call.
    virtual void Prepare(Session&, const std::string& moduleClass, const std::string& method) {}
    // A line of trace for each request.
    virtual void Trace(Session&, const std::string& text) {}
    // The session's registry entries are to be forgotten (end of session).
    virtual void EndSession(Session&) {}
};

// Logins with a wrong pair slow down per address: after freeFailures
// failures in a row, each next attempt from that address waits firstDelay,
// doubling up to maxDelay, one attempt at a time; a right pair starts the
// count again, and an address quiet for forgetAfter is forgotten. A
// maxDelay of zero turns the slow-down off.
struct LoginThrottleOptions {
    int freeFailures = 5;
    std::chrono::milliseconds firstDelay{250};
    std::chrono::milliseconds maxDelay{10000};
    std::chrono::minutes forgetAfter{15};
};

struct ServerOptions {
    FilterSettings filters;  // filters.maxFrameSize: the largest frame after login
    std::string bindAddress = "0.0.0.0";
    std::chrono::milliseconds partialFrameTimeout{30000};
    std::chrono::milliseconds keepAliveTime{25000};
    std::chrono::milliseconds keepAliveInterval{100};
    // A connection must have logged in within this time (zero: no limit).
    std::chrono::milliseconds loginTimeout{10000};
    // The largest frame before login.
    std::size_t loginFrameSize = kMaxLoginFrameSize;
    // Connections served at once (zero: no cap). When the cap is reached,
    // the oldest connection still waiting for its login is closed to admit
    // the new one; only when every connection is logged in (or having its
    // login checked) is the new one refused at once.
    int maxConnections = 0;
    // While the connections waiting for their login exceed half the cap, one
    // address may hold at most this many of them: a new one from an address
    // at the limit closes that address's own oldest waiting connection
    // (zero: no limit per address; never more than half the cap).
    int maxWaitingPerAddress = 64;
    // Nesting of the JSON of a request.
    std::size_t maxJsonDepth = 256;
    LoginThrottleOptions loginThrottle;
};

class DSServer {
public:
    DSServer(const ServerClassRegistry& classes, ServerHooks& hooks, ServerOptions options);
    ~DSServer();
    DSServer(const DSServer&) = delete;
    DSServer& operator=(const DSServer&) = delete;

    void SetPort(int port);       // before Start; 0 picks a free port
    int Port() const;             // after Start: the bound port
    bool Started() const { return started_; }
    // Binds and starts accepting; throws std::runtime_error when the port
    // cannot be bound.
    void Start();
    // Stops accepting, ends every session (closed, its running statement
    // cancelled), closes every connection and waits for their threads.
    void Stop();
    // Serves an already connected stream on the calling thread, as an
    // accepted connection (an in-process peer over a socket pair); returns
    // when the connection has ended.
    void ServeConnected(std::unique_ptr<FrameChannel> channel);
    // Connections being served now.
    std::size_t ConnectionCount() const;
    // Connections being served that have not logged in yet.
    std::size_t WaitingCount() const;
    // Addresses whose wrong logins are being slowed down.
    std::size_t ThrottledAddresses() const;

private:
    friend class ConnectionWorker;
    void AcceptLoop();
    void Refuse(std::unique_ptr<FrameChannel> channel);
    // Admission of a new connection from peer (under mutex_): closes the
    // connection it displaces, if any; false when it must be refused.
    bool MakeRoomFor(const std::string& peer);
    void Evict(const std::shared_ptr<Connection>& victim);
    void AddConnection(const std::shared_ptr<Connection>& connection);  // under mutex_
    void ForgetWaiting(const Connection& connection);                     // under mutex_
    // The connection's login pair is about to be checked: false when it was
    // closed to admit another meanwhile.
    bool BeginLogin(Connection& connection);
    void LoggedIn(Connection& connection);
    void Serve(std::shared_ptr<Connection> connection);
    void Worker();
    int NewSessionId();

    const ServerClassRegistry& classes_;
    ServerHooks& hooks_;
    ServerOptions options_;
    std::atomic<int> port_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<DSServerAcceptor> acceptor_;
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Connection>> connections_;
    // Connections that have not logged in, oldest first, and their ids by
    // peer address.
    std::map<std::uint64_t, std::shared_ptr<Connection>> waiting_;
    std::map<std::string, std::set<std::uint64_t>> waitingByPeer_;
    // When a closed waiting connection of each address was last logged.
    std::map<std::string, std::chrono::steady_clock::time_point> evictionLogged_;
    // Connection threads are kept for the next connections: a thread that
    // has used the database client leaves some of the client library's
    // memory behind when it ends, so threads are reused rather than made
    // for each connection.
    std::condition_variable work_;
    std::deque<std::shared_ptr<Connection>> queue_;  // accepted, waiting for a thread
    int idleWorkers_ = 0;
    std::map<std::thread::id, std::thread> workers_;
    std::vector<std::thread> finished_;  // threads that ended, to be joined
    std::set<int> liveSessions_;  // ids in use, so that a new session never reuses one
    std::uint64_t nextConnectionId_ = 1;
    std::uint32_t nextSessionId_;
    std::unique_ptr<LoginThrottle> throttle_;
};

}  // namespace dms::transport
