// The process-wide lock that serialises the construction of server modules.
// Acquire tries up to `tries` times, `pause` apart, and then takes the lock
// over from its holder. A release by a holder whose lock was taken over has no
// effect on the new holder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dms::transport {

class ConstructionLock {
public:
    static ConstructionLock& Instance();  // VarCriticalSection

    // Answers the holder's token (also after a take-over) and remembers it as
    // the calling thread's pending construction.
    std::uint64_t Acquire();
    // Gives the lock back when token still holds it.
    void Release(std::uint64_t token);
    // Gives back the calling thread's pending construction, if any (the first
    // step of every module's creation handler).
    void ReleaseCurrent();
    bool Held() const;
    // Count of take-overs since start (for logs and tests).
    std::uint64_t TakeOvers() const;

    void Configure(int tries, std::chrono::milliseconds pause);

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t holder_ = 0;  // 0: free
    std::uint64_t next_ = 0;
    std::uint64_t takeOvers_ = 0;
    int tries_ = 100;
    std::chrono::milliseconds pause_{100};
};

}  // namespace dms::transport
