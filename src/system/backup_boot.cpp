// Which backup scheme this device boots with, and whether a watchdog must guard the start. The boot loader counts the
// starts that did not prove good, and after too many it boots the backup system; once a start is good, the watchdog
// feeding clears that count. The boot loader's decisions are read from the update-flag partition.
#include "base/bytes.h"
#include "base/lists.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/backup_boot.h>
#include <kel/boot_env.h>
#include <kel/flash.h>
#include <kel/system.h>

#include <osa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <unistd.h>

using namespace kel;

SystemWrapper* gwrapper = nullptr;

namespace {

constexpr uint32_t kSchemeV4 = 4;
constexpr uint32_t kScheme2 = 2;
constexpr uint8_t kRestored = 'f';
constexpr int kRestoreBlock = 0;
constexpr int kRestorePage = 5;
constexpr uint32_t kStartPeriodMs = 60000;
constexpr uint32_t kFeedEveryMs = 10000;
constexpr char kMarkerV4[] = "/var/aolFromBackUpV4";
constexpr char kPowerOffV4[] = "/var/powerOffBackUpV4";

/// The backupV4 upgrade's progress codes: while one stands, the upgrade is not finished.
constexpr int kUpgradeUnderWayStates[] = {0x7A, 0x75, 0x77};

bool upgradeUnderWay(int state)
{
    return isOneOf(state, kUpgradeUnderWayStates);
}

struct AolBackupInfo {
    char name[16];
    int (*needWatchdog)();
    uint32_t type;
    int32_t needDog;
};

constinit AolBackupInfo backupInfo{"backupV4", KEL_aolNeedWthdog0, kSchemeV4, 0};
/// The scheme that the boot loader follows; null before start-up and after shut-down, which threads that outlive the
/// unload may well be asking at the time.
constinit Shown<AolBackupInfo*> current;
constinit int daemonFlag = 0;
constinit bool threadStarted = false;

/// The rule of the schemes that the boot loader restores: 1 once a restored system has failed more than `limit` starts.
int restoredAndFailing(int limit, bool printAnswer, Caller caller = {})
{
    uint8_t flag = 0;
    if (KEL_flashReadBackUpFlag(kRestoreBlock, kRestorePage, 0, &flag) != 0) {
        KEL_INFO("%s:read backUpFLag fail !!!\n", caller.function);
        return 0;
    }
    if (flag != kRestored) {
        // Widened as a signed byte, as the device's tools expect to read it.
        KEL_INFO("%s:backUpFLag=%x,no restored!\n", caller.function, signedByte(flag));
        return 0;
    }
    int count = 0;
    if (KEL_readErrCount(&count) != 0) {
        print("KEL_readErrCount fail !\n");
        return 0;
    }
    if (count <= limit)
        return 0;
    if (printAnswer)
        print("%s:need watchdog!errCount=%d,backUpFLag=%x\n", caller.function, count, flag);
    return 1;
}

} // namespace

int KEL_isStrInFile(const char* path, const char* text)
{
    if (!path || !text) {
        print("%s : param err\n", "KEL_isStrInFile");
        return 0;
    }
    FILE* file = fopen(path, "re");
    if (!file) {
        print("Open file %s failed!\n", path);
        return 0;
    }
    // A whole line at a time: the kernel's command line is one long line, and a marker may stand anywhere in it.
    char* line = nullptr;
    size_t room = 0;
    int found = 0;
    while (getline(&line, &room, file) >= 0) {
        if (strstr(line, text)) {
            print("%s:%s\n", line, text);
            found = 1;
            break;
        }
    }
    free(line); // getline() hands its line to the caller, to be freed with free().
    fclose(file);
    return found;
}

int KEL_matchAolFlag(const char* text)
{
    const int found = KEL_isStrInFile("/proc/cmdline", text);
    print("KEL_matchAolFlag=%d\n", found);
    return found;
}

int KEL_OrvendProcess()
{
    char name[32] = {};
    daemonFlag = 0;
    const int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return daemonFlag;
    const ssize_t length = read(fd, name, sizeof name - 1);
    close(fd);
    if (length > 0 && name[length - 1] == '\n')
        name[length - 1] = '\0';
    daemonFlag = strstr(name, "Orvend") ? 1 : 0;
    return daemonFlag;
}

int KEL_aolSysInit()
{
    if (access(kMarkerV4, F_OK) == 0) {
        print("Aol boot from backup4 sys!\n");
        backupInfo.type = kSchemeV4;
        backupInfo.needWatchdog = KEL_aolNeedWthdog1;
        current.show(&backupInfo);
        return 0;
    }
    if (KEL_matchAolFlag(backupInfo.name) == 0) {
        backupInfo.type = kScheme2;
        backupInfo.needWatchdog = KEL_aolNeedWthdog2;
    }
    current.show(&backupInfo);
    KEL_OrvendProcess();
    return 0;
}

int KEL_aolInit()
{
    KEL_aolSysInit();
    if (current.get()->type == kSchemeV4 && KEL_writeBackupVer(kSchemeV4) != 0) {
        print("Fail to write Backup Flag\n");
        return -1;
    }
    return 0;
}

int KEL_aolDeInit()
{
    current.withdraw();
    return 0;
}

int KEL_aolGetBackUpVer()
{
    char value[255] = {};
    if (getBootParameter("sysbackup", value, sizeof value) != 0) {
        KEL_WARN("get armboot para sysbackup failed\n");
        return -1;
    }
    const unsigned long scheme = strtoul(value, nullptr, 10);
    print("%s:sysbackup=%s(%lx)\n", __func__, value, scheme);
    if (scheme == kSchemeV4) {
        backupInfo.needWatchdog = KEL_aolNeedWthdog0;
        backupInfo.type = kSchemeV4;
        current.show(&backupInfo);
        if (KEL_writeBackupVer(kSchemeV4) != 0) {
            print("Fail to write Backup Flag\n");
            return -1;
        }
    }
    return 0;
}

int KEL_aolBackUpV4()
{
    print("%s_%d:\n", __func__, __LINE__);
    KEL_aolGetBackUpVer();
    AolBackupInfo* const scheme = current.get();
    if (!scheme)
        return 0;
    if (scheme->needWatchdog)
        scheme->needDog = scheme->needWatchdog();
    return scheme->type == kSchemeV4 ? 1 : 0;
}

int KEL_aolNeedWatchdog()
{
    if (daemonFlag != 1)
        return 1;
    if (const AolBackupInfo* scheme = current.get(); scheme && scheme->needWatchdog) {
        print("%s:needDog=%d\n", __func__, scheme->needDog);
        return scheme->needDog;
    }
    print("%s:needDog=0\n", __func__);
    return 0;
}

int KEL_aolNeedClearCount()
{
    if (const AolBackupInfo* scheme = current.get(); !scheme || scheme->type != kSchemeV4)
        return 1;
    const int state = KEL_getUpdateState();
    if (upgradeUnderWay(state)) {
        print("need clear errCount,updateFlag=0x%x;\n", state);
        return 0;
    }
    return 1;
}

int KEL_aolNeedWthdog0()
{
    if (const int state = KEL_getUpdateState(); upgradeUnderWay(state)) {
        print("%s:need watchdog!flag=0x%x\n", __func__, state);
        // Tells the power-off handling that the upgrade was cut short.
        const int fd = open(kPowerOffV4, O_RDWR | O_CREAT | O_CLOEXEC, 0777);
        if (fd >= 0)
            close(fd);
        return 1;
    }
    return restoredAndFailing(4, true);
}

int KEL_aolNeedWthdog1()
{
    return 1;
}

int KEL_aolNeedWthdog2()
{
    return restoredAndFailing(3, false);
}

void debug_aol()
{
    if (threadStarted)
        return;
    threadStarted = true;
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, aol_handle_thread, nullptr) != 0)
        KEL_ERROR("creat AutoHandleThread");
}

void* aol_handle_thread(void*)
{
    uint8_t description[128] = {};
    SystemWrapper* wrapper = nullptr;
    if (createSystemWrapper(description, &wrapper) != 0 || !wrapper) {
        print("createSystemWrapper failed");
        print("watchdog_Init fail\n");
        return nullptr;
    }
    gwrapper = wrapper;
    wrapper->addRef(wrapper);
    if (wrapper->startWatchDogTimer(wrapper, kStartPeriodMs) != 0) {
        print("PAL:startWatchDogTimer failed");
        print("watchdog_Init fail\n");
        return nullptr;
    }
    for (;;) {
        if (SystemWrapper* object = gwrapper; object && object->resetWatchDogTimer) {
            if (object->resetWatchDogTimer(object) < 0)
                print("resetWatchDogTimer fail\n");
        }
        OSA_msleep(kFeedEveryMs);
    }
}
