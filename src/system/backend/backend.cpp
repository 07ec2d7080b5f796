// The back-end coprocessor's state, the safe-abnormal monitor, and the system object's small device queries and
// actions.
#include "base/log.h"

#include <kel/coprocessor.h>
#include <kel/misc.h>
#include <kel/reboot.h>
#include <kel/sem_lock.h>
#include <kel/system.h>
#include <kel/video_traffic.h>

#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>

using namespace kel;

namespace {

constexpr unsigned KEM_MISC_IOCGET_WAKEUP_MODE = 0xc0044d2d;
constexpr unsigned KEM_MISC_IOCGET_UPGRADE_SYSTEM = 0xc0044d4f;
constexpr unsigned KEM_CPU_IOCGET_BINDER_INFO = 0xc0044301;
constexpr unsigned long ALARM_IOCGET_SAFE_INFO = 0x40047302;
constexpr unsigned long ALARM_IOCSET_MAX_SOCKET_FD = 0x40047303;
constexpr unsigned long ALARM_IOCSET_MONITOR_PARAM = 0x40047304;
constexpr uint32_t kStartUpLock = SEM_LOCK_START_UP;
constexpr int kUpgradeType = 1;
constexpr int kLastBackendType = 2;
constexpr uint32_t kLastUpgradeState = 6;

struct ChipBit {
    const char* name;
    uint32_t bit;
};

constexpr ChipBit kChipBits[] = {
    {"MA2450", BACKEND_CHIP_MA2450}, {"TX1", BACKEND_CHIP_TX1}, {"BLOB", BACKEND_CHIP_BLOB}};

/// False, after the log line, for a null object or record or a count that is not above 0.
bool backendArguments(const SystemWrapper* thiz, const void* record, const int* count, Caller caller)
{
    if (thiz && record && count && *count > 0)
        return true;
    logError(caller, "input wrong!\n");
    return false;
}

/// For a type the back-end does not have: no item, and no failure.
int unsupported(int type, int* count, Caller caller)
{
    logWarning(caller, "unsupport type[%d]\n", type);
    *count = 0;
    return 0;
}

bool isBackendType(int type)
{
    return type >= 0 && type <= kLastBackendType;
}

/// False, after the log line, for a null object or argument, or while the monitor's node is not open.
bool monitorArguments(const SystemWrapper* thiz, const void* record, Caller caller)
{
    if (thiz && record && safe_abnormal_fd >= 0)
        return true;
    logError(caller, "%s : input wrong!\n", caller.function);
    return false;
}

/// The first word of a misc request's answer, into the caller's word only when the driver answered.
int readMiscWord(const SystemWrapper* thiz, unsigned request, uint32_t* word, const char* failure, Caller caller)
{
    if (!thiz || !word)
        return fail(caller, "input wrong!\n");
    uint32_t answer = 0;
    if (KEL_miscIoctl(request, &answer) != 0)
        return fail(caller, "%s", failure);
    *word = answer;
    return 0;
}

} // namespace

int System_blockWaitForInit(SystemWrapper* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    SemLockHandle lock = nullptr;
    if (KEL_semLockCreate(&kStartUpLock, &lock) != 0)
        return KEL_FAIL("KEL_semLockCreate fail\n");
    // The lock is free once the process that starts the system is done; taking it and letting go at once only waits.
    while (KEL_semLock(lock) != 0) {
    }
    if (KEL_semUnLock(lock) != 0)
        KEL_ERROR("KEL_semUnLock fail\n");
    if (KEL_semLockDelete(lock) != 0)
        KEL_ERROR("KEL_semLockDelete fail\n");
    return 0;
}

int System_needReboot(SystemWrapper* /*thiz*/)
{
    return gNeedReboot;
}

int System_lowPowerNRV(SystemWrapper* thiz)
{
    return VIDEOIN_lowPowerNRV(thiz);
}

int System_defaultSync(SystemWrapper* thiz, SystemResetSync* record)
{
    if (!thiz || !record)
        return KEL_FAIL("input wrong!\n");
    ResetSync kept{};
    if (KEL_getResetSync(&kept) != 0)
        return KEL_FAIL("KEL_getResetSync failed!\n");
    record->status = kept.status;
    if (kept.value == record->value && kept.byteValue == record->byteValue)
        return 0;
    kept.value = record->value;
    kept.byteValue = record->byteValue;
    kept.changed = 1;
    if (KEL_setResetSync(&kept) != 0)
        return KEL_FAIL("KEL_setResetSync failed!\n");
    return 0;
}

int System_getWakeupMode(SystemWrapper* thiz, uint32_t* mode)
{
    return readMiscWord(thiz, KEM_MISC_IOCGET_WAKEUP_MODE, mode, "Fail to get bootmode\n", Caller{__func__});
}

int System_getUpgradeSystemInfo(SystemWrapper* thiz, uint32_t* info)
{
    return readMiscWord(thiz, KEM_MISC_IOCGET_UPGRADE_SYSTEM, info, "Fail to get hardware version\n", Caller{__func__});
}

int System_getDeviceBinderInfo(SystemWrapper* /*thiz*/, SystemBinderInfo* info)
{
    if (!info)
        return -1;
    *info = {};
    KEL_cpuIoctl(KEM_CPU_IOCGET_BINDER_INFO, info);
    return 0;
}

int System_getSYSMemoryOperator(SystemWrapper* /*thiz*/, void* /*table*/)
{
    return -1;
}

int System_setStandby(SystemWrapper* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz  is NULL\n");
    fputs("sys will suspend!!!\n", stderr);
    if (run_sys("echo mem > /sys/power/state") < 0)
        KEL_ERROR("echo mem > /sys/power/state Failed!\n");
    return 0;
}

int System_getBackendCaps(SystemWrapper* thiz, SystemBackendCaps* caps)
{
    if (!thiz || !caps)
        return KEL_FAIL("input null!\n");
    *caps = {};
    CoprocInfo info{};
    if (KEL_coprocGetInfo(&info) != 0 || !info.present)
        return 0;
    for (const auto& [name, bit] : kChipBits) {
        if (strncmp(info.chipVersion, name, sizeof info.chipVersion) == 0)
            caps->chips |= bit;
    }
    return 0;
}

int System_getBackendInfo(SystemWrapper* thiz, int type, SystemBackendInfo* info, int* count)
{
    if (!backendArguments(thiz, info, count, Caller{__func__}))
        return -1;
    if (!isBackendType(type))
        return unsupported(type, count, Caller{__func__});
    *info = {};
    CoprocInfo found{};
    if (KEL_coprocGetInfo(&found) != 0 || !found.present) {
        logLine(Level::Warning, "KEL_coprocGetInfo fail\n");
        return -1;
    }
    static_assert(sizeof info->version == sizeof found.softVersion && sizeof info->chip == sizeof found.chipVersion);
    memcpy(info->version, found.softVersion, sizeof info->version);
    memcpy(info->chip, found.chipVersion, sizeof info->chip);
    info->versionMatches = static_cast<uint8_t>(found.versionMatches);
    *count = 1;
    return 0;
}

int System_getBackendState(SystemWrapper* thiz, int type, SystemBackendState* state, int* count)
{
    if (!backendArguments(thiz, state, count, Caller{__func__}))
        return -1;
    if (!isBackendType(type))
        return unsupported(type, count, Caller{__func__});
    *state = {};
    CoprocState kept{};
    if (KEL_coprocGetState(&kept) == 0)
        state->run = kept.run;
    *count = 1;
    return 0;
}

int System_getBackendUpgradeState(SystemWrapper* thiz, int type, SystemBackendUpgradeState* state, int* count)
{
    if (!backendArguments(thiz, state, count, Caller{__func__}))
        return -1;
    if (type != kUpgradeType)
        return unsupported(type, count, Caller{__func__});
    *state = {};
    CoprocState kept{};
    if (KEL_coprocGetState(&kept) == 0) {
        state->state = kept.upgrade;
        state->value = static_cast<uint8_t>(kept.upgradeDetail);
    }
    *count = 1;
    return 0;
}

int System_setBackendUpgradeState(SystemWrapper* thiz, int type, const SystemBackendUpgrade* state, int* count)
{
    if (!backendArguments(thiz, state, count, Caller{__func__}))
        return -1;
    if (type != kUpgradeType)
        return unsupported(type, count, Caller{__func__});
    if (state->state > kLastUpgradeState)
        return KEL_FAIL("invalid upgrade state\n");
    CoprocState stored{};
    stored.run = COPROC_RUN_UPGRADE;
    stored.upgrade = state->state;
    stored.upgradeDetail = state->value;
    if (KEL_coprocSetState(&stored) != 0)
        return KEL_FAIL("set coprocessor state fail\n");
    *count = 1;
    return 0;
}

int System_getSafeAbnormalInfo(SystemWrapper* thiz, SystemSafeAbnormalInfo* info)
{
    if (!monitorArguments(thiz, info, Caller{__func__}))
        return -1;
    memset(info, 0, sizeof *info);
    if (ioctl(safe_abnormal_fd, ALARM_IOCGET_SAFE_INFO, info) != 0)
        return KEL_FAIL("%s : Failed to get safe inof\n", __func__);
    return 0;
}

int System_setMaxSocketFdNum(SystemWrapper* thiz, KelUint64 maximum)
{
    if (!monitorArguments(thiz, &maximum, Caller{__func__}))
        return -1;
    if (ioctl(safe_abnormal_fd, ALARM_IOCSET_MAX_SOCKET_FD, &maximum) != 0)
        return KEL_FAIL("%s : Failed to set max socket fd\n", __func__);
    return 0;
}

int System_setSafeAbnormalMonitorParam(SystemWrapper* thiz, void* parameters)
{
    if (!monitorArguments(thiz, parameters, Caller{__func__}))
        return -1;
    if (ioctl(safe_abnormal_fd, ALARM_IOCSET_MONITOR_PARAM, parameters) != 0)
        return KEL_FAIL("%s : Failed to set monitor param\n", __func__);
    return 0;
}
