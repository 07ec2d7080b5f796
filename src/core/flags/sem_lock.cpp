#include "base/ipc.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/sem_lock.h>

using namespace kel;

namespace {

constexpr char kKeyFile[] = "/var/tmp/semlockfile";
constexpr char kNullHandle[] = "hSemlock null invalid! \n";

/// All users of a number in this process hold the same handle, so only the last one's delete may close it.
struct NumberedLock {
    IpcSemaphore semaphore;
    uint32_t users = 0;
};

constinit Mutex mutex;
constinit NumberedLock locks[SEM_LOCK_COUNT];

NumberedLock& lockOf(SemLockHandle handle)
{
    return *static_cast<NumberedLock*>(handle);
}

} // namespace

int KEL_semLockInit()
{
    return ensureKeyFile(kKeyFile) ? 0 : OSA_EFAIL;
}

int KEL_semLockDeinit()
{
    return 0;
}

int KEL_semLockCreate(const uint32_t* pParam, SemLockHandle* phSemlock)
{
    if (!pParam || !phSemlock)
        return KEL_FAIL("pParam or phSemlock is NULL !\n");
    const auto number = static_cast<int>(*pParam);
    if (*pParam >= SEM_LOCK_COUNT)
        return KEL_FAIL("index=%d invalid! \n", number);
    const int32_t key = OSA_ipcMakeKey(kKeyFile, number);
    if (key == OSA_EFAIL)
        return KEL_FAIL("OSA_ipcMakeKey() \n");

    const Lock guard{mutex};
    NumberedLock& lock = locks[number];
    if (lock.users == 0 && !lock.semaphore.open(key))
        return KEL_FAIL("OSA_ipcSemOpen() \n");
    ++lock.users;
    *phSemlock = &lock;
    return 0;
}

int KEL_semLock(SemLockHandle hSemlock)
{
    return hSemlock ? lockOf(hSemlock).semaphore.lock() : KEL_FAIL(kNullHandle);
}

int KEL_semUnLock(SemLockHandle hSemlock)
{
    return hSemlock ? lockOf(hSemlock).semaphore.unlock() : KEL_FAIL(kNullHandle);
}

int KEL_semGetVal(SemLockHandle hSemlock)
{
    return hSemlock ? lockOf(hSemlock).semaphore.value() : KEL_FAIL(kNullHandle);
}

int KEL_semLockDelete(SemLockHandle hSemlock)
{
    if (!hSemlock)
        return KEL_FAIL(kNullHandle);
    const Lock guard{mutex};
    NumberedLock& lock = lockOf(hSemlock);
    if (lock.users == 0)
        return OSA_EFAIL;
    return --lock.users == 0 ? lock.semaphore.close() : 0;
}
