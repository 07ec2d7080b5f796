// The system object: one for the process, through which programs reach the system services.
#include "system/object/object.h"

#include "base/buffer.h"
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/adapter.h>
#include <kel/boot_env.h>
#include <kel/channel_map.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/otp.h>
#include <kel/product.h>
#include <kel/ptz_control.h>
#include <kel/watchdog.h>

#include <atomic>
#include <cstdio>

using namespace kel;

namespace {

constexpr uint32_t KEM_MISC_IOCGET_BEEP_CAPS = 0xc0044d1f;
constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr char kAlarmNode[] = "/dev/alarm";
constexpr char kSlaveStatus[] = "/var/tmp/slaveStatus";
constexpr int kMainApplication = 2;
constexpr unsigned kLongPress = 3;
constexpr unsigned kShortPress = 4;
constexpr uint32_t kKeyReleased = 1;

/// What the driver says of the beeper.
struct BeeperCaps {
    uint32_t reserved0;
    uint32_t present; ///< Set to 1 before the request; a driver without a beeper clears it.
    uint32_t reserved8;
    uint8_t pwm; ///< 1 when the beeper makes its tone itself.
    uint8_t reserved13[3];
};

static_assert(sizeof(BeeperCaps) == 16 && offsetof(BeeperCaps, pwm) == 12);

int systemRelease(SystemWrapper* thiz);

/// The counts of the family: a release at 0 changes nothing and gives 0.
struct SystemObject : Counted<SystemObject, SystemWrapper, CountPolicy{.releaseTooMany = 0}> {
    SystemObject();
    ~SystemObject();

    char slaveParam[32] = {};
    FILE* slaveStatusFile = nullptr;
    McuObj* mcuHandle = nullptr;
    int channelNum = 0;
    Buffer<const char*> channelClass;
};

/// Held around the factory and the last release, so that there is never more than one object.
constinit Mutex instanceMutex;
constinit SystemObject* instance = nullptr;
constinit std::atomic<bool> resetKeyWatched = false;

int refuseNull(Caller caller = {})
{
    return fail(caller, "para: this is NULL\n");
}

int systemAddRef(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    return self ? self->addRef() : refuseNull();
}

int systemRelease(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{instanceMutex};
    return self->release();
}

int otpCommand(SystemWrapper* /*thiz*/, uint32_t command, const void* input, uint32_t inputLength, void* output,
               uint32_t* outputLength)
{
    return KEL_otpCmd(command, input, inputLength, output, outputLength);
}

/// The beeper's slot, or null on a board without one.
decltype(SystemWrapper::beep) chooseBeeper()
{
    BeeperCaps caps{};
    caps.present = 1;
    const bool answered = KEL_miscIoctl(KEM_MISC_IOCGET_BEEP_CAPS, &caps) == 0;
    if (answered)
        return caps.pwm == 1 ? System_beepPwm : System_beep;
    if (caps.present != 0)
        return System_beep;
    KEL_INFO("pWrapper->beep = NULL\n");
    return nullptr;
}

SystemObject::SystemObject()
{
    table.addRef = systemAddRef;
    table.release = systemRelease;
    table.rebootSystem = System_rebootSystem;
    table.shutdownSystem = System_shutdownSystem;
    table.restartApplication = System_restartApplication;
    table.exitApplication = System_exitApplication;
    table.readCMOS = System_readCMOS;
    table.writeCMOS = System_writeCMOS;
    table.startWatchDogTimer = System_startWatchDogTimer;
    table.resetWatchDogTimer = System_resetWatchDogTimer;
    table.getBootParameter = System_getBootParameter;
    table.setBootParameter = System_setBootParameter;
    table.getStartUpFlag = System_getStartUpFlag;
    table.setStartUpFlag = System_setStartUpFlag;
    table.rtcReadTime = System_rtcReadTime;
    table.rtcWriteTime = System_rtcWriteTime;
    table.getCryptInfo = System_getCryptInfo;
    table.getCustomMemoryOperator = System_getCustomMemoryOperator;
    table.exMalloc = System_exMalloc;
    table.resetSystem = System_resetSystem;
    table.getMaxExtMem = System_getMaxExtMem;
    table.exFreeNRV = System_exFreeNRV;
    table.getDeviceDistricts = System_getDeviceDistricts;
    table.setDeviceDistricts = System_setDeviceDistricts;
    table.getHwidList = System_getHwidList;
    table.getDeviceBSN = System_getDeviceBSN;
    table.sysBackupCtrl = System_sysBackupCtrl;
    table.setDeviceBSN = System_setDeviceBSN;
    table.setDeviceTracingCode = System_setDeviceTracingCode;
    table.getDeviceTracingCode = System_getDeviceTracingCode;
    table.setBootConfig = System_setBootConfig;
    table.getBootConfig = System_getBootConfig;
    table.aolNeedWatchDog = System_aolNeedWatchDog;
    table.factoryTestResetSystem = System_factoryTestResetSystem;
    table.getSystemInfo = System_getSystemInfo;
    table.getPerformanceInfo = System_getPerformanceInfo;
    table.getMemoryInfo = System_getMemoryInfo;
    table.dumpThreads = System_dumpThreads;
    table.getSubModules = System_getSubModules;
    table.getFpgaUpgradeName = System_getFpgaUpgradeName;
    table.blockWaitForInit = System_blockWaitForInit;
    table.needReboot = System_needReboot;
    table.lowPowerNRV = System_lowPowerNRV;
    table.defaultSync = System_defaultSync;
    table.getWakeupMode = System_getWakeupMode;
    table.getBackendCaps = System_getBackendCaps;
    table.getBackendInfo = System_getBackendInfo;
    table.getBackendState = System_getBackendState;
    table.setBackendUpgradeState = System_setBackendUpgradeState;
    table.getBackendUpgradeState = System_getBackendUpgradeState;
    table.setStandby = System_setStandby;
    table.getDeviceBinderInfo = System_getDeviceBinderInfo;
    table.getSYSMemoryOperator = System_getSYSMemoryOperator;
    table.getLoadFile = System_getLoadFile;
    table.setLoadFile = System_setLoadFile;
    table.getSafeAbnormalInfo = System_getSafeAbnormalInfo;
    table.setMaxSocketFdNum = System_setMaxSocketFdNum;
    table.getLoadFileList = System_getLoadFileList;
    table.setSafeAbnormalMonitorParam = System_setSafeAbnormalMonitorParam;
    table.getUpgradeSystemInfo = System_getUpgradeSystemInfo;
    table.upgradeMCUV2 = System_upgradeMCUV2;
}

SystemObject::~SystemObject()
{
    channelNum = 0;
    if (mcuHandle)
        KEL_mcuDelete(mcuHandle);
    if (slaveStatusFile)
        fclose(slaveStatusFile);
    if (safe_abnormal_fd != -1)
        close(safe_abnormal_fd);
    safe_abnormal_fd = -1;
    gpWrapper = nullptr;
    instance = nullptr;
}

/// The slots and parts that depend on the kind of product.
void fitProduct(SystemObject& self)
{
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    if (category == PRODUCT_DOOR_STATION) {
        self.table.upgradeMCU = System_upgradeMCU;
        self.table.upgradeMCUV = System_upgradeMCUV;
    }
    if (category == PRODUCT_SPEED_DOME && System_getResetStatusSd() != 0)
        KEL_WARN("System_getResetStatusSd failed.");
    if (category == PRODUCT_IP_CAMERA && KEL_otpIsExist() == 0)
        self.table.sendOtpCmd = otpCommand;
    if (category == PRODUCT_TRAFFIC_CAMERA) {
        if (getBootParameter("slave", self.slaveParam, sizeof self.slaveParam) != 0)
            self.slaveParam[0] = '\0';
        if (contains(textIn(self.slaveParam), "hi3516")) {
            self.slaveStatusFile = fopen(kSlaveStatus, "re");
            if (!self.slaveStatusFile)
                KEL_WARN("Open %s failed.", kSlaveStatus);
        }
    }
}

/// False when memory is short.
bool fitChannels(SystemObject& self)
{
    self.channelNum = static_cast<int>(KEL_chnMapGetTotalNum());
    if (self.channelNum < 1)
        return true;
    self.channelClass = Buffer<const char*>{static_cast<size_t>(self.channelNum)};
    if (!self.channelClass)
        return false;
    for (int channel = 0; channel < self.channelNum; ++channel)
        System_getGateGoryByChn(static_cast<unsigned>(channel), &self.channelClass[static_cast<size_t>(channel)]);
    return true;
}

[[noreturn]] void watchResetKey()
{
    for (;;) {
        uint32_t state = kKeyReleased;
        if (KEL_resetGetStateSvac(&state) != 0 || state == kKeyReleased) {
            OSA_msleep(1000);
            continue;
        }
        // The press is reported once the key is let go, by how many seconds it was held.
        int seconds = 0;
        do {
            OSA_msleep(1000);
            ++seconds;
            KEL_resetGetStateSvac(&state);
        } while (state != kKeyReleased);
        if (seconds > 4)
            KEL_PtzCtrlUpdateShutDown(0, kLongPress);
        else if (seconds >= 2)
            KEL_PtzCtrlUpdateShutDown(0, kShortPress);
        else
            OSA_msleep(1000);
    }
}

} // namespace

constinit SystemWrapper* gpWrapper = nullptr;
constinit int safe_abnormal_fd = -1;

int createSystemWrapper(const void* desc, SystemWrapper** wrapper)
{
    if (!desc || !wrapper)
        return KEL_FAIL("para: desc or wrapper is NULL \n");
    const Lock lock{instanceMutex};
    if (instance) {
        *wrapper = instance->share();
        return 0;
    }

    SystemObject* self = SystemObject::make().release();
    if (!self)
        return KEL_FAIL("malloc(sizeof(SystemWrapper)) failed\n");
    fitProduct(*self);
    self->table.beep = chooseBeeper();
    if (exists(kMcuNode) && KEL_mcuCreate(0, &self->mcuHandle) != 0) {
        self->mcuHandle = nullptr;
        KEL_INFO("mcu is not exist\n");
    }
    if (!fitChannels(*self)) {
        KEL_ERROR("malloc channelClass err\n");
        self->retire();
        return -1;
    }
    instance = self;
    gpWrapper = &self->table;
    *wrapper = &self->table;
    if (exists(kAlarmNode)) {
        safe_abnormal_fd = Descriptor::open(kAlarmNode, O_RDWR).release();
        if (safe_abnormal_fd < 0)
            KEL_ERROR("%s : Failed to open /dev/alarm\n", __func__);
    }
    return 0;
}

namespace kel::system {

McuObj* mcuOf(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    return self ? self->mcuHandle : nullptr;
}

std::span<const char* const> channelsOf(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    if (!self || self->channelNum < 1)
        return {};
    return {self->channelClass.data(), static_cast<size_t>(self->channelNum)};
}

std::string_view slaveParamOf(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    return self ? textIn(self->slaveParam) : std::string_view{};
}

FILE** slaveStatusOf(SystemWrapper* thiz)
{
    SystemObject* self = SystemObject::of(thiz);
    return self ? &self->slaveStatusFile : nullptr;
}

} // namespace kel::system

int System_addRef(SystemWrapper* thiz)
{
    return systemAddRef(thiz);
}

int System_release(SystemWrapper* thiz)
{
    return systemRelease(thiz);
}

int System_sendOtpCmd(SystemWrapper* thiz, uint32_t command, const void* input, uint32_t inputLength, void* output,
                      uint32_t* outputLength)
{
    return otpCommand(thiz, command, input, inputLength, output, outputLength);
}

int System_getResetStatusSd()
{
    if (KEL_adapterGetProcessID() != kMainApplication) {
        KEL_INFO("System_getResetStatusSd Wrapper OK!!!\n");
        return 0;
    }
    // One thread serves the process however often the object is made again: a second would report each press twice.
    if (resetKeyWatched.exchange(true))
        return 0;
    const OSA_ThrAttrs attrs = atMiddlePriority("kel_system_reset_sd");
    const auto body = [](void* argument) -> int {
        System_getResetStatusThr(argument);
        return 0;
    };
    if (OSA_thrCreate(&attrs, body, nullptr, nullptr) != 0) {
        resetKeyWatched = false;
        return -1;
    }
    KEL_INFO("System_getResetStatusSd OK!!!\n");
    return 0;
}

void* System_getResetStatusThr(void* /*argument*/)
{
    watchResetKey();
}
