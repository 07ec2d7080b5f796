#include "serial/ptz/block.h"

#include <kel/product.h>
#include <kel/serial_map.h>

#include <osa.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/shm.h>
#include <unistd.h>

static_assert(sizeof(PtzCmdRecord) == 648 && offsetof(PtzCmdRecord, params) == 16 &&
              offsetof(PtzCmdRecord, answer) == 272 && offsetof(PtzCmdRecord, answer.result) == 528);
static_assert(sizeof(PtzCmdShm) == 21976 && offsetof(PtzCmdShm, slots) == 32 &&
              offsetof(PtzCmdShm, slotState) == 20768 && offsetof(PtzCmdShm, answerSem) == 20896);
static_assert(offsetof(PtzCmdShm, position) == 21408 && offsetof(PtzCmdShm, pattern) == 21440 &&
              offsetof(PtzCmdShm, stateSem) == 21476 && offsetof(PtzCmdShm, proto) == 21500 &&
              offsetof(PtzCmdShm, north) == 21700 && offsetof(PtzCmdShm, gps) == 21720 &&
              offsetof(PtzCmdShm, ptzlog) == 21824 && offsetof(PtzCmdShm, updateParamSem) == 21960);

namespace kel::ptz {
namespace {

constexpr char kKeyFile[] = "/var/tmp/kelVisca";
constexpr int kProjectId = 0x140ED8;
constexpr key_t kDefaultKey = 0xA2989;
constexpr int kCreate = IPC_CREAT | 0666;
constexpr int kSocWithPrivateSemaphores = 18;

bool hasSeveralPtzPorts(Caller caller = {})
{
    ComMapInfo map{};
    if (KEL_comGetMapInfo(&map) != 0) {
        logWarning(caller, "KEL_comGetMapInfo Failed!\n");
        return false;
    }
    return std::count_if(map.entries, map.entries + MAX_COMM_NUM,
                         [](const ComMapEntry& entry) { return entry.function == COM_FUNCTION_PTZ; }) > 1;
}

int findCommonBlock(Caller caller = {})
{
    key_t key = ftok(kKeyFile, kProjectId);
    if (key == -1) {
        key = kDefaultKey;
        logWarning(caller, "create shmKey error ,filepath %s is not exit,use default shmKey\n", kKeyFile);
    }
    if (const int id = shmget(key, sizeof(PtzCmdShm), 0); id >= 0)
        return id;
    const int id = shmget(key, sizeof(PtzCmdShm), kCreate);
    if (id >= 0) {
        KEL_INFO("create shmId=%d done,fileName=%s,proid=%#x,data_size=%d,shmKey=%#x\n", id, kKeyFile, kProjectId,
                 sizeof(PtzCmdShm), key);
    }
    return id;
}

} // namespace

PtzCmdShm* init_shm()
{
    int id = -1;
    if (hasSeveralPtzPorts()) {
        // Each channel then has a block of its own, which only this process reaches.
        id = shmget(IPC_PRIVATE, sizeof(PtzCmdShm), kCreate);
        KEL_INFO("KEL support muti PTZ!\n");
    } else {
        id = findCommonBlock();
    }
    if (id < 0) {
        perror("create shmID error \n");
        return nullptr;
    }
    void* block = shmat(id, nullptr, 0);
    if (block == reinterpret_cast<void*>(-1)) {
        perror("attach share mem error \n");
        return nullptr;
    }
    return static_cast<PtzCmdShm*>(block);
}

void format(PtzCmdShm& block)
{
    const bool shared = KEL_productGetHwidInfo(HWID_SOC_TYPE) != kSocWithPrivateSemaphores;
    memset(&block, 0, sizeof block);
    for (sem_t& answer : block.answerSem)
        sem_init(&answer, shared, 0);
    for (sem_t* lock : {&block.stateSem, &block.updateParamSem, &block.lock})
        sem_init(lock, shared, 1);
}

bool waitFor(sem_t& semaphore, int timeout)
{
    // Most waits find the semaphore free, and need not read the clock.
    if (sem_trywait(&semaphore) == 0)
        return true;
    if (timeout <= 0)
        return false;

    timeval now{};
    OSA_getTimeOfDay(&now);
    const long microseconds = now.tv_usec + timeout % 1000 * 1000;
    const timespec deadline{now.tv_sec + timeout / 1000 + microseconds / 1'000'000, microseconds % 1'000'000 * 1000};
    return TEMP_FAILURE_RETRY(sem_timedwait(&semaphore, &deadline)) == 0;
}

Hold::Hold(sem_t& semaphore) : held_{TEMP_FAILURE_RETRY(sem_wait(&semaphore)) == 0 ? &semaphore : nullptr} {}

Hold::Hold(sem_t& semaphore, int timeout, const char* complaint, Caller caller)
    : held_{waitFor(semaphore, timeout) ? &semaphore : nullptr}
{
    if (!held_)
        logError(caller, "%s\n", complaint);
}

bool isGiven(const void* pointer, const char* name, Caller caller)
{
    if (!pointer)
        logError(caller, "%s is null\n", name);
    return pointer != nullptr;
}

bool hasBlock(const ViscaCommHandle* handle, Caller caller)
{
    return isGiven(handle, "hComm", caller) && isGiven(handle->block, "pCmdShm", caller);
}

bool hasBlockAndRecord(const ViscaCommHandle* handle, const void* record, const char* name, Caller caller)
{
    if (handle && handle->block && record)
        return true;
    logError(caller, "param error hComm=%p, %s=%p\n", static_cast<const void*>(handle), name, record);
    return false;
}

bool isOnThisChip(const ViscaCommHandle* handle, Caller caller)
{
    if (!isGiven(handle, "hComm", caller))
        return false;
    if (handle->chip != 0)
        logError(caller, "not support!\n");
    return handle->chip == 0;
}

int conclude(int result, const char* name, const ViscaCommHandle& handle)
{
    constexpr int kErrorKind = 0;
    constexpr int kLevel = 9;
    if (result == 0)
        return 0;
    OSA_logWrite(kErrorKind, kLevel, "%s channel[%d] failed\n", name, handle.chip);
    return -1;
}

} // namespace kel::ptz
