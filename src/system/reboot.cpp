// Rebooting and powering off. The next start reads why the system went down from RTC SRAM byte 1.
#include "system/going_down.h"

#include "base/log.h"
#include "system/upgrade_wait.h"

#include <kel/boot_env.h>
#include <kel/flag_file.h>
#include <kel/flash.h>
#include <kel/front_panel.h>
#include <kel/misc.h>
#include <kel/monitor.h>
#include <kel/product.h>
#include <kel/reboot.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>
#include <kel/system.h>
#include <kel/watchdog.h>

#include <osa.h>

#include <cstring>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace kel;

namespace {

constexpr unsigned KEM_MISC_IOCSET_REBOOT = 0xc0044d05;
constexpr unsigned KEM_MISC_IOCSET_SHUT_DOWN = 0xc0044d0f;
constexpr unsigned KEM_MISC_IOCSET_RESET_SYNC = 0xc0044d2b;
constexpr unsigned KEM_MISC_IOCGET_RESET_SYNC = 0xc0044d2c;

constexpr uint32_t kSramGoingDown = 1;
constexpr uint8_t kWentDownByReboot = 0;
constexpr uint8_t kWentDownByShutdown = 5;
constexpr unsigned kShutdownMarker = 11;

constexpr int kFlagBlockCount = 1;
constexpr int kCountPage = 0;
constexpr int kVersionPage = 2;

constexpr unsigned kLedsOff = 0xFFFFFFFF;

/// The LED record of the misc driver: a first word of all ones switches every LED off.
struct LedRecord {
    uint32_t led;
    uint8_t reserved[28];
};
static_assert(sizeof(LedRecord) == 32);

} // namespace

int kel::productCategory()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY);
}

void kel::toSlaveChips(uint32_t command)
{
    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0) {
        KEL_WARN("KEL_getChipInfo err\n");
        return;
    }
    if (chip.count < 2 || chip.index != 0)
        return;
    for (uint32_t slave = 1; slave < chip.count; ++slave) {
        if (KEL_system2SlaveChip(slave, command, nullptr, nullptr, 0, OSA_TIMEOUT_FOREVER) != 0)
            KEL_WARN("Failed to reboot chip[%d]\n", slave);
    }
}

void kel::storeDeviceParameter()
{
    char flag[32] = {};
    if (getBootParameter("djflag", flag, sizeof flag) != 0)
        KEL_ERROR("getBootParameter is failed \n");
    flag[sizeof flag - 1] = '\0';
    const uint8_t parameter = strchr(flag, '1') ? 1 : 0;
    KEL_setDevicePara(&parameter);
}

int KEL_getResetSync(ResetSync* record)
{
    if (!record)
        return KEL_FAIL("pResetSync is null!\n");
    if (KEL_miscIoctl(KEM_MISC_IOCGET_RESET_SYNC, record) != 0)
        return KEL_FAIL("get sync info failed!\n");
    return 0;
}

int KEL_setResetSync(ResetSync* record)
{
    if (!record)
        return KEL_FAIL("pResetSync is null!\n");
    if (KEL_miscIoctl(KEM_MISC_IOCSET_RESET_SYNC, record) != 0)
        return KEL_FAIL("set sync info failed!\n");
    return 0;
}

void rebootSystem()
{
    KEL_INFO("rebootSystem: i will reboot\n");
    sync();
    OSA_msleep(200);
    KEL_reboot();
}

void KEL_reboot()
{
    toSlaveChips(SYSTEM_SLAVE_REBOOT);
    KEL_rebootLocal();
}

void KEL_rebootLocal()
{
    KEL_INFO("REBOOT PID = %d, TID = %d\n", getpid(), static_cast<int>(syscall(SYS_gettid)));
    system::waitWhileUpgrading();

    LedRecord leds{.led = kLedsOff, .reserved = {}};
    KEL_ledSet(&leds);
    if (KEL_rtcWriteSram(kSramGoingDown, &kWentDownByReboot, 1) != 0)
        KEL_WARN("Fail to write reboot flag\n");
    KEL_clearResetCount();
    sync();
    KEL_ledResetEx();
    KEL_lcdPowerDown();
    KEL_INFO("kel:system will reboot!!\n");
    OSA_msleep(1000);

    if (KEL_miscIoctl(KEM_MISC_IOCSET_REBOOT, nullptr) != 0) {
        KEL_WARN("Fail to reboot, try system reboot\n");
        reboot(RB_AUTOBOOT);
    }
    for (;;)
        OSA_msleep(1000);
}

void KEL_clearResetCount()
{
    bool failed = KEL_flashClearBackUpFlag(kFlagBlockCount) != 0;
    // The erase took the backup version with it; the boot loader needs it back.
    if (uint8_t version = 0; KEL_readBackupVer(&version) == 0)
        failed |= KEL_flashWriteBackUpFlag(kFlagBlockCount, kVersionPage, 0, static_cast<char>(version)) != 0;
    failed |= KEL_flashWriteBackUpFlag(kFlagBlockCount, kCountPage, 0, 0) != 0;
    if (failed)
        KEL_ERROR("Fail to clear reset count flag\n");
}

int resetSystem()
{
    KEL_WARN("***********************resetSystem********************\n");
    if (productCategory() == PRODUCT_DOOR_STATION)
        run_sys("/usr/etc/resetSystem.sh start");
    toSlaveChips(SYSTEM_SLAVE_RESET);
    return resetSystemLocal(1);
}

int resetSystemNoReboot()
{
    KEL_WARN("***********************resetSystemNoReboot********************\n");
    if (productCategory() == PRODUCT_DOOR_STATION)
        run_sys("/usr/etc/resetSystem.sh start");
    toSlaveChips(SYSTEM_SLAVE_RESET);
    // A failed reset is no reset: the caller must not be told that it is done.
    if (resetSystemLocal(0) != 0)
        return -1;
    mkdir("/mnt/mtd/Config", 0777);
    print("system reset ok! this process do not reboot!\n");
    return 0;
}

int resetSystemEx()
{
    KEL_INFO("resetSystemEx: i will reset.\n");
    return resetSystemLocalEx(0);
}

void KEL_shutDownSystem()
{
    KEL_INFO("ShutDownSystem: i will Power Off\n");
    if (KEL_setShutDownFlag(kShutdownMarker) != 0)
        KEL_ERROR("KEL_setShutDownFlag: SHUTDOWN_CMD failed");
    if (KEL_rtcWriteSram(kSramGoingDown, &kWentDownByShutdown, 1) != 0)
        KEL_WARN("Fail to write shutdown reboot flag\n");
    sync();
    KEL_INFO("kel:system will shut down!!\n");
    OSA_msleep(200);
    if (KEL_miscIoctl(KEM_MISC_IOCSET_SHUT_DOWN, nullptr) != 0)
        KEL_ERROR("KEM_MISC_IOCSET_SHUT_DOWN failed");
}

void KEL_resetSysConfig()
{
    if (productCategory() == PRODUCT_TRAFFIC_CAMERA)
        storeDeviceParameter();
    KEL_reboot();
}
