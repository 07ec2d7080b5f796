#pragma once

#include <atomic>

namespace kel {

/// Objects that callers may still use after they let them go, so that none is ever freed. The list keeps them
/// reachable for the life of the process. `T` has a member `T* keptNext`.
template <class T>
class KeptList {
public:
    constexpr KeptList() = default;
    KeptList(const KeptList&) = delete;

    void keep(T& object)
    {
        object.keptNext = newest_.load();
        while (!newest_.compare_exchange_weak(object.keptNext, &object)) {
        }
    }

    /// The newest kept object that `matches` takes, or null.
    template <class Matches>
    T* find(Matches&& matches) const
    {
        for (T* object = newest_.load(); object; object = object->keptNext) {
            if (matches(*object))
                return object;
        }
        return nullptr;
    }

private:
    std::atomic<T*> newest_{nullptr};
};

} // namespace kel
