// Application control through the system object and the older free functions: reboot, shutdown, restart and exit, the
// clock and its SRAM, the start-up flag, the watchdog's legacy start and feed, and the reset to factory defaults.
#include "base/descriptor.h"
#include "base/lists.h"
#include "base/log.h"
#include "core/product_settings.h"
#include "system/upgrade_wait.h"

#include <kel/boot_env.h>
#include <kel/mcu.h>
#include <kel/misc.h>
#include <kel/net.h>
#include <kel/product.h>
#include <kel/reboot.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>
#include <kel/system.h>
#include <kel/watchdog.h>

#include <osa.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace kel;

static_assert(sizeof(SystemTime) == RTC_TIME_WORDS * sizeof(uint32_t));

namespace {

constexpr uint32_t KEM_MISC_IOCSET_REBOOT = 0xc0044d05;
constexpr Request<void> KEM_MCU_IOCSET_TIME{0xc0044d01};
constexpr unsigned kMcuShutDownHost = 2;
constexpr uint8_t kShutdownReason = 5;
constexpr uint8_t kHaltReason = 0;
constexpr uint32_t kStartUpStates = 7;
constexpr char kMcuNode[] = "/dev/kemMcu";

/// The SoCs whose products fall into a class, by HWID_SOC_TYPE: one whose class follows the product category, two
/// whose products are all of class 1, and one that only traffic cameras carry.
constexpr int kSocClassedByCategory = 9;
constexpr int kSocsOfClass1[] = {15, 16};
constexpr int kSocOfTrafficCameras = 27;

/// Where each word of the caller's time record stands in the driver's.
constexpr int kDriverWordOf[RTC_TIME_WORDS] = {5, 4, 3, 6, 2, 1, 0};

constinit std::atomic<bool> resetCountCleared = false;

int refuseNullObject(Caller caller = {})
{
    return fail(caller, "para: thiz  is NULL\n");
}

int refuseNullBuffer(Caller caller = {})
{
    // The separator is the GB2312 ideographic comma, which tools on the device match.
    return fail(caller, "para: thiz\xa1\xa2"
                        "buf  is NULL\n");
}

int readTime(SystemTime* time, Caller caller = {})
{
    if (!time)
        return fail(caller, "para: thiz or timeRead is NULL\n");
    uint32_t driver[RTC_TIME_WORDS] = {};
    if (KEL_rtcReadTime(driver) != 0)
        return -1;
    for (int word = 0; word < RTC_TIME_WORDS; ++word)
        time->words[word] = driver[kDriverWordOf[word]];
    return 0;
}

int writeTime(const SystemTime* time, Caller caller = {})
{
    if (!time)
        return fail(caller, "para: thiz or timeWrite is NULL\n");
    uint32_t driver[RTC_TIME_WORDS] = {};
    for (int word = 0; word < RTC_TIME_WORDS; ++word)
        driver[kDriverWordOf[word]] = time->words[word];
    return KEL_rtcWriteTime(driver);
}

} // namespace

int System_rebootSystem(SystemWrapper* thiz)
{
    if (!thiz)
        return refuseNullObject();
    rebootSystem();
    return 0;
}

int System_shutdownSystem(SystemWrapper* thiz)
{
    if (!thiz)
        return refuseNullObject();
    fputs("sys will shutdown\n", stderr);
    KEL_shutDownSystem();
    return 0;
}

int restartApplication()
{
    sync();
    rebootSystem();
    return 0;
}

int System_restartApplication(SystemWrapper* thiz)
{
    return thiz ? restartApplication() : refuseNullObject();
}

int exitApplication()
{
    sync();
    _exit(0);
}

int System_exitApplication(SystemWrapper* thiz)
{
    return thiz ? exitApplication() : refuseNullObject();
}

int readCMOS(uint32_t offset, void* buffer, uint32_t length)
{
    return KEL_rtcReadSram(offset, buffer, length);
}

int System_readCMOS(SystemWrapper* thiz, uint32_t offset, void* buffer, uint32_t length)
{
    return thiz && buffer ? readCMOS(offset, buffer, length) : refuseNullBuffer();
}

int writeCMOS(uint32_t offset, const void* buffer, uint32_t length)
{
    return KEL_rtcWriteSram(offset, buffer, length);
}

int System_writeCMOS(SystemWrapper* thiz, uint32_t offset, const void* buffer, uint32_t length)
{
    return thiz && buffer ? writeCMOS(offset, buffer, length) : refuseNullBuffer();
}

int System_getStartUpFlag(SystemWrapper* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: this,is NULL! \n");
    return KEL_getStartUpFlag();
}

int System_setStartUpFlag(SystemWrapper* thiz, uint32_t state)
{
    if (!thiz)
        return KEL_FAIL("para: this,is NULL! \n");
    if (state > kStartUpStates)
        return KEL_FAIL("para: state:%d is invalide! \n", static_cast<int>(state));
    if (state == SYSTEM_STARTUP_CLEAR_NET_RESET) {
        const uint8_t cleared = 0;
        return KEL_rtcWriteSram(RTC_SRAM_NETRESET, &cleared, sizeof cleared);
    }
    return KEL_setStartUpFlag(static_cast<uint8_t>(state));
}

int rtcReadTime(SystemTime* time)
{
    return readTime(time);
}

int System_rtcReadTime(SystemWrapper* thiz, SystemTime* time)
{
    return thiz ? readTime(time) : KEL_FAIL("para: thiz or timeRead is NULL\n");
}

int rtcWriteTime(const SystemTime* time)
{
    return writeTime(time);
}

int System_rtcWriteTime(SystemWrapper* thiz, const SystemTime* time)
{
    return thiz ? writeTime(time) : KEL_FAIL("para: thiz or timeWrite is NULL\n");
}

int System_getCustomMemoryOperator(SystemWrapper* thiz, CustomMemoryOperator* table)
{
    if (!thiz || !table)
        return KEL_FAIL("para: thiz or pOpt is NULL\n");
    return getCustomMemoryOperator(table);
}

int System_resetSystem(SystemWrapper* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    return resetSystem();
}

int System_factoryTestResetSystem(SystemWrapper* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    return resetSystemNoReboot() == 0 ? 0 : -1;
}

void KEL_sysReboot(uint8_t flag)
{
    system::waitWhileUpgrading();
    if (KEL_rtcWriteSram(RTC_SRAM_REBOOT, &flag, sizeof flag) != 0)
        KEL_WARN("Fail to write reboot flag\n");
    sync();
    OSA_msleep(200);
    KEL_INFO("KEL_sysReboot,system will reboot!!\n");
    if (KEL_miscIoctl(KEM_MISC_IOCSET_REBOOT, nullptr) != 0)
        KEL_WARN("Fail to reboot\n");
    for (;;)
        OSA_msleep(1000);
}

int shutdownSystem()
{
    const uint8_t reason = kHaltReason;
    KEL_rtcWriteSram(RTC_SRAM_REBOOT, &reason, sizeof reason);
    KEL_setStartUpFlag(kShutdownReason);
    fputs("sys will halt\n", stderr);
    OSA_msleep(1000);
    sync();
    if (!settings::productBeginsWith(settings::kMcuShutdownModels))
        return 0;

    McuObj* mcu = nullptr;
    if (KEL_mcuCreate(0, &mcu) != 0)
        return KEL_FAIL("Fail to create mcu!\n");
    uint32_t command = 0;
    if (KEL_mcuSendInfo(mcu, kMcuShutDownHost, &command) != 0)
        KEL_ERROR("Fail to shutdown host!\n");
    return KEL_mcuDelete(mcu);
}

int startWatchDogTimer(uint32_t period)
{
    if (app_auto() == 0)
        return -1;
    KEL_wdtOpen(period);
    return 0;
}

int resetWatchDogTimer()
{
    if (app_auto() == 0)
        return -1;
    // The first feed after a start proves that the system came up: the boot loader may forget its failures.
    if (!resetCountCleared.exchange(true))
        KEL_clearResetCount();
    KEL_wdtFeed(WDT_FEED_BOTH);
    return 0;
}

int KEL_PdtypeCheck()
{
    const char* name = nullptr;
    if (const int result = KEL_productGetName(&name); result != 0) {
        KEL_ERROR("productGetName %s Failed\n", name ? name : "");
        return result;
    }
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    if (soc == kSocClassedByCategory) {
        if (category == PRODUCT_SPEED_DOME || settings::productBeginsWith(settings::kPdtypeClass1Models))
            return 1;
        return category == PRODUCT_IP_CAMERA ? 1 : 0;
    }
    if (isOneOf(soc, kSocsOfClass1))
        return 1;
    if (soc == kSocOfTrafficCameras)
        return category == PRODUCT_TRAFFIC_CAMERA ? 2 : -1;
    return -1;
}

int KEL_syncTimeToMcu(void* time)
{
    if (!settings::productBeginsWith(settings::kMcuTimeSyncModels))
        return 0;
    const Descriptor mcu = Descriptor::open(kMcuNode, O_RDWR);
    if (!mcu)
        return KEL_FAIL("open failed\n");
    if (mcu.rawRequest(KEM_MCU_IOCSET_TIME.code, time) != 0)
        return KEL_FAIL("ioctl syncTimeToMcu failed\n");
    return 0;
}

int __sys_get_serialnumber(char* buffer, int length)
{
    if (!buffer || length <= 0)
        return -1;
    // A board whose serial number was never written carries eighteen zeros; its MAC address stands in.
    if (getBootParameter("ID", buffer, length) == 0 && strcmp(buffer, "000000000000000000") != 0)
        return 0;
    return NetGetMAC("eth0", buffer, length) == 0 ? 0 : -1;
}

int __sys_get_pthread_id()
{
    return static_cast<int>(gettid());
}
