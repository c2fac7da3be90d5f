// Database connections opened at once, in the order they were asked for.
//
// An engine that serialises its attachments inside (the embedded Firebird
// engine does) serves a crowd of simultaneous opens slower than a few at a
// time, and in no particular order. The gate lets `limit` opens run at once
// and queues the rest in arrival order, with no time-out of its own: a
// session that asked first is served first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace dms::db {

class OpenGate {
public:
    // limit 0: no limit (every open goes straight through).
    explicit OpenGate(int limit = 0) : limit_(limit < 0 ? 0 : limit) {}
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    // The process's gate for the sessions' connections.
    static OpenGate& Sessions();

    // Applies to the opens that ask from now on.
    void SetLimit(int limit);
    int Limit() const;
    // Opens running and opens waiting, for the monitor and the tests.
    int Running() const;
    std::size_t Waiting() const;

    // Holds one place while it lives: waits for its turn on construction.
    class Pass {
    public:
        explicit Pass(OpenGate& gate) : gate_(gate) { gate_.Enter(); }
        ~Pass() { gate_.Leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        OpenGate& gate_;
    };

private:
    struct Waiter {
        std::condition_variable cv;
        bool admitted = false;
    };
    void Enter();
    void Leave();
    // With the mutex held.
    bool HasRoom() const { return limit_ == 0 || running_ < limit_; }
    void AdmitWaiters();

    mutable std::mutex mutex_;
    int limit_;
    int running_ = 0;
    std::deque<Waiter*> queue_;
};

}  // namespace dms::db
