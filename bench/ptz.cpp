#include "bench/figure.h"

#include <kel/ptz_channel.h>

#include <osa.h>

#include <atomic>
#include <cstring>
#include <semaphore.h>
#include <sys/shm.h>
#include <thread>

using namespace sim;

namespace {

constexpr int kTimeoutMs = 1000;

/// The library's block as far as one sender and one taker use it: the lock, the ring's indexes and count, the slots,
/// their states and their answer semaphores, at the same places.
struct DirectBlock {
    sem_t lock;
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t count;
    uint32_t reserved;
    PtzCmdRecord slots[32];
    uint32_t states[32];
    sem_t answers[32];
};

/// The library's wait: at once when the semaphore is free, else until a deadline from the time of day.
bool waitFor(sem_t& semaphore, int timeoutMs)
{
    if (sem_trywait(&semaphore) == 0)
        return true;
    timeval now{};
    OSA_getTimeOfDay(&now);
    const long microseconds = now.tv_usec + timeoutMs % 1000 * 1000;
    const timespec deadline{now.tv_sec + timeoutMs / 1000 + microseconds / 1'000'000, microseconds % 1'000'000 * 1000};
    return sem_timedwait(&semaphore, &deadline) == 0;
}

/// What a taker does between two looks at its ring: a moment's pause, which leaves the sender the lock.
void rest()
{
    for (int spin = 0; spin < 8; ++spin)
        __builtin_ia32_pause();
}

/// Posts into the next slot, which is free since there is one sender, and collects the answer.
bool sendDirectly(DirectBlock& block, PtzCmdRecord& record)
{
    if (!waitFor(block.lock, kTimeoutMs))
        return false;
    const uint32_t slot = block.writeIndex;
    memcpy(&block.slots[slot], &record, sizeof record);
    block.states[slot] = 1;
    block.writeIndex = (slot + 1) % 32;
    ++block.count;
    sem_post(&block.lock);

    const bool answered = waitFor(block.answers[slot], record.timeoutMs);
    if (!waitFor(block.lock, kTimeoutMs))
        return false;
    memcpy(&record.answer, &block.slots[slot].answer, sizeof record.answer);
    block.states[slot] = 0;
    sem_post(&block.lock);
    return answered;
}

/// Takes the next slot and answers it.
void takeDirectly(DirectBlock& block)
{
    PtzCmdRecord taken;
    sem_wait(&block.lock);
    const uint32_t slot = block.readIndex;
    const bool posted = block.count != 0 && block.states[slot] == 1;
    if (posted) {
        memcpy(&taken, &block.slots[slot], sizeof taken);
        block.states[slot] = 2;
        block.readIndex = (slot + 1) % 32;
        --block.count;
    }
    sem_post(&block.lock);
    if (!posted || !waitFor(block.lock, kTimeoutMs))
        return;
    if (block.states[slot] == 2) {
        memcpy(&block.slots[slot].answer, &taken.answer, sizeof taken.answer);
        block.states[slot] = 3;
        sem_post(&block.answers[slot]);
    }
    sem_post(&block.lock);
}

/// A command that waits for its answer, against the same semaphore operations and copies on a block of the bench's own.
/// One taker looks at each ring in turn, with a moment's rest after each look.
void measureCommand(bench::State& state)
{
    Board::ipCamera().boot();
    const ViscaCommDesc desc{.createFlag = 1};
    ViscaCommHandle* channel = nullptr;
    require(KEL_commViscaInit(&desc, &channel) == 0, "open the channel");

    const int id = shmget(IPC_PRIVATE, sizeof(DirectBlock), IPC_CREAT | 0600);
    auto* direct = static_cast<DirectBlock*>(shmat(id, nullptr, 0));
    require(id >= 0 && direct != reinterpret_cast<void*>(-1), "make the bench's own block");
    memset(direct, 0, sizeof *direct);
    sem_init(&direct->lock, 1, 1);
    for (sem_t& answer : direct->answers)
        sem_init(&answer, 1, 0);

    // Both rings then have the same share of the taker, whichever processor it runs on.
    std::atomic<bool> running = true;
    const std::jthread taker{[&] {
        for (PtzCmdRecord taken; running;) {
            if (KEL_commViscaGet(channel, &taken) == 0)
                KEL_commViscaAck(channel, &taken);
            rest();
            takeDirectly(*direct);
            rest();
        }
    }};

    PtzCmdRecord record{};
    bench::compare(
        state, 1000,
        [&] {
            record = {.command = 7, .answerWanted = 1, .timeoutMs = kTimeoutMs};
            if (KEL_commViscaSend(channel, &record) != 0)
                fatal("the command failed");
        },
        [&] {
            record = {.command = 7, .answerWanted = 1, .timeoutMs = kTimeoutMs};
            if (!sendDirectly(*direct, record))
                fatal("the direct command failed");
        });
    running = false;
}

const bench::Figure commandFigure{"ptz-command", 1.5, measureCommand};

} // namespace
