// What a module shows to threads that outlive the unload.
#pragma once

#include "base/descriptor.h"

#include <atomic>

namespace kel {

/// A value through which callers reach a module's nodes, records or back-end: a flag, a count of records, a pointer.
/// Threads that outlive the unload may be inside a call as the shut-down step runs, so that step only withdraws the
/// value, in one atomic store, and leaves in place what it leads to for a call that is already past the check. A
/// closed descriptor's number goes to the next file opened and freed memory to the next allocation, where a late call
/// would land. Only a start-up step, which the library runs before its threads, may free or replace what stays.
template <class T>
class Shown {
public:
    constexpr Shown() = default;
    Shown(const Shown&) = delete;

    /// The value, or T{} while the module is withdrawn.
    T get() const { return value_.load(std::memory_order_acquire); }
    /// Publishes the value once what it leads to is complete.
    void show(T value) { value_.store(value, std::memory_order_release); }
    void withdraw() { value_.store(T{}, std::memory_order_release); }

private:
    std::atomic<T> value_{};
};

/// A module's device node that shut-down withdraws and leaves open, so that no late request reaches another file. A
/// second start-up step finds it open.
class ShownNode {
public:
    constexpr explicit ShownNode(const char* path) : node_{path} {}

    const char* path() const { return node_.path(); }
    /// Opens the node, or finds it open, and shows it.
    [[nodiscard]] bool open(int flags = O_RDWR)
    {
        if (!node_.open(flags))
            return false;
        shown_.show(true);
        return true;
    }
    void withdraw() { shown_.withdraw(); }
    /// The node while it is shown; a closed one, on which every call fails, before and after.
    FileRef file() const { return shown_.get() ? FileRef{node_.fd()} : FileRef{}; }

private:
    DeviceNode node_;
    Shown<bool> shown_;
};

} // namespace kel
