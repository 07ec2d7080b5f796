/*
 * Provides a counting semaphore and a ring buffer that blocks on two of them. A producer takes a
 * unit of room_, stores its item and posts filled_; a consumer does the reverse. Waiting happens
 * before mutex_ is taken, so a blocked thread never keeps the other side out.
 */
#pragma once

#include <osa.h>

#include <mutex>
#include <semaphore.h>
#include <vector>

struct OSA_Semaphore {
    explicit OSA_Semaphore(uint32_t count) { sem_init(&semaphore, 0, count); }
    ~OSA_Semaphore() { sem_destroy(&semaphore); }
    OSA_Semaphore(const OSA_Semaphore&) = delete;

    bool pend(int timeout);
    void post() { sem_post(&semaphore); }

    sem_t semaphore{};
    std::mutex postMutex; // Makes the test and the post of OSA_semPostIfZero() one step.
};

namespace platform {

template <class Item>
class BoundedQueue {
public:
    explicit BoundedQueue(uint32_t capacity) : items_(capacity), room_(capacity) {}

    bool put(const Item& item, int timeout)
    {
        if (!room_.pend(timeout))
            return false;
        {
            const std::lock_guard lock{mutex_};
            // With 4 slots, first_ 3 and count_ 2, the item goes to (3 + 2) % 4 = 1. A capacity of
            // 0 never gets here, since room_ stays at 0.
            items_[(first_ + count_++) % items_.size()] = item;
        }
        filled_.post();
        return true;
    }

    bool get(Item& item, int timeout)
    {
        if (!filled_.pend(timeout))
            return false;
        {
            const std::lock_guard lock{mutex_};
            item = items_[first_];
            first_ = (first_ + 1) % items_.size();
            --count_;
        }
        room_.post();
        return true;
    }

    uint32_t count()
    {
        const std::lock_guard lock{mutex_};
        return count_;
    }

private:
    std::mutex mutex_;
    std::vector<Item> items_;
    uint32_t first_ = 0;
    uint32_t count_ = 0;
    OSA_Semaphore room_;
    OSA_Semaphore filled_{0};
};

inline int resultOf(bool success)
{
    return success ? 0 : OSA_EFAIL;
}

} // namespace platform
