// OSA: System V semaphores and shared memory.
#include <osa.h>

#include <cerrno>
#include <sys/sem.h>
#include <sys/shm.h>

namespace {

constexpr int kAccess = 0666;

int change(int id, short step)
{
    sembuf operation{.sem_num = 0, .sem_op = step, .sem_flg = 0};
    // semop() applies nothing when a signal interrupts it, so repeating it cannot count the step
    // twice. A step of -1 blocks here while the value is 0.
    while (semop(id, &operation, 1) != 0) {
        if (errno != EINTR)
            return OSA_EFAIL;
    }
    return 0;
}

} // namespace

int32_t OSA_ipcMakeKey(const char* path, int project)
{
    return ftok(path, project);
}

int OSA_ipcSemOpen(int32_t key, int value, int flags)
{
    if (flags & OSA_IPC_CREATE) {
        // A new set stands at 0, so a process that opens it before the value is set merely waits.
        const int id = semget(key, 1, IPC_CREAT | IPC_EXCL | kAccess);
        // Only the process that made the set gives it its value. If the set exists already,
        // semget() fails and the plain open below joins it with its value unchanged. A value of 0
        // skips change(), since semop() takes a step of 0 as a wait for zero.
        if (id >= 0)
            return value == 0 || change(id, static_cast<short>(value)) == 0 ? id : OSA_EFAIL;
    }
    return semget(key, 1, 0);
}

int OSA_ipcSemClose(int id)
{
    return id >= 0 ? 0 : OSA_EFAIL;
}

int OSA_ipcSemLock(int id)
{
    return change(id, -1);
}

int OSA_ipcSemUnlock(int id)
{
    return change(id, 1);
}

int OSA_ipcSemGetVal(int id)
{
    return semctl(id, 0, GETVAL);
}

void* OSA_ipcShmOpen(int32_t key, size_t size, int flags)
{
    const int id = shmget(key, size, flags & OSA_IPC_CREATE ? IPC_CREAT | kAccess : 0);
    if (id < 0)
        return nullptr;
    void* address = shmat(id, nullptr, 0);
    return address == reinterpret_cast<void*>(-1) ? nullptr : address;
}

int OSA_ipcShmClose(void* address)
{
    return shmdt(address);
}

int OSA_ipcShmRemove(int32_t key)
{
    const int id = shmget(key, 0, 0);
    // Processes that are still attached keep the memory; the kernel frees it after the last one
    // detaches.
    return id >= 0 && shmctl(id, IPC_RMID, nullptr) == 0 ? 0 : OSA_EFAIL;
}
