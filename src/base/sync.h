// Locks, semaphores and threads within one process.
#pragma once

#include <osa.h>

#include <mutex>

namespace kel {

/// Needs no creation and is never deleted, so it is safe before a module's init and after its de-init.
using Mutex = std::mutex;
static_assert(std::is_trivially_destructible_v<Mutex>);

/// Holds anything with lock() and unlock() to the end of the scope.
template <class Lockable>
class [[nodiscard]] Lock {
public:
    explicit Lock(Lockable& lockable) : lockable_{lockable} { lockable_.lock(); }
    ~Lock() { lockable_.unlock(); }
    Lock(const Lock&) = delete;

private:
    Lockable& lockable_;
};

/// Runs an action at the end of the scope, unless it is cancelled: the undoing of a step that a later one may fail.
template <class Action>
class [[nodiscard]] AtExit {
public:
    explicit AtExit(Action action) : action_{action} {}
    ~AtExit()
    {
        if (armed_)
            action_();
    }
    AtExit(const AtExit&) = delete;

    void cancel() { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

class Semaphore {
public:
    constexpr Semaphore() = default;
    ~Semaphore() { destroy(); }
    Semaphore(const Semaphore&) = delete;

    [[nodiscard]] bool create(uint32_t count)
    {
        destroy();
        return OSA_semCreate(count, &handle_) == 0;
    }
    void destroy()
    {
        if (handle_)
            OSA_semDelete(handle_);
        handle_ = nullptr;
    }

    explicit operator bool() const { return handle_ != nullptr; }
    /// False on a time-out, given in milliseconds.
    bool wait(int timeout = OSA_TIMEOUT_FOREVER) { return OSA_semPend(handle_, timeout) == 0; }
    void post() { OSA_semPost(handle_); }

private:
    OSA_SemHandle handle_ = nullptr;
};

inline OSA_ThrAttrs atLowestPriority(const char* name, int policy = OSA_SCHED_OTHER)
{
    return {name, policy, OSA_thrGetMinPri(policy)};
}

inline OSA_ThrAttrs atMiddlePriority(const char* name, int policy = OSA_SCHED_OTHER)
{
    const int lowest = OSA_thrGetMinPri(policy);
    return {name, policy, lowest + (OSA_thrGetMaxPri(policy) - lowest) / 2};
}

inline OSA_ThrAttrs belowHighestPriority(const char* name, int steps, int policy = OSA_SCHED_FIFO)
{
    return {name, policy, OSA_thrGetMaxPri(policy) - steps};
}

} // namespace kel
