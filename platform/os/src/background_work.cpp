/*
 * Runs pieces of work on detached threads and counts those not yet finished. The count, shared
 * under one mutex, lets a caller wait for it to reach zero.
 */
#include "dms/os/background_work.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace dms::os {

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t count = 0;
};

// Never destroyed: a piece may still end while the process exits.
Running& State() {
    static auto* state = new Running();
    return *state;
}

}  // namespace

void RunInBackground(std::function<void()> work) {
    Running& s = State();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        // Counted before the thread starts, so a wait that begins right after this call already
        // sees the piece.
        ++s.count;
    }
    try {
        std::thread([&s, work = std::move(work)] {
            try {
                work();
            } catch (...) {
            }
            std::lock_guard<std::mutex> g(s.mutex);
            --s.count;
            s.done.notify_all();
        }).detach();
    } catch (...) {
        // The thread could not be started: its count is taken back, or later waits would last
        // their full limit.
        std::lock_guard<std::mutex> g(s.mutex);
        --s.count;
        s.done.notify_all();
        throw;
    }
}

std::size_t WaitForBackgroundWork(std::chrono::milliseconds limit) {
    Running& s = State();
    std::unique_lock<std::mutex> g(s.mutex);
    s.done.wait_for(g, limit, [&] { return s.count == 0; });
    return s.count;
}

}  // namespace dms::os
