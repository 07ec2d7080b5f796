// Reset to factory defaults. The firmware image names, in a keep-list, the paths that a reset must leave, and in a
// reset-dir list the folders to clean; a product without lists gets a fixed clean-up. A list that cannot be used
// stops the reset before anything is removed, because a wrong list would take the accounts and network settings.
#include "system/going_down.h"

#include "base/log.h"
#include "base/text.h"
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
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;

namespace {

constexpr size_t kPathSize = 4096;
constexpr size_t kLineSize = 4096;
constexpr size_t kListPathSize = 128;
constexpr char kResetFlagFile[] = "/mnt/mtd/Config/resetFlag";
constexpr char kResetScript[] = "/usr/etc/qxopreset.sh";
constexpr char kDoorStationScript[] = "/usr/etc/resetSystem.sh end";
constexpr unsigned KEM_DGS_IOCSET_CLEAR_ERROR = 0x80044407;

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

/// Regular files and symbolic links have S_IFREG set, and neither S_IFDIR nor S_IFIFO.
constexpr mode_t kFileOrLinkBits = S_IFREG | S_IFDIR | S_IFIFO;

/// The first match stops the walk there: the path and everything below it stay.
bool isKept(const char* path, const WhiteFileDes& keepList)
{
    for (const char* entry = keepList.buffer; *entry; entry += strlen(entry) + 1) {
        if (fnmatch(entry, path, FNM_PATHNAME | FNM_PERIOD) == 0) {
            KEL_INFO("whiteFile:%s\n", path);
            return true;
        }
    }
    return false;
}

/// Regular files and symbolic links: a link is removed itself, never followed.
bool isFileOrLink(const struct stat& status)
{
    return (status.st_mode & kFileOrLinkBits) == S_IFREG;
}

/// Calls `each` with the path of every entry of the open folder. An entry whose path would not fit is skipped.
template <class Each>
void forEachEntry(DIR* folder, const char* path, Each each)
{
    const size_t length = strlen(path);
    const bool endsInSlash = length > 0 && path[length - 1] == '/';
    while (const dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char child[kPathSize];
        const int written = snprintf(child, sizeof child, "%s%s%s", path, endsInSlash ? "" : "/", entry->d_name);
        if (written < 0 || static_cast<size_t>(written) >= sizeof child)
            continue;
        each(child);
    }
}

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

/// Drops every line feed, carriage return and blank, and the final "/*" or "/" of a folder.
size_t trim(char* line)
{
    size_t kept = 0;
    for (const char* from = line; *from; ++from) {
        if (*from != '\n' && *from != '\r' && *from != ' ')
            line[kept++] = *from;
    }
    line[kept] = '\0';
    if (kept > 2) {
        if (line[kept - 2] == '/' && line[kept - 1] == '*')
            kept -= 2;
        else if (line[kept - 1] == '/')
            kept -= 1;
    } else if (kept == 2 && line[1] == '/') {
        kept = 1;
    }
    line[kept] = '\0';
    return kept;
}

/// The file's lines, not counting those that are a lone line feed; -1 when it does not open.
int countLines(const char* path)
{
    TextFile file{path};
    if (!file)
        return -1;
    int count = 0;
    char line[kLineSize];
    while (file.readLine(line)) {
        if (strcmp(line, "\n") != 0)
            ++count;
    }
    return count;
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
    if (const int fd = open("/dev/dgs", O_RDWR | O_CLOEXEC); fd < 0) {
        KEL_INFO("dgs file not exist!\n");
    } else {
        if (ioctl(fd, KEM_DGS_IOCSET_CLEAR_ERROR, nullptr) < 0)
            KEL_ERROR("Failed to ioctl dgs\n");
        close(fd);
    }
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
    const int fd = open(kResetFlagFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        KEL_ERROR("check Reset File Flag, open %s failed.\n", kResetFlagFile);
        return 0;
    }
    char bytes[kFlagSize + 1] = {};
    if (read(fd, bytes, kFlagSize) != static_cast<ssize_t>(kFlagSize))
        KEL_WARN("check Reset File Flag, readSize error.\n");
    close(fd);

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

int paresWhiteFile(WhiteFileDes* des, const char* path)
{
    if (!des || !des->buffer || des->count < 0 || des->size < 0)
        return -1;
    TextFile file{path};
    if (!file)
        return KEL_FAIL("pares White File, fopen failed, path:%s.\n", path);
    // An entry with its terminator takes no more than the piece of the file that it came from and one byte, which
    // the count gives; the zero byte after the last entry ends the list. A file that grew after it was measured
    // would not fit, and is refused.
    const size_t room = static_cast<size_t>(des->count) + static_cast<size_t>(des->size);
    size_t used = 0;
    char line[kLineSize];
    while (file.readLine(line)) {
        const size_t length = trim(line);
        if (length == 0)
            continue;
        if (length + 1 > room - used)
            return KEL_FAIL("pares White File, the file changed, path:%s.\n", path);
        memcpy(des->buffer + used, line, length + 1);
        used += length + 1;
    }
    return 0;
}

int creatWhiteFileDes(const char* path, WhiteFileDes* des)
{
    if (!path || !des)
        return -1;
    struct stat status {};
    const int size = stat(path, &status) == 0 ? static_cast<int>(status.st_size) : -1;
    if (size < 1)
        return KEL_FAIL("creat White FileDes, get File Size failed, path = %s, size = %d.\n", path, size);
    const int count = countLines(path);
    if (count < 1)
        return KEL_FAIL("creat White FileDes, get File Size failed, path = %s, size = %d.\n", path, count);
    const size_t room = static_cast<size_t>(count) + static_cast<size_t>(size);
    *des = {.buffer = static_cast<char*>(calloc(room + 1, 1)), .count = count, .size = size};
    if (!des->buffer)
        return KEL_FAIL("creat White FileDes, malloc failed, p1 = %d.\n", static_cast<int>(room));
    // A list of blank lines names nothing: as a keep-list it would let the walk take everything.
    if (paresWhiteFile(des, path) != 0 || des->buffer[0] == '\0') {
        destroyWhiteFileDes(des);
        return KEL_FAIL("creat White FileDes, pares White File failed, p1 = %s.\n", path);
    }
    return 0;
}

void destroyWhiteFileDes(WhiteFileDes* des)
{
    if (!des || !des->buffer)
        return;
    free(des->buffer);
    des->buffer = nullptr;
}

void traverseMatchWhiteFile(const char* path, const WhiteFileDes* keepList)
{
    if (!path || !keepList || !keepList->buffer || isKept(path, *keepList))
        return;
    struct stat status {};
    if (lstat(path, &status) != 0)
        return;
    if (isFileOrLink(status)) {
        if (const int result = remove(path); result != 0)
            logError(Caller{"oneMatchWhiteFile"}, "one Match White File, remove failed, ret = %d.\n", result);
        return;
    }
    DIR* folder = S_ISDIR(status.st_mode) ? opendir(path) : nullptr;
    if (!folder)
        return;
    forEachEntry(folder, path, [keepList](const char* child) { traverseMatchWhiteFile(child, keepList); });
    closedir(folder);
    // Fails while something below was kept, and the folder stays.
    rmdir(path);
}

void dealWhiteFileDes(const WhiteFileDes* resetDirs, const WhiteFileDes* keepList)
{
    if (!resetDirs || !resetDirs->buffer)
        return;
    for (const char* entry = resetDirs->buffer; *entry; entry += strlen(entry) + 1)
        traverseMatchWhiteFile(entry, keepList);
}

int resetSystemByWhiteFile()
{
    char keepPath[kListPathSize];
    char dirsPath[kListPathSize];
    if (const int result = searchWhiteFile(keepPath, dirsPath); result != 0)
        return KEL_FAIL("reset System By White File, search White File failed, ret = %d.\n", result);
    WhiteFileDes keepList{};
    if (const int result = creatWhiteFileDes(keepPath, &keepList); result != 0)
        return KEL_FAIL("reset System By White File, creat White File Des failed, path = %s, ret = %d.\n", keepPath,
                        result);
    WhiteFileDes resetDirs{};
    if (const int result = creatWhiteFileDes(dirsPath, &resetDirs); result != 0) {
        destroyWhiteFileDes(&keepList);
        return KEL_FAIL("reset System By White File, creat White File Des failed, path = %s, ret = %d.\n", dirsPath,
                        result);
    }
    dealWhiteFileDes(&resetDirs, &keepList);
    destroyWhiteFileDes(&keepList);
    destroyWhiteFileDes(&resetDirs);
    if (productCategory() == PRODUCT_TRAFFIC_CAMERA)
        storeDeviceParameter();
    return 0;
}

int KEL_deleteFile(const char* path)
{
    if (!path)
        return -1;
    struct stat status {};
    if (lstat(path, &status) != 0)
        return -1;
    if (isFileOrLink(status)) {
        if (remove(path) == 0)
            return 0;
        return KEL_FAIL("remove pPath failed\n");
    }
    if (!S_ISDIR(status.st_mode))
        return 0;
    if (DIR* folder = opendir(path)) {
        forEachEntry(folder, path, [](const char* child) { KEL_deleteFile(child); });
        closedir(folder);
    }
    return rmdir(path) == 0 ? 0 : -1;
}

void KEL_deleteConfig(const char* folder)
{
    static constexpr std::string_view kKept[] = {
        "/mnt/mtd/Config/Account1Sec",     "/mnt/backup/Config/Account2Sec",
        "/mnt/mtd/Config/Sha1Account1Sec", "/mnt/backup/Config/Sha1Account2Sec",
        "/mnt/mtd/Config/UserInfo1",       "/mnt/mtd/Config/UserInfo2",
        "/mnt/mtd/Config/network",         "/mnt/mtd/Config/network1",
        "/mnt/backup/Config/network",      "/mnt/backup/Config/network2",
        "/mnt/mtd/Config/network2",        "/mnt/mtd/Config/deviceInfo",
    };
    if (!folder)
        return;
    struct stat status {};
    if (lstat(folder, &status) != 0)
        return;
    if (isFileOrLink(status)) {
        KEL_deleteFile(folder);
        return;
    }
    DIR* entries = S_ISDIR(status.st_mode) ? opendir(folder) : nullptr;
    if (!entries)
        return;
    forEachEntry(entries, folder, [](const char* child) {
        KEL_INFO("is_AccountSec_file path is %s\n", child);
        for (const std::string_view kept : kKept) {
            if (kept == child) {
                KEL_INFO("result is true\n");
                return;
            }
        }
        KEL_deleteFile(child);
    });
    closedir(entries);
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
