#pragma once

#include <kel/object.h>

#include <atomic>
#include <memory>
#include <new>

namespace kel {

/// How a family of objects counts its references. Callers rely on the differences.
struct CountPolicy {
    uint32_t firstCount = 1;         ///< The count when the factory returns.
    bool createAddsReference = true; ///< Whether a create that hands out the existing object counts as a reference.
    int releaseTooMany = -1;         ///< What a release at count 0 gives.
};

/// A reference-counted device object: the C slot table `Table` in front, the class `Self` behind.
///
/// `Self` fills its slots in its constructor. The last release calls `Self::retire()`, which deletes the object unless
/// `Self` declares its own. A family that hands out an existing object holds one lock around its creates and releases.
template <class Self, class Table, CountPolicy policy = CountPolicy{}>
class Counted {
public:
    Table table{};
    PrivCommon common{.refCount = policy.firstCount, .index = 0, .fd = -1};

    /// Null when memory is short. The factory hands out `&object.release()->table` once nothing can fail any more.
    template <class... Arguments>
    static std::unique_ptr<Self> make(Arguments&&... arguments)
    {
        return std::unique_ptr<Self>{new (std::nothrow) Self(std::forward<Arguments>(arguments)...)};
    }

    /// The object behind a caller's pointer; null for a null pointer or one without private data.
    static Self* of(Table* thiz)
    {
        return thiz && thiz->priv ? static_cast<Self*>(reinterpret_cast<Counted*>(thiz)) : nullptr;
    }

    /// What a second create hands out.
    Table* share()
    {
        if (policy.createAddsReference)
            addRef();
        return &table;
    }

    int addRef()
    {
        ++count();
        return 0;
    }

    int release()
    {
        uint32_t held = count();
        do {
            if (held == 0)
                return policy.releaseTooMany;
        } while (!count().compare_exchange_weak(held, held - 1));
        if (held == 1)
            static_cast<Self*>(this)->retire();
        return 0;
    }

    uint32_t references() { return count(); }
    void retire() { delete static_cast<Self*>(this); }

    Counted(const Counted&) = delete;

protected:
    Counted() { table.priv = &common; }
    ~Counted() = default;

private:
    std::atomic_ref<uint32_t> count() { return std::atomic_ref{common.refCount}; }
};

} // namespace kel
