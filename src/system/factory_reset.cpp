// Reset to factory defaults. The firmware image names, in a keep-list, the paths that a reset must leave, and in a
// reset-dir list the folders to clean; a product without lists gets a fixed clean-up. A list that cannot be used
// stops the reset before anything is removed, because a wrong list would take the accounts and network settings.
#include "system/going_down.h"

#include "base/descriptor.h"
#include "base/log.h"
#include "system/upgrade_wait.h"

#include <kel/boot_env.h>
#include <kel/crc.h>
#include <kel/product.h>
#include <kel/reboot.h>
#include <kel/rtc.h>
#include <kel/system.h>
#include <kel/watchdog.h>

#include <osa.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;

namespace {

constexpr size_t kListPathSize = 128;
constexpr char kResetFlagFile[] = "/mnt/mtd/Config/resetFlag";
constexpr char kResetScript[] = "/usr/etc/qxopreset.sh";
constexpr char kDoorStationScript[] = "/usr/etc/resetSystem.sh end";
constexpr Request<void> KEM_DGS_IOCSET_CLEAR_ERROR{0x80044407};

constexpr size_t kFlagCovered = 23;
constexpr size_t kFlagCrcAt = 24;
constexpr size_t kFlagSize = 34;

constexpr uint32_t kSramResetFlag = 0;
constexpr uint32_t kSramGoingDown = 1;
constexpr uint32_t kSramNetReset = 39;
constexpr uint32_t kSramNetCrc = 40;
constexpr uint8_t kNetSettingsReset = 'f';
/// The traffic cameras of this sub-category start their application by themselves after a reset, without a keyboard.
constexpr int kSelfStartingSubCategory = 3;

/// A list read from its file, freed at the end of its scope.
struct PathList {
    WhiteFileDes des{};
    PathList() = default;
    PathList(const PathList&) = delete;
    ~PathList() { destroyWhiteFileDes(&des); }
};

/// Deletes each of the folders and makes it anew, empty.
void renew(std::initializer_list<const char*> folders)
{
    for (const char* folder : folders) {
        if (access(folder, F_OK) == 0) {
            KEL_deleteFile(folder);
            mkdir(folder, 0777);
        }
    }
}

bool chooseLists(char* keepList, char* resetDirs)
{
    const char* name = checkResetFileFlag() == 1 ? "FactoryDefault.WhiteListEX" : "FactoryDefault.WhiteList";
    for (const char* folder : {"/mnt/pd/", "/mnt/custom/"}) {
        snprintf(keepList, kListPathSize, "%s%s", folder, name);
        snprintf(resetDirs, kListPathSize, "%sFactoryDefault.ResetDir", folder);
        if (access(keepList, F_OK) == 0 && access(resetDirs, F_OK) == 0)
            return true;
    }
    return false;
}

bool hasLists()
{
    char keepList[kListPathSize];
    char resetDirs[kListPathSize];
    return chooseLists(keepList, resetDirs);
}

void clearRtcMarkers()
{
    const uint8_t zero = 0;
    if (productCategory() == PRODUCT_DOOR_STATION) {
        KEL_rtcWriteSram(kSramResetFlag, &zero, 1);
        KEL_rtcWriteSram(kSramGoingDown, &zero, 1);
        KEL_DEBUG("clear cmos_rv success!\n");
        return;
    }
    // The network configuration takes a broken copy of eth0's settings for a reset one.
    const uint8_t zeros[4] = {};
    KEL_rtcWriteSram(kSramNetReset, &kNetSettingsReset, 1);
    KEL_rtcWriteSram(kSramResetFlag, &zero, 1);
    KEL_rtcWriteSram(kSramGoingDown, &zero, 1);
    KEL_rtcWriteSram(kSramNetCrc, zeros, sizeof zeros);
    KEL_DEBUG("clear cmos success!\n");
}

void clearDgsErrCode()
{
    if (const Descriptor dgs = Descriptor::open("/dev/dgs", O_RDWR); !dgs)
        KEL_INFO("dgs file not exist!\n");
    else if (dgs.request(KEM_DGS_IOCSET_CLEAR_ERROR) < 0)
        KEL_ERROR("Failed to ioctl dgs\n");
    if (productCategory() == PRODUCT_DOOR_STATION)
        run_sys(kDoorStationScript);
}

/// The caller's feeding thread may be the one that waits.
void feedWhileWaiting()
{
    KEL_wdtFeed(WDT_FEED_2);
    KEL_wdtFeed(WDT_FEED_1);
}

} // namespace

int checkResetFileFlag()
{
    if (access(kResetFlagFile, F_OK) != 0)
        return 0;
    const Descriptor file = Descriptor::open(kResetFlagFile, O_RDONLY);
    if (!file) {
        KEL_ERROR("check Reset File Flag, open %s failed.\n", kResetFlagFile);
        return 0;
    }
    char bytes[kFlagSize + 1] = {};
    if (file.read(bytesAt(bytes, kFlagSize)) != static_cast<ssize_t>(kFlagSize))
        KEL_WARN("check Reset File Flag, readSize error.\n");

    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 0; at < kFlagCovered; ++at)
        crc = crc32_table[(crc ^ static_cast<uint8_t>(bytes[at])) & 0xFF] ^ (crc >> 8);
    crc = ~crc;
    uint64_t stored = 0;
    for (size_t at = kFlagCrcAt; at < kFlagSize && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
        stored = stored * 10 + static_cast<uint64_t>(bytes[at] - '0');
    if (stored != crc)
        return 0;
    KEL_INFO("check success reboot Flag.\n");
    return 1;
}

int searchWhiteFile(char* keepList, char* resetDirs)
{
    if (!keepList || !resetDirs)
        return -1;
    return chooseLists(keepList, resetDirs) ? 0 : -1;
}

int resetSystemByWhiteFile()
{
    char keepPath[kListPathSize];
    char dirsPath[kListPathSize];
    if (const int result = searchWhiteFile(keepPath, dirsPath); result != 0)
        return KEL_FAIL("reset System By White File, search White File failed, ret = %d.\n", result);
    PathList keepList;
    if (const int result = creatWhiteFileDes(keepPath, &keepList.des); result != 0)
        return KEL_FAIL("reset System By White File, creat White File Des failed, path = %s, ret = %d.\n", keepPath,
                        result);
    PathList resetDirs;
    if (const int result = creatWhiteFileDes(dirsPath, &resetDirs.des); result != 0)
        return KEL_FAIL("reset System By White File, creat White File Des failed, path = %s, ret = %d.\n", dirsPath,
                        result);
    dealWhiteFileDes(&resetDirs.des, &keepList.des);
    if (productCategory() == PRODUCT_TRAFFIC_CAMERA)
        storeDeviceParameter();
    return 0;
}

void resetSystemDefault()
{
    for (const char* path :
         {"/mnt/mtd/Config/", "/mnt/backup/Config/", "/mnt/mtd/Log", "/mnt/mtd/net/", "/mnt/mtd/bootConfig"})
        KEL_deleteFile(path);
    for (const char* folder : {"/mnt/mtd/Config", "/mnt/mtd/Log", "/mnt/backup/Config", "/mnt/mtd/net"})
        mkdir(folder, 0777);
    renew({"/mnt/mtd/audiofiles", "/mnt/backup/audiofiles", "/mnt/mtd/Database", "/mnt/backup/Database",
           "/mnt/appdata/IPCPersonData", "/mnt/appdata/Database", "/mnt/appData/database", "/mnt/mtd/MultiSensor"});
    for (const char* file : {"/mnt/mtd/MultiSensor.sh", "/mnt/mtd/sensorInfo", "/mnt/mtd/sensor_rect_info"}) {
        if (access(file, F_OK) == 0)
            KEL_deleteFile(file);
    }
    renew({"/mnt/mtd/qxsv/cert/"});
    switch (productCategory()) {
    case PRODUCT_TRAFFIC_CAMERA:
        storeDeviceParameter();
        break;
    case PRODUCT_SPEED_DOME:
        renew({"/ext/intelligent/", "/ext/MultiSensor"});
        break;
    case PRODUCT_IP_CAMERA:
        renew({"/mnt/data/intell/", "/mnt/appdata/"});
        break;
    default:
        break;
    }
}

void resetSystemLocalExDefault()
{
    KEL_deleteConfig("/mnt/mtd/Config/");
    KEL_deleteConfig("/mnt/backup/Config/");
    renew({"/mnt/mtd/audiofiles", "/mnt/backup/audiofiles", "/mnt/mtd/Database", "/mnt/backup/Database"});
    if (productCategory() == PRODUCT_SPEED_DOME)
        renew({"/ext/intelligent/"});
    renew({"/mnt/mtd/qxsv/cert/"});
}

int resetSystemLocal(int reboot)
{
    KEL_INFO("resetSystem: i will reboot\n");
    system::waitWhileUpgrading(feedWhileWaiting);
    if (access(kResetScript, F_OK) == 0) {
        KEL_INFO("reset system by qxopshell file.\n");
        run_sys(kResetScript);
    }
    if (hasLists()) {
        KEL_INFO("reset system by white file.\n");
        if (resetSystemByWhiteFile() != 0)
            return KEL_FAIL("reset System Local Failed.\n");
    } else {
        KEL_INFO("reset system default.\n");
        resetSystemDefault();
    }
    clearRtcMarkers();
    clearDgsErrCode();
    if (KEL_productGetHwidInfoByChip(0, HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA &&
        KEL_productGetHwidInfoByChip(0, HWID_SUB_CATEGORY) == kSelfStartingSubCategory) {
        KEL_INFO("set boot paramter............\n");
        setBootParameter("appauto", "1");
        setBootParameter("qx_keyboard", "0");
    }
    OSA_msleep(1000);
    if (reboot == 1)
        KEL_rebootLocal();
    return 0;
}

int resetSystemLocalEx(int reboot)
{
    if (hasLists()) {
        KEL_INFO("reset system by white file.\n");
        if (resetSystemByWhiteFile() != 0)
            return KEL_FAIL("reset System LocalEx Failed.\n");
    } else {
        KEL_INFO("reset systemEx default.\n");
        resetSystemLocalExDefault();
    }
    if (productCategory() == PRODUCT_TRAFFIC_CAMERA)
        storeDeviceParameter();
    if (reboot == 1) {
        KEL_INFO("rebootSystem: i will reboot.\n");
        KEL_rebootLocal();
    }
    return 0;
}
