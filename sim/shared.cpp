/*
 * Hands out pieces of one anonymous shared mapping, and builds on it the waits and the journal
 * that processes have in common. openSharedMemory() must run before the processes are forked: they
 * inherit the mapping at the same address, so the pointers kept inside it mean the same in each.
 */
#include "sim/shared.h"

#include "sim/clock.h"
#include "sim/sandbox.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kArenaSize = 128 << 20;
constexpr size_t kAlignment = 16;

/// The first word of the arena counts the bytes in use.
constinit std::atomic<size_t>* used = nullptr;
constinit bool recording = true;

} // namespace

struct Journal::Link {
    Link* older;
    uint32_t tag;
    uint64_t timeMs;
    size_t size;
};

void openSharedMemory()
{
    void* arena = mmap(nullptr, kArenaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    require(arena != MAP_FAILED, "map the shared memory");
    // Starts at 16, not 0, so that the first piece does not overlie the counter itself.
    used = new (arena) std::atomic<size_t>{kAlignment};
}

void* allocateShared(size_t size)
{
    if (!used)
        fatal("shared memory exists only inside the sandbox");
    // Rounds up to 16: a request for 20 bytes takes 32. The atomic add gives concurrent callers
    // separate ranges.
    const size_t offset = used->fetch_add((size + kAlignment - 1) / kAlignment * kAlignment);
    if (offset + size > kArenaSize)
        fatal("the shared memory is full");
    return reinterpret_cast<char*>(used) + offset;
}

void recordNothing()
{
    recording = false;
}

void Signal::wait() const
{
    TEMP_FAILURE_RETRY(sem_wait(&*semaphore_));
}

bool Signal::wait(int milliseconds) const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // An absolute deadline, so that a retry after an interrupting signal does not start the time
    // again.
    const timespec deadline = toTimespec(toNanoseconds(now) + milliseconds * kMillisecond);
    return TEMP_FAILURE_RETRY(sem_clockwait(&*semaphore_, CLOCK_MONOTONIC, &deadline)) == 0;
}

void Journal::append(uint32_t tag, ByteView data) const
{
    if (!recording || runsInRealTime())
        return;
    auto* link = new (allocateShared(sizeof(Link) + data.size())) Link{*newest_, tag, nowMs(), data.size()};
    std::ranges::copy(data, reinterpret_cast<uint8_t*>(link + 1));
    // The data are copied before the link is published, so a reader never meets a half-filled
    // entry. A failed exchange puts the new head into link->older, ready for the next try.
    while (!newest_->compare_exchange_weak(link->older, link)) {
    }
}

std::vector<Journal::Entry> Journal::entries() const
{
    std::vector<Entry> all;
    for (const Link* link = *newest_; link; link = link->older)
        all.push_back({link->tag, link->timeMs, bytesAt(link + 1, link->size)});
    std::ranges::reverse(all);
    return all;
}

std::vector<std::string> Journal::texts() const
{
    std::vector<std::string> all;
    for (const Entry& entry : entries())
        all.push_back(textAt(entry.data, 0));
    return all;
}

} // namespace sim
