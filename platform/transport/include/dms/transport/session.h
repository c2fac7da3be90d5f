// One client session: its id, its connection properties and name/value data,
// and its own instance of each server module it uses. The thread that serves
// the session is bound to it while it runs a request.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "dms/transport/case_insensitive.h"
#include "dms/transport/session_state.h"

namespace dms::transport {

class FrameChannel;
class ServerModule;
struct ServerClassInfo;

class Session {
public:
    Session(int id, FrameChannel* channel);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Id() const { return id_; }

    // The session's name/value data (connection properties, "id_session").
    std::string GetData(const std::string& name) const;
    void SetData(const std::string& name, const std::string& value);

    // The session's instance of a server class, created on first use under
    // the process-wide construction lock.
    ServerModule& Module(const ServerClassInfo& info);
    // The instance if the session has created it.
    ServerModule* FindModule(const std::string& moduleClass) const;

    // Ends the session: later requests are refused and its connection closes.
    void Close();
    bool Closed() const { return closed_; }

    // Sends a callback message during the running call and waits for the
    // client's answer; throws CallbackError when no call is running or the
    // client cannot answer. The transport installs the sender around a call.
    using CallbackSender = std::function<nlohmann::json(const std::string&, const nlohmann::json&)>;
    nlohmann::json ExecuteCallback(const std::string& name, const nlohmann::json& value);
    void SetCallbackSender(CallbackSender sender);

    // Destroys the module instances (at the end of the session, on its thread).
    void ReleaseModules();

    // What the session owns besides its modules (parameters, database
    // connection, verified users, ...): ends with the session.
    SessionState& State() { return state_; }

    // Held by the session's thread while it serves a request.
    std::timed_mutex& RequestMutex() { return requestMutex_; }
    // Runs fn in the session's context when the session is not serving a
    // request (timers use this, so they never share the session's connection
    // with its own thread); false when the session was busy or closed.
    bool TryRunExclusive(const std::function<void()>& fn);
    // The same, waiting up to `wait` for a request that is finishing.
    bool TryRunExclusive(const std::function<void()>& fn, std::chrono::milliseconds wait);

private:
    int id_;
    FrameChannel* channel_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> data_;
    std::map<std::string, std::unique_ptr<ServerModule>, CaseInsensitiveLess> modules_;
    SessionState state_;
    std::atomic<bool> closed_{false};
    std::timed_mutex requestMutex_;
    CallbackSender sender_;
};

// The session bound to the calling thread (nullptr on other threads).
Session* CurrentSession();
// Its id, 0 when the thread has none.
int CurrentSessionId();

// Binds a session to the calling thread for a scope (the transport does this
// around every request; administration acting in another session's context
// does it too).
class SessionScope {
public:
    explicit SessionScope(Session* session);
    ~SessionScope();
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    Session* previous_;
};

}  // namespace dms::transport
