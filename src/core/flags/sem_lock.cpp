#include "base/counted.h"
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

/// A handle is an entry of the module's table, without slots for `Counted`; the module mutex guards the counts.
constexpr CountPolicy kUserCounts{.releaseTooMany = OSA_EFAIL};

References<kUserCounts> usersOf(NumberedLock& lock)
{
    return References<kUserCounts>{lock.users};
}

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

    const Caller caller;
    const Lock guard{mutex};
    NumberedLock& lock = locks[number];
    const int result =
        usersOf(lock).take([&] { return lock.semaphore.open(key) ? 0 : fail(caller, "OSA_ipcSemOpen() \n"); });
    if (result == 0)
        *phSemlock = &lock;
    return result;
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
    return usersOf(lock).release([&] { return lock.semaphore.close(); });
}
