// The flash module's start-up: the table and the geometry, the backup scheme, the lock between processes, and which
// copy of the firmware has booted.
#include "storage/flash/module.h"
#include "storage/flash/part_map.h"

#include <kel/backup_boot.h>
#include <kel/product.h>

#include <algorithm>
#include <osa.h>

namespace kel::flash {
namespace {

constexpr char kKeyFile[] = "/var/tmp/flashkey";
constexpr int kLockProject = 3;
constexpr char kBootSignFile[] = "/tmp/backupsign";

/// What the first start-up after boot decided, so that every later process agrees with it.
struct BootSign {
    uint32_t isSupportSwitchPart;
    uint32_t bootFromBack;
    int32_t bootVersion;
};
static_assert(sizeof(BootSign) == 12);

void openLock()
{
    if (KEL_productGetHwidInfo(HWID_CATEGORY) == PRODUCT_TRAFFIC_CAMERA)
        return;
    if (!ensureKeyFile(kKeyFile))
        return;
    const int32_t key = OSA_ipcMakeKey(kKeyFile, kLockProject);
    if (key == OSA_EFAIL)
        KEL_WARN("Fail to create semlock key.\n");
    else if (!module.lock.open(key))
        KEL_ERROR("OSA_ipcSemOpen() \n");
}

bool hasBackup(const PartionEntry& entry)
{
    return entry.backupOffset != 0 && static_cast<uint32_t>(entry.backupOffset) != UINT32_MAX;
}

/// True when every backed-up partition has both copies in the table, so that the boot loader can pick either.
bool tableHoldsBothCopies()
{
    int backedUp = 0;
    int paired = 0;
    for (const PartionEntry& entry : partitions()) {
        if (!hasBackup(entry) || textIn(entry.name) == "U-Boot")
            continue;
        ++backedUp;
        const bool found = std::ranges::any_of(partitions(), [&](const PartionEntry& other) {
            return &other != &entry && (other.offset == entry.offset || other.offset == entry.backupOffset);
        });
        paired += found;
    }
    if (backedUp != 0 && backedUp == paired)
        return true;
    KEL_INFO("bakcnt:%d, bakpartcnt:%d\n", backedUp, paired);
    return false;
}

int decideBootCopy()
{
    if (access(kBootSignFile, F_OK) == 0) {
        const Descriptor file = Descriptor::open(kBootSignFile, O_RDONLY);
        if (!file)
            return KEL_FAIL("fail to create file:%s\n", kBootSignFile);
        BootSign sign{};
        if (!file.readAll(bytesOf(sign)))
            return KEL_FAIL("fail to read bootfromback sign\n");
        module.isSupportSwitchPart = sign.isSupportSwitchPart;
        module.bootFromBack = sign.bootFromBack;
        module.bootVersion = static_cast<int8_t>(sign.bootVersion);
        return 0;
    }

    uint8_t version = 0;
    if (KEL_readBootBackupVerFromFlash(&version) != 0)
        return OSA_EFAIL;
    module.bootVersion = static_cast<int8_t>(version);
    module.bootFromBack = 0;
    if (driverValues().bootSupportSwitchPart == 0) {
        KEL_INFO("boot dont support switch part\n");
    } else if (tableHoldsBothCopies()) {
        module.isSupportSwitchPart = 1;
        uint8_t copy = 0;
        if (KEL_flashReadBackUpFlag(0, 4, 0, &copy) != 0)
            return OSA_EFAIL;
        module.bootFromBack = copy == kErased ? 0 : copy;
    }

    const Descriptor file = Descriptor::open(kBootSignFile, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file)
        return KEL_FAIL("fail to create file:%s\n", kBootSignFile);
    const BootSign sign{module.isSupportSwitchPart, module.bootFromBack, module.bootVersion};
    return file.writeAll(bytesOf(sign)) ? 0 : KEL_FAIL("Fail to write bootfromback sign to file\n");
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int KEL_flashIinit()
{
    if (probe() != 0)
        return OSA_EFAIL;

    if (partitionNamed("updateflag") >= 0) {
        KEL_INFO("Support backup partition !!!\n");
        module.backupVer = kBackupV2;
    } else {
        KEL_INFO("Not support backup partition !!!\n");
        module.backupVer = kNoBackup;
    }
    if (KEL_aolBackUpV4() == 1) {
        KEL_INFO("Support backupV4 !!!\n");
        module.backupVer = kBackupV4;
    }
    const FlashInfo& info = geometry();
    KEL_INFO(" Flashtype = %#x,patSize = %#x,rwSize = %#x,ersSize = %#x \n", info.flashType, info.patSize, info.rwSize,
             info.ersSize);
    openLock();

    if (module.backupVer == kBackupV2) {
        if (decideBootCopy() != 0)
            return OSA_EFAIL;
        setPartMapBackupOffset(UINT32_MAX);
        KEL_INFO("gFlashCtrlObj.isSupportSwitchPart:%d\n", module.isSupportSwitchPart);
        KEL_INFO("gFlashCtrlObj.bootFromBack:%d\n", module.bootFromBack);
        KEL_INFO("gFlashCtrlObj.bootVersion:%d\n", module.bootVersion);
    }
    return 0;
}

int KEL_flashDeinit()
{
    return 0;
}
