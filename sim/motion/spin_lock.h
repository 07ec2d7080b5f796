// A lock over state that every process of the board shares, in the board's storage.
#pragma once

#include <atomic>
#include <cstdint>
#include <sched.h>

namespace sim {

/// A lock over state in memory that every process of the board shares. Its holders never wait inside it.
class SpinLock {
public:
    explicit SpinLock(std::atomic<uint32_t>& word) : word_{word}
    {
        while (word_.exchange(1, std::memory_order_acquire) != 0)
            sched_yield();
    }
    ~SpinLock() { word_.store(0, std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;

private:
    std::atomic<uint32_t>& word_;
};

} // namespace sim
