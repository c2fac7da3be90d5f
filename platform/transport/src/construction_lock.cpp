/*
 * Hands out one process-wide lock owned by a numbered token instead of a thread. Acquire waits in
 * bounded steps, then takes over from a holder that has not released; as every grant has a new
 * number, the former holder's late Release changes nothing. The token also stays in a thread-local
 * slot, from which ReleaseCurrent gives the lock back on the same thread.
 */
#include "dms/transport/construction_lock.h"

namespace dms::transport {

namespace {
thread_local std::uint64_t tlsPending = 0;
}

ConstructionLock& ConstructionLock::Instance() {
    static ConstructionLock lock;
    return lock;
}

void ConstructionLock::Configure(int tries, std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> g(mutex_);
    tries_ = tries < 1 ? 1 : tries;
    pause_ = pause;
}

std::uint64_t ConstructionLock::Acquire() {
    std::unique_lock<std::mutex> g(mutex_);
    for (int attempt = 1;; ++attempt) {
        if (holder_ == 0) break;
        if (attempt >= tries_) {
            // The holder never gave it back: take it over.
            ++takeOvers_;
            break;
        }
        // With tries_ at 3 there are two waits, then the take-over.
        released_.wait_for(g, pause_, [this] { return holder_ == 0; });
    }
    holder_ = ++next_;
    tlsPending = holder_;
    return holder_;
}

void ConstructionLock::Release(std::uint64_t token) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (token == 0 || holder_ != token) return;
        holder_ = 0;
    }
    released_.notify_one();
}

void ConstructionLock::ReleaseCurrent() {
    std::uint64_t token = tlsPending;
    // Cleared first, so a repeated call passes 0, which Release ignores.
    tlsPending = 0;
    Release(token);
}

bool ConstructionLock::Held() const {
    std::lock_guard<std::mutex> g(mutex_);
    return holder_ != 0;
}

std::uint64_t ConstructionLock::TakeOvers() const {
    std::lock_guard<std::mutex> g(mutex_);
    return takeOvers_;
}

}  // namespace dms::transport
