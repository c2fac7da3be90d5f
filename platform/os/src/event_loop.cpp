/*
 * Runs posted tasks and repeating timers one at a time on a thread of its own. Tasks go first,
 * then the timer due earliest; with neither, the thread sleeps on wake_ until something is posted,
 * added or stopped. mutex_ guards the queue and the timers but is released around each function,
 * so a function may itself post tasks or change timers.
 */
#include "dms/os/event_loop.h"

#include <future>

namespace dms::os {

EventLoop::EventLoop() : thread_([this] { Run(); }) {}

EventLoop::~EventLoop() { Stop(); }

EventLoop& EventLoop::Main() {
    static EventLoop loop;
    return loop;
}

void EventLoop::Stop() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        // A thread cannot join itself, which is the case when a task or timer calls Stop.
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

bool EventLoop::OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void EventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void EventLoop::Invoke(const std::function<void()>& task) {
    // On the loop's own thread, waiting for the queue would block the very thread that empties it,
    // so the task runs at once.
    if (OnLoopThread()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    Post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // Blocks until the task has run, which keeps the captured references valid, and rethrows what
    // it threw.
    future.get();
}

std::uint64_t EventLoop::AddTimer(std::chrono::milliseconds interval, std::function<void()> fn) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> g(mutex_);
        id = nextTimer_++;
        timers_[id] = Timer{interval, Clock::now() + interval, std::move(fn)};
    }
    wake_.notify_all();
    return id;
}

void EventLoop::CancelTimer(std::uint64_t id) {
    std::unique_lock<std::mutex> g(mutex_);
    timers_.erase(id);
    // A timer function that cancels its own timer would otherwise wait here for itself to end.
    if (OnLoopThread()) return;
    idle_.wait(g, [&] { return running_ != id; });
}

void EventLoop::Run() {
    std::unique_lock<std::mutex> g(mutex_);
    while (!stopping_) {
        if (!tasks_.empty()) {
            // The whole batch is taken out; tasks posted while it runs wait for the next round,
            // still ahead of timers.
            auto tasks = std::move(tasks_);
            tasks_.clear();
            g.unlock();
            for (auto& t : tasks) {
                try {
                    t();
                } catch (...) {
                    // A task's failure never stops the loop.
                }
            }
            g.lock();
            continue;
        }
        auto next = Clock::time_point::max();
        std::uint64_t dueId = 0;
        for (auto& [id, t] : timers_) {
            if (t.due < next) {
                next = t.due;
                dueId = id;
            }
        }
        if (dueId != 0 && next <= Clock::now()) {
            Timer& t = timers_[dueId];
            // Counted from now, so missed turns are not made up: a 100 ms timer due at 200 but
            // reached at 350 is next due at 450.
            t.due = Clock::now() + t.interval;
            // A copy, because the function may cancel its timer and erase the entry while it runs.
            auto fn = t.fn;
            running_ = dueId;
            g.unlock();
            try {
                fn();
            } catch (...) {
            }
            g.lock();
            running_ = 0;
            idle_.notify_all();
            continue;
        }
        if (next == Clock::time_point::max()) {
            wake_.wait(g);
        } else {
            wake_.wait_until(g, next);
        }
    }
}

}  // namespace dms::os
