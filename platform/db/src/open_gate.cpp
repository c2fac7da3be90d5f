#include "dms/db/open_gate.h"

namespace dms::db {

OpenGate& OpenGate::Sessions() {
    static OpenGate gate(4);
    return gate;
}

void OpenGate::SetLimit(int limit) {
    std::lock_guard<std::mutex> g(mutex_);
    limit_ = limit < 0 ? 0 : limit;
    // A larger limit (or none) lets the first waiters in at once.
    AdmitWaiters();
}

int OpenGate::Limit() const {
    std::lock_guard<std::mutex> g(mutex_);
    return limit_;
}

int OpenGate::Running() const {
    std::lock_guard<std::mutex> g(mutex_);
    return running_;
}

std::size_t OpenGate::Waiting() const {
    std::lock_guard<std::mutex> g(mutex_);
    return queue_.size();
}

void OpenGate::Enter() {
    std::unique_lock<std::mutex> g(mutex_);
    if (queue_.empty() && HasRoom()) {
        ++running_;
        return;
    }
    Waiter w;
    queue_.push_back(&w);
    w.cv.wait(g, [&w] { return w.admitted; });
}

void OpenGate::Leave() {
    std::lock_guard<std::mutex> g(mutex_);
    --running_;
    AdmitWaiters();
}

void OpenGate::AdmitWaiters() {
    // Each one let in is counted as running here, so that no newcomer can
    // slip in before it wakes.
    while (!queue_.empty() && HasRoom()) {
        Waiter* w = queue_.front();
        queue_.pop_front();
        ++running_;
        w->admitted = true;
        w->cv.notify_one();
    }
}

}  // namespace dms::db
