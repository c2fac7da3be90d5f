/*
 * Keeps the state of one client session: named texts, modules created on first use, and a way to
 * run work on it exclusively. One mutex guards the texts and the module map; a second admits one
 * TryRunExclusive body at a time. While such a body runs, a thread-local pointer lets code on that
 * thread reach the session through CurrentSession.
 */
#include "dms/transport/session.h"

#include <nlohmann/json.hpp>

#include "dms/transport/callback.h"
#include "dms/transport/channel.h"
#include "dms/transport/construction_lock.h"
#include "dms/transport/module.h"
#include "dms/transport/server.h"

namespace dms::transport {

namespace {
thread_local Session* tlsSession = nullptr;
}

Session::Session(int id, FrameChannel* channel) : id_(id), channel_(channel) {}

Session::~Session() {
    // The modules first: they may still use the session's state.
    ReleaseModules();
    state_.Clear();
}

std::string Session::GetData(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = data_.find(name);
    // An absent name and a stored empty text give the same result.
    return it == data_.end() ? std::string() : it->second;
}

void Session::SetData(const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> g(mutex_);
    data_[name] = value;
}

ServerModule* Session::FindModule(const std::string& moduleClass) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = modules_.find(moduleClass);
    return it == modules_.end() ? nullptr : it->second.get();
}

ServerModule& Session::Module(const ServerClassInfo& info) {
    if (ServerModule* existing = FindModule(info.moduleClass)) return *existing;
    // Only the session's own thread creates its modules, so no other thread
    // can add this class between the look-up and the insert.
    std::unique_ptr<ServerModule> created;
    try {
        // Runs before the factory, and both run without mutex_: it is not recursive, so a
        // constructor calling GetData would otherwise deadlock.
        if (info.createInstance) info.createInstance(*this);
        created = info.factory();
    } catch (...) {
        // A construction that fails must not keep every later one waiting.
        ConstructionLock::Instance().ReleaseCurrent();
        throw;
    }
    ConstructionLock::Instance().ReleaseCurrent();
    ServerModule& ref = *created;
    std::lock_guard<std::mutex> g(mutex_);
    modules_.emplace(info.moduleClass, std::move(created));
    return ref;
}

void Session::Close() {
    closed_ = true;
    if (channel_) channel_->Shutdown();
}

void Session::SetCallbackSender(CallbackSender sender) { sender_ = std::move(sender); }

nlohmann::json Session::ExecuteCallback(const std::string& name, const nlohmann::json& value) {
    if (!sender_) throw CallbackError("Nenhuma chamada em andamento para o callback " + name + ".");
    return sender_(name, value);
}

void Session::ReleaseModules() {
    decltype(modules_) modules;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Only the swap needs the lock. The modules are destroyed after it is let go, so their
        // destructors can still call methods that take mutex_.
        modules.swap(modules_);
    }
    modules.clear();
}

bool Session::TryRunExclusive(const std::function<void()>& fn) {
    return TryRunExclusive(fn, std::chrono::milliseconds::zero());
}

bool Session::TryRunExclusive(const std::function<void()>& fn, std::chrono::milliseconds wait) {
    std::unique_lock<std::timed_mutex> busy(requestMutex_, std::defer_lock);
    const bool locked = wait.count() > 0 ? busy.try_lock_for(wait) : busy.try_lock();
    // closed_ is tested after the wait, so a session closed meanwhile does not run fn. False
    // therefore means busy or closed.
    if (!locked || closed_) return false;
    // Declared after the lock, so the previous session is restored before the mutex is released,
    // even when fn throws.
    SessionScope scope(this);
    fn();
    return true;
}

Session* CurrentSession() { return tlsSession; }
int CurrentSessionId() { return tlsSession ? tlsSession->Id() : 0; }

SessionScope::SessionScope(Session* session) : previous_(tlsSession) { tlsSession = session; }
SessionScope::~SessionScope() { tlsSession = previous_; }

}  // namespace dms::transport
