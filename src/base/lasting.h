#pragma once

#include "base/sync.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace kel {

/// Module state that is made at its first use and never destroyed, because some threads run until the process ends. It
/// lets a `constinit` global hold scoped owners; the module's de-init step empties them.
template <class T>
class Lasting {
public:
    T& operator*() { return *operator->(); }

    // One call is smaller than this test at every use.
    [[gnu::noinline]] T* operator->()
    {
        if (!made_.load(std::memory_order_acquire)) {
            const Lock lock{mutex_};
            if (!made_)
                new (storage_) T{};
            made_ = true;
        }
        return std::launder(reinterpret_cast<T*>(storage_));
    }

private:
    alignas(T) std::byte storage_[sizeof(T)]{};
    std::atomic<bool> made_ = false;
    Mutex mutex_;
};

} // namespace kel
