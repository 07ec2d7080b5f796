// OSA: semaphores, mutexes and queues.
#include "sync.h"

#include <cerrno>
#include <ctime>

using platform::resultOf;

struct OSA_Mutex : std::mutex {};

struct OSA_Queue : platform::BoundedQueue<void*> {
    using BoundedQueue::BoundedQueue;
};

namespace {

timespec deadlineIn(int milliseconds)
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    // With 10 s and 700,000,000 ns on the clock, 1500 ms gives 1,200,000,000 ns here; the carry
    // makes the result 12 s and 200,000,000 ns.
    const long nanoseconds = time.tv_nsec + milliseconds % 1000 * 1'000'000;
    return {time.tv_sec + milliseconds / 1000 + nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
}

} // namespace

bool OSA_Semaphore::pend(int timeout)
{
    if (timeout == OSA_TIMEOUT_NONE)
        return sem_trywait(&semaphore) == 0;
    // A positive timeout becomes one absolute time, so a retry after a signal does not start the
    // wait afresh, and setting the wall clock does not move it. Any other value that gets this far
    // waits without limit.
    const timespec deadline = timeout > 0 ? deadlineIn(timeout) : timespec{};
    while ((timeout > 0 ? sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) : sem_wait(&semaphore)) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

int OSA_semCreate(uint32_t count, OSA_SemHandle* semaphore)
{
    *semaphore = new OSA_Semaphore{count};
    return 0;
}

int OSA_semDelete(OSA_SemHandle semaphore)
{
    delete semaphore;
    return 0;
}

int OSA_semPend(OSA_SemHandle semaphore, int timeout)
{
    return resultOf(semaphore && semaphore->pend(timeout));
}

int OSA_semPost(OSA_SemHandle semaphore)
{
    return semaphore ? sem_post(&semaphore->semaphore) : OSA_EFAIL;
}

int OSA_semPostIfZero(OSA_SemHandle semaphore)
{
    if (!semaphore)
        return OSA_EFAIL;
    // Two callers at once cannot both see 0 and raise the count to 2: the second finds 1 and
    // succeeds without posting. Waiting threads do not take this mutex.
    const std::lock_guard lock{semaphore->postMutex};
    int count = 0;
    sem_getvalue(&semaphore->semaphore, &count);
    return count > 0 ? 0 : OSA_semPost(semaphore);
}

int OSA_mutexCreate(OSA_MutexHandle* mutex)
{
    *mutex = new OSA_Mutex;
    return 0;
}

int OSA_mutexDelete(OSA_MutexHandle mutex)
{
    delete mutex;
    return 0;
}

int OSA_mutexLock(OSA_MutexHandle mutex)
{
    mutex->lock();
    return 0;
}

int OSA_mutexUnlock(OSA_MutexHandle mutex)
{
    mutex->unlock();
    return 0;
}

int OSA_queCreate(uint32_t capacity, OSA_QueHandle* queue)
{
    *queue = new OSA_Queue{capacity};
    return 0;
}

int OSA_queDelete(OSA_QueHandle queue)
{
    delete queue;
    return 0;
}

int OSA_quePut(OSA_QueHandle queue, void* item, int timeout)
{
    // A null queue fails before any wait, as does a queue that stays full for the whole timeout.
    return resultOf(queue && queue->put(item, timeout));
}

int OSA_queGet(OSA_QueHandle queue, void** item, int timeout)
{
    // The caller's item is written only on success.
    return resultOf(queue && queue->get(*item, timeout));
}

uint32_t OSA_queGetCount(OSA_QueHandle queue)
{
    return queue ? queue->count() : 0;
}
