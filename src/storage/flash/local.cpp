// The flash object of this chip. It holds the lock between processes from its creation to its last release, and that
// release records the end of an upgrade.
#include "base/counted.h"
#include "storage/flash/module.h"
#include "storage/flash/part_map.h"
#include "storage/flash/state.h"

#include <kel/fpga_flash.h>
#include <kel/product.h>
#include <kel/record.h>

#include <array>
#include <cerrno>
#include <sys/wait.h>
#include <utility>

static_assert(sizeof(FlashCaps) == 128 && offsetof(FlashCaps, switchPart) == 12);
static_assert(sizeof(RawFlashDesc) == 128 && offsetof(RawFlashDesc, keepFileSystems) == 8);
static_assert(sizeof(FlashPartWriteInfo) == 40 && offsetof(FlashPartWriteInfo, address) == 8 &&
              offsetof(FlashPartWriteInfo, epAddr) == 32);
static_assert(offsetof(RawFlash, writePartition) == 13 * 4 && offsetof(RawFlash, getPrevUpgradedType) == 18 * 4);

namespace kel::flash {
namespace {

/// Run at every creation, so that the product can prepare for an upgrade.
constexpr char kUpgradeHook[] = "/usr/etc/flash_prepare.sh";
constexpr char kNoObject[] = "para:pFlashInfo is NULL\n";

/// One local flash in a process: a creation waits on the flash lock for the last release of the object before it.
/// A release at 0 gives 0. The count is signed, as the module-wide count that it stands for.
struct LocalFlash : Counted<LocalFlash, RawFlash, CountPolicy{.releaseTooMany = 0, .signedCount = true}> {
    explicit LocalFlash(uint32_t keepFileSystems);
    /// The last release: closes the flash and gives back the lock.
    void retire();

    // The private data that callers see is four words, the last of them the descriptor's word 2, not the count.
    std::array<uint32_t, 4> priv{};
};

bool usesLock()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_TRAFFIC_CAMERA;
}

int Flash_doScript()
{
    if (access(kUpgradeHook, F_OK) != 0) {
        KEL_INFO("file %s don't exit!\n", kUpgradeHook);
        return 0;
    }
    const pid_t child = vfork();
    if (child < 0)
        return KEL_FAIL("vfork() failed>>>>\n");
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", kUpgradeHook, static_cast<char*>(nullptr));
        _exit(127);
    }
    // A child of vfork() may only exec or exit, so the parent, resumed once the child has run the shell, logs the
    // child's line for it.
    KEL_INFO("inclild ppid=%d pid=%d>>>>>\n", static_cast<int>(getpid()), static_cast<int>(child));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return OSA_EFAIL;
    }
    return status;
}

void openPartitions()
{
    const Lock lock{module.mutex};
    if (module.partitionsOpen) {
        KEL_WARN_BARE("RawFlash has opend already!\n");
        return;
    }
    module.partitionsOpen = true;
    for (size_t index = 0; index < partitions().size(); ++index) {
        const FixedText path = nodePath(index);
        PartitionState& state = partitionStates()[index];
        state.node = Descriptor::open(path.c_str());
        if (!state.node)
            logLine(Level::Error, "open %s failed \n", path.c_str());
        else
            Flash_createPartionTab(index, state.node.fd());
    }
}

/// With module.mutex held.
void closePartitions()
{
    for (PartitionState& state : partitionStates())
        state.node.close();
    forgetGoodBlocks();
    forgetSpan();
    module.partitionsOpen = false;
    module.curPart = -1;
}

/// Whether a write began an upgrade whose end is not yet recorded; it is recorded from now on.
bool endWrite()
{
    const Lock lock{module.mutex};
    return std::exchange(module.writeStarted, false);
}

uint8_t updateState()
{
    const Lock lock{module.mutex};
    return module.updateState;
}

bool isAborted()
{
    const Lock lock{module.mutex};
    return module.aborted;
}

/// A release that is not aborted records the end of the upgrade the object has written.
void recordEnd()
{
    bool complete = true;
    if (endWrite()) {
        if (module.backupVer == kBackupV4) {
            KEL_flashClearBackUpFlag(0);
            const Lock lock{module.mutex};
            gBackupState = module.updateState;
        } else if (updateState() == UPDATE_STATE_START) {
            KEL_flashWriteBackUpFlag(0, 1, 0, static_cast<char>(UPDATE_STATE_END));
            setUpdateState(UPDATE_STATE_END);
        } else {
            complete = false;
        }
    }
    if (complete)
        KEL_recordCompleteUpdate();
}

int Flash_addref(RawFlash* thiz)
{
    LocalFlash* self = LocalFlash::of(thiz);
    return self ? self->addRef() : KEL_FAIL("para:thiz is NULL\n");
}

int Flash_release(RawFlash* thiz)
{
    LocalFlash* self = LocalFlash::of(thiz);
    if (!self)
        return KEL_FAIL(kNoObject);
    sync();
    if (!isAborted())
        recordEnd();
    return self->release();
}

void LocalFlash::retire()
{
    Flash_writeUpgradeFlag(kFlashIdle);
    {
        const Lock lock{module.mutex};
        if (module.fpgaOpen) {
            KEL_fpgaFlashClose();
            module.fpgaOpen = false;
        }
        closePartitions();
    }
    sync();
    KEL_INFO("sync ...... \n");
    if (usesLock()) {
        KEL_INFO("Flash try close ...... \n");
        module.lock.unlock();
    }
    KEL_INFO("Flash close ...... \n");
    delete this;
}

int Flash_abort(RawFlash* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    const Lock lock{module.mutex};
    module.aborted = true;
    return 0;
}

int Flash_getCaps(RawFlash* thiz, FlashCaps* caps)
{
    if (!thiz || !caps)
        return OSA_EFAIL;
    caps->norFlash = isNor() ? 1 : 0;
    caps->blockSize = isNor() ? geometry().rwSize : geometry().ersSize;
    caps->totalSize = driverValues().totalSize;
    if (caps->totalSize == 0) {
        for (const PartionEntry& entry : partitions())
            caps->totalSize += static_cast<uint32_t>(entry.size);
    }
    if (module.isSupportSwitchPart != 0)
        caps->switchPart = 1;
    return 0;
}

// The 32-bit slots take signed lengths; a negative one is refused rather than read as 4 GiB.

int Flash_read(RawFlash* thiz, void* buffer, uint32_t address, int32_t length)
{
    return length < 0 ? OSA_EFAIL : Flash_read64(thiz, buffer, address, length);
}

int Flash_write(RawFlash* thiz, const void* buffer, uint32_t address, int32_t length)
{
    return length < 0 ? OSA_EFAIL : Flash_newPtWrite(thiz, buffer, address, length, 0, 0);
}

int Flash_erase(RawFlash* thiz, uint32_t address, int32_t length)
{
    return length < 0 ? OSA_EFAIL : Flash_newPtErase(thiz, address, length, 0, 0);
}

int Flash_read64Slot(RawFlash* thiz, void* buffer, KelUint64 address, KelUint64 length)
{
    return Flash_read64(thiz, buffer, address, length);
}

int Flash_write64(RawFlash* thiz, const void* buffer, KelUint64 address, KelUint64 length)
{
    return Flash_newPtWrite(thiz, buffer, address, length, 0, 0);
}

int Flash_erase64(RawFlash* thiz, KelUint64 address, KelUint64 length)
{
    return Flash_newPtErase(thiz, address, length, 0, 0);
}

int Flash_writePartition(RawFlash* thiz, FlashPartWriteInfo* info)
{
    if (!info)
        return KEL_FAIL("info is null!\n");
    return Flash_newPtWrite(thiz, info->buffer, info->address, info->length, info->loadAddr, info->epAddr);
}

int Flash_getMappedAddress(RawFlash* thiz, KelUint64 address, KelUint64* mapped)
{
    return Flash_getFlashAddr(thiz, address, mapped);
}

LocalFlash::LocalFlash(uint32_t keepFileSystems)
{
    priv.back() = keepFileSystems;
    table = {.priv = priv.data(),
             .addRef = Flash_addref,
             .release = Flash_release,
             .getCaps = Flash_getCaps,
             .read = Flash_read,
             .write = Flash_write,
             .erase = Flash_erase,
             .abort = Flash_abort,
             .setPartitionMap = Flash_flushPart,
             .getPartitionMapedAddr = Flash_getMappedAddress,
             .read64 = Flash_read64Slot,
             .write64 = Flash_write64,
             .erase64 = Flash_erase64,
             .writePartition = Flash_writePartition};
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int createRawFlashLocal(const RawFlashDesc* desc, RawFlash** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    *out = nullptr;
    std::unique_ptr<LocalFlash> made = LocalFlash::make(desc->keepFileSystems);
    if (!made)
        return KEL_FAIL("OSA_memCalloc( sizeof(RawFlash) ) failed!");

    if (usesLock()) {
        KEL_INFO("Flash try open ...... \n");
        module.lock.lock();
    }
    KEL_INFO("Flash open: ver=%d\n", module.backupVer);
    {
        const Lock lock{module.mutex};
        module.curPart = -1;
        module.keepFileSystems = desc->keepFileSystems;
        module.webPartial = false;
    }
    setUpdateState(KEL_getUpdateState());
    openPartitions();
    Flash_writeUpgradeFlag(kFlashIdle);
    Flash_dropCaches();
    Flash_doScript();
    *out = &made.release()->table;
    return 0;
}
