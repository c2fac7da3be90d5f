// The process's event loop: one thread that runs timers and tasks posted to
// it: the process's main thread, with its message loop and timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace dms::os {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    EventLoop();
    ~EventLoop();  // stops and joins
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // The process-wide loop (started on first use).
    static EventLoop& Main();

    // Runs task on the loop's thread as soon as it is free.
    void Post(std::function<void()> task);
    // Runs task on the loop's thread and waits for it (runs it at once when
    // called on the loop's thread).
    void Invoke(const std::function<void()>& task);
    // Calls fn every interval on the loop's thread; answers the timer's id.
    std::uint64_t AddTimer(std::chrono::milliseconds interval, std::function<void()> fn);
    // Stops a timer; when its call is running on another thread, waits for it
    // to end. Safe to call from the timer's own call.
    void CancelTimer(std::uint64_t id);
    bool OnLoopThread() const;
    void Stop();

private:
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<void()> fn;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::function<void()>> tasks_;
    std::map<std::uint64_t, Timer> timers_;
    std::uint64_t nextTimer_ = 1;
    std::uint64_t running_ = 0;  // id of the timer whose call runs now
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace dms::os
