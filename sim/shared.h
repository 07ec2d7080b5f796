// What all processes of a sandbox see alike. Make it before the processes that use it are started.
#pragma once

#include "sim/bytes.h"

#include <atomic>
#include <new>
#include <semaphore.h>

namespace sim {

void openSharedMemory();
/// Zeroed memory that is never given back.
void* allocateShared(size_t size);
/// From now on no journal records anything, in this process and those it starts later: for a program that runs the
/// library for hours, whose records would fill the shared memory.
void recordNothing();

/// One `T` for all processes. It must hold no pointer to a process's own memory.
template <class T>
class Shared {
public:
    Shared() : value_{new (allocateShared(sizeof(T))) T{}} {}

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    T* value_;
};

using SharedCounter = Shared<std::atomic<int>>;

/// Lets one thread or process wait for another. Each raise() ends one wait().
class Signal {
public:
    Signal() { sem_init(&*semaphore_, 1, 0); }

    void raise() const { sem_post(&*semaphore_); }
    void wait() const;
    /// False when that much of the board's time has passed.
    bool wait(int milliseconds) const;

private:
    Shared<sem_t> semaphore_;
};

/// A list that any process or thread appends to. It records nothing once the board runs in real time, nor after
/// recordNothing().
class Journal {
public:
    struct Entry {
        uint32_t tag;
        uint64_t timeMs; ///< On the board's clock.
        Bytes data;
    };

    void append(uint32_t tag, ByteView data) const;
    std::vector<Entry> entries() const;
    /// Each entry's data up to its first zero, for journals of text.
    std::vector<std::string> texts() const;
    void clear() const { *newest_ = nullptr; }

private:
    struct Link;
    Shared<std::atomic<Link*>> newest_;
};

} // namespace sim
