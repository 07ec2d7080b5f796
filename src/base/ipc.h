// Locks and memory shared between the processes of one chip.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

/// Makes sure that the file exists from which System V keys are made. Logs a failure.
bool ensureKeyFile(const char* path);

/// A System V semaphore used as a lock. Until it is open, locking fails at once.
class IpcSemaphore {
public:
    /// Opens the semaphore, or creates it unlocked.
    bool open(int32_t key);
    int close();

    bool isOpen() const { return id_ >= 0; }
    int lock() const;
    int unlock() const;
    int value() const;

private:
    int id_ = -1;
};

/// Attaches the shared memory of that key, or creates it zeroed, and says which in `created`. Null on failure.
void* attachSharedMemory(int32_t key, size_t size, bool* created = nullptr);
/// Removes the shared memory of that key once every process has detached it.
bool removeSharedMemory(int32_t key);

} // namespace kel
