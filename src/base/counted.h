#pragma once

#include "base/log.h"

#include <kel/object.h>

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

namespace kel {

/// How a family of objects counts its references. Callers rely on the differences.
struct CountPolicy {
    uint32_t firstCount = 1;         ///< The count when the factory returns.
    bool createAddsReference = true; ///< Whether a create that hands out the existing object counts as a reference.
    int releaseTooMany = -1;         ///< What a release at count 0 gives.
    /// Whether a release at count 0 is the last one all the same: a count that leaves the creator's reference out.
    bool zeroIsLast = false;
    /// Whether the count is a signed word in a record that callers can see: addRef refuses, with -1, a count that
    /// reads negative, and a release treats it as it treats 0.
    bool signedCount = false;
};

/// What a release did to the count.
enum class Dropped {
    TooMany, ///< The count was 0 already, or reads negative as a signed count, and stays where it is.
    Held,    ///< Others still hold a reference.
    Last,    ///< That was the last reference.
};

/// A family's count of references, in the word where the family keeps it. `Counted` keeps one in each object; a
/// family whose record `Counted` cannot hold counts through this over the record's own word. The count never goes
/// below 0. A family that hands out an existing record holds one lock around its creates and releases.
template <CountPolicy policy>
class References {
public:
    explicit References(uint32_t& word) : word_{word} {}
    /// A count that a public record declares signed: the same word, read as unsigned, as `signedCount` reads it back.
    explicit References(int32_t& word) : word_{reinterpret_cast<uint32_t&>(word)} {}

    /// A create that makes the object, or takes up a free record.
    void start() { count().store(policy.firstCount); }

    /// No references: for a module that starts again, and forgets any holders it had.
    void forget() { count().store(0); }

    /// A create that hands out the existing one.
    void share()
    {
        if constexpr (policy.createAddsReference)
            ++count();
    }

    /// A create of a record that the family keeps: the first runs `open`, whose failure (not 0) it gives with the
    /// count left at 0; a later one shares what the first opened.
    template <class Open>
    int take(Open&& open)
    {
        if (held() != 0) {
            share();
            return 0;
        }
        if (const int result = open(); result != 0)
            return result;
        start();
        return 0;
    }

    int addRef()
    {
        if (policy.signedCount && static_cast<int32_t>(count().load()) < 0)
            return -1;
        ++count();
        return 0;
    }

    /// Lowers the count, and says what that did. For a family that acts at each step in its own way.
    Dropped drop()
    {
        const std::atomic_ref<uint32_t> counted = count();
        uint32_t before = counted.load();
        do {
            if (before == 0 || (policy.signedCount && static_cast<int32_t>(before) < 0))
                return policy.zeroIsLast ? Dropped::Last : Dropped::TooMany;
        } while (!counted.compare_exchange_weak(before, before - 1));
        return before == 1 ? Dropped::Last : Dropped::Held;
    }

    /// Lowers the count. The last release runs `retire` and gives its result, or 0 when it has none.
    template <class Retire>
    int release(Retire&& retire)
    {
        switch (drop()) {
        case Dropped::TooMany:
            return policy.releaseTooMany;
        case Dropped::Held:
            return 0;
        case Dropped::Last:
            break;
        }
        if constexpr (std::is_void_v<std::invoke_result_t<Retire>>) {
            retire();
            return 0;
        } else {
            return retire();
        }
    }

    uint32_t held() const { return count().load(); }

private:
    // Made for each step, so that a record may be cleared whole while nothing counts on it.
    std::atomic_ref<uint32_t> count() const { return std::atomic_ref<uint32_t>{word_}; }

    uint32_t& word_;
};

/// A reference-counted device object: the C slot table `Table` in front, the class `Self` behind.
///
/// Word 0 of the table points to `Record`, the private data, whose u32 `refCount` is the count: `PrivCommon`
/// unless the family's own record is laid out otherwise, or the words after the slots for a table that is its own
/// private data. `Self` fills its slots in its constructor. The last release
/// calls `Self::retire()`, which deletes the object unless `Self` declares its own; one that takes a `Caller` logs
/// under the name of the slot that released. A family that hands out an existing object holds one lock around its
/// creates and releases.
template <class Self, class Table, CountPolicy policy = CountPolicy{}, class Record = PrivCommon>
class Counted {
public:
    Table table{};
    Record common = firstRecord();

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
        counter().share();
        return &table;
    }

    int addRef() { return counter().addRef(); }

    int release(Caller caller = {})
    {
        return counter().release([&] {
            Self& self = static_cast<Self&>(*this);
            if constexpr (requires { self.retire(caller); })
                self.retire(caller);
            else
                self.retire();
        });
    }

    uint32_t references() { return counter().held(); }
    void retire() { delete static_cast<Self*>(this); }

    Counted(const Counted&) = delete;

protected:
    Counted() { table.priv = &common; }
    ~Counted() = default;

private:
    static constexpr Record firstRecord()
    {
        Record record{};
        record.refCount = policy.firstCount;
        if constexpr (requires { record.fd; })
            record.fd = -1;
        return record;
    }

    References<policy> counter() { return References<policy>{common.refCount}; }
};

} // namespace kel
