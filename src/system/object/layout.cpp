// The system object is a table of words that programs built against older releases index directly, so every slot
// keeps its word.
#include <kel/system.h>

#include <cstddef>

namespace {

constexpr std::size_t word(std::size_t index)
{
    return index * sizeof(void*);
}

} // namespace

static_assert(sizeof(SystemWrapper) == word(128));
static_assert(offsetof(SystemWrapper, addRef) == word(1) && offsetof(SystemWrapper, release) == word(2));
static_assert(offsetof(SystemWrapper, getSystemInfo) == word(3) && offsetof(SystemWrapper, getMemoryInfo) == word(5));
static_assert(offsetof(SystemWrapper, beep) == word(6) && offsetof(SystemWrapper, rebootSystem) == word(7));
static_assert(offsetof(SystemWrapper, shutdownSystem) == word(8) &&
              offsetof(SystemWrapper, exitApplication) == word(10));
static_assert(offsetof(SystemWrapper, readCMOS) == word(11) && offsetof(SystemWrapper, writeCMOS) == word(12));
static_assert(offsetof(SystemWrapper, startWatchDogTimer) == word(13));
static_assert(offsetof(SystemWrapper, resetWatchDogTimer) == word(14));
static_assert(offsetof(SystemWrapper, upgradeMCU) == word(15) && offsetof(SystemWrapper, upgradeMCUV) == word(16));
static_assert(offsetof(SystemWrapper, getBootParameter) == word(17));
static_assert(offsetof(SystemWrapper, getSubModules) == word(19) && offsetof(SystemWrapper, slot20) == word(20));
static_assert(offsetof(SystemWrapper, getStartUpFlag) == word(21));
static_assert(offsetof(SystemWrapper, getFpgaUpgradeName) == word(23));
static_assert(offsetof(SystemWrapper, rtcReadTime) == word(24) && offsetof(SystemWrapper, rtcWriteTime) == word(25));
static_assert(offsetof(SystemWrapper, getCryptInfo) == word(27));
static_assert(offsetof(SystemWrapper, getCustomMemoryOperator) == word(28));
static_assert(offsetof(SystemWrapper, exMalloc) == word(29) && offsetof(SystemWrapper, resetSystem) == word(30));
static_assert(offsetof(SystemWrapper, getMaxExtMem) == word(31));
static_assert(offsetof(SystemWrapper, blockWaitForInit) == word(41));
static_assert(offsetof(SystemWrapper, getDeviceDistricts) == word(44));
static_assert(offsetof(SystemWrapper, setDeviceDistricts) == word(45));
static_assert(offsetof(SystemWrapper, exFreeNRV) == word(46) && offsetof(SystemWrapper, needReboot) == word(47));
static_assert(offsetof(SystemWrapper, lowPowerNRV) == word(49) && offsetof(SystemWrapper, defaultSync) == word(50));
static_assert(offsetof(SystemWrapper, getWakeupMode) == word(51));
static_assert(offsetof(SystemWrapper, getBackendCaps) == word(52));
static_assert(offsetof(SystemWrapper, getBackendState) == word(54));
static_assert(offsetof(SystemWrapper, dumpThreads) == word(56));
static_assert(offsetof(SystemWrapper, setBackendUpgradeState) == word(60));
static_assert(offsetof(SystemWrapper, getBackendUpgradeState) == word(61));
static_assert(offsetof(SystemWrapper, getHwidList) == word(62) && offsetof(SystemWrapper, setStandby) == word(63));
static_assert(offsetof(SystemWrapper, getDeviceBSN) == word(64) && offsetof(SystemWrapper, sysBackupCtrl) == word(65));
static_assert(offsetof(SystemWrapper, getDeviceBinderInfo) == word(66));
static_assert(offsetof(SystemWrapper, getSYSMemoryOperator) == word(67));
static_assert(offsetof(SystemWrapper, getLoadFile) == word(68) && offsetof(SystemWrapper, setLoadFile) == word(69));
static_assert(offsetof(SystemWrapper, setDeviceBSN) == word(70));
static_assert(offsetof(SystemWrapper, setDeviceTracingCode) == word(71));
static_assert(offsetof(SystemWrapper, getDeviceTracingCode) == word(72));
static_assert(offsetof(SystemWrapper, getSafeAbnormalInfo) == word(74));
static_assert(offsetof(SystemWrapper, setMaxSocketFdNum) == word(75));
static_assert(offsetof(SystemWrapper, getLoadFileList) == word(76));
static_assert(offsetof(SystemWrapper, setSafeAbnormalMonitorParam) == word(77));
static_assert(offsetof(SystemWrapper, setBootConfig) == word(78) && offsetof(SystemWrapper, getBootConfig) == word(79));
static_assert(offsetof(SystemWrapper, upgradeMCUV2) == word(80));
static_assert(offsetof(SystemWrapper, aolNeedWatchDog) == word(81));
static_assert(offsetof(SystemWrapper, getUpgradeSystemInfo) == word(82));
static_assert(offsetof(SystemWrapper, sendOtpCmd) == word(85));
static_assert(offsetof(SystemWrapper, factoryTestResetSystem) == word(86));

static_assert(sizeof(SystemTime) == 28);
static_assert(sizeof(SystemCryptInfo) == 17 && offsetof(SystemCryptInfo, userAttribute) == 16);
static_assert(sizeof(SystemBootConfig) == 8);
static_assert(sizeof(SystemHwidEntry) == 384 && offsetof(SystemHwidEntry, hwid) == 4);
