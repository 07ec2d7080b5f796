// The application's flash object: one sub-object for the flash of each chip, this chip's first, so that an image
// written once lands on every chip. Where the chips share one flash, its two file systems are unmounted while the
// object lives.
#include "base/buffer.h"
#include "base/counted.h"
#include "base/text.h"
#include "storage/flash/module.h"

#include <kel/coprocessor.h>
#include <kel/product.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

static_assert(sizeof(PartitionMountInfo) == 128 && offsetof(PartitionMountInfo, type) == 96);

const char* pMountDir[2] = {"/mnt/firmware", "/mnt/data"};
PartitionMountInfo gPartitionInfo[2] = {};

namespace kel::flash {
namespace {

constexpr const char* kFallbackDirs[] = {"/tmp/firmware/", "/tmp/data/"};
constexpr uint32_t kCoprocUpgradeDone = 100;
constexpr int kCoprocPolls = 60;
constexpr int kCoprocPollMs = 1000;
/// The longest words of a mount table line that are kept for the remount.
constexpr size_t kLongestDevice = 32;
constexpr size_t kLongestMountPoint = 64;
constexpr size_t kLongestType = 16;

/// The private data: the count, the flashes and the descriptor's third word.
struct DispatcherRecord {
    uint32_t refCount;
    uint32_t count; ///< The flashes made so far, all of them once the create has succeeded.
    RawFlash** flashes;
    uint32_t keepFileSystems;
};
static_assert(sizeof(DispatcherRecord) == 16);

struct Dispatcher : Counted<Dispatcher, RawFlash, CountPolicy{}, DispatcherRecord> {
    explicit Dispatcher(uint32_t flashCount);

    Buffer<RawFlash*> flashes;
};

bool sharesFlash(const ChipInfo& chips, const ExtFlashInfo& external)
{
    return chips.count > 1 && external.count == 1 && external.channels[0] == 1;
}

/// Finds a mount point in /proc/mounts and remembers its device and type for mounting again.
int FLASH_getPartitionInfo(size_t index)
{
    constexpr char kMounts[] = "/proc/mounts";
    PartitionMountInfo& saved = gPartitionInfo[index];
    saved = {};
    TextFile mounts{kMounts};
    if (!mounts)
        return KEL_FAIL("open %s fail!\n", kMounts);
    char line[256];
    bool found = false;
    while (!found && mounts.readLine(line))
        found = strstr(line, pMountDir[index]) != nullptr;
    if (!found)
        return OSA_EFAIL;

    char* rest = line;
    const struct {
        std::span<char> field;
        size_t limit;
    } fields[] = {{saved.device, kLongestDevice}, {saved.mountPoint, kLongestMountPoint}, {saved.type, kLongestType}};
    for (const auto& each : fields) {
        const char* word = strsep(&rest, " ");
        if (!word || !rest)
            return OSA_EFAIL;
        KEL_INFO("get partition info: %s \n", word);
        if (strlen(word) > each.limit || strlen(word) >= each.field.size())
            return KEL_FAIL("get len(%d) is too long\n", static_cast<int>(strlen(word)));
        copyText(each.field, word);
    }
    return 0;
}

int Flash_umountPartition()
{
    // What an earlier object unmounted has been mounted again; only what this one unmounts may be.
    std::ranges::fill(gPartitionInfo, PartitionMountInfo{});
    for (size_t index = 0; index < std::size(pMountDir); ++index) {
        if (FLASH_getPartitionInfo(index) != 0) {
            gPartitionInfo[index] = {};
            return KEL_FAIL("FLASH_getPartitionInfo fail!\n");
        }
        if (umount(gPartitionInfo[index].mountPoint) != 0) {
            perror("umount");
            KEL_ERROR("umount %s fail!\n", gPartitionInfo[index].mountPoint);
            // Still mounted: nothing to mount again for it.
            gPartitionInfo[index] = {};
            return KEL_FAIL("Flash_umountParttion fail!\n");
        }
        KEL_INFO("umount %s success!\n", gPartitionInfo[index].mountPoint);
    }
    return 0;
}

int Flash_mountPartition()
{
    for (PartitionMountInfo& saved : gPartitionInfo) {
        if (saved.device[0] == '\0')
            continue;
        if (mount(saved.device, saved.mountPoint, saved.type, 0, nullptr) == 0) {
            KEL_INFO("mount %s to %s success!\n", saved.device, saved.mountPoint);
            // Mounted once: a later release of an object with more references must not mount it twice.
            saved = {};
            continue;
        }
        perror("mount");
        KEL_ERROR("mount %s to %s fail(%d)!\n", saved.device, saved.mountPoint, -1);
        const auto* known = std::ranges::find(pMountDir, textIn(saved.mountPoint),
                                              [](const char* dir) { return std::string_view{dir}; });
        if (known == std::end(pMountDir))
            return KEL_FAIL("Flash_mountParttion fail!\n");
        const char* fallback = kFallbackDirs[known - std::begin(pMountDir)];
        if ((mkdir(fallback, 0777) != 0 && errno != EEXIST) || isLink(fallback))
            return KEL_FAIL("[KEL]##############%s,%d: mkdir fail!\n", __func__, __LINE__);
        if (const int result = mount(saved.device, fallback, saved.type, 0, nullptr); result != 0) {
            perror("mount");
            return KEL_FAIL("mount %s to %s fail(%d)!\n", saved.device, fallback, result);
        }
        KEL_INFO("[KEL]##############mount %s to %s success!\n", saved.device, fallback);
        saved = {};
    }
    return 0;
}

/// The coprocessor upgrades itself from the shared flash once the file systems are back.
int Flash_waitUpgradeProcess()
{
    const CoprocState start{.run = COPROC_RUN_UPGRADE, .upgrade = 3, .upgradeDetail = 0};
    if (KEL_coprocSetState(&start) != 0)
        return KEL_FAIL("set coprocessor state fail\n");
    for (int poll = 1; poll <= kCoprocPolls; ++poll) {
        CoprocState state{};
        if (KEL_coprocGetState(&state) != 0)
            return KEL_FAIL("get coprocessor state fail\n");
        KEL_INFO("wait upgrade process %d time %d s\n", state.upgradeDetail, poll);
        OSA_msleep(kCoprocPollMs);
        if (state.upgradeDetail == kCoprocUpgradeDone)
            break;
    }
    return 0;
}

/// Runs one slot on each flash in turn, and stops at the first that fails.
template <auto slot, class Call>
int fanOut(RawFlash* thiz, const char* name, Call call, Caller caller = {})
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    int result = 0;
    for (uint32_t index = 0; index < self->common.count; ++index) {
        RawFlash* flash = self->common.flashes[index];
        if (!flash || !(flash->*slot)) {
            logWarning(caller, "%s[%d] is null!\n", name, static_cast<int>(index));
            continue;
        }
        result = call(flash);
        if (result < 0) {
            logError(caller, "%s[%d] err!\n", name, static_cast<int>(index));
            return OSA_EFAIL;
        }
    }
    return result;
}

int releaseAll(Dispatcher* self, Caller caller = {})
{
    return fanOut<&RawFlash::release>(
        &self->table, "release", [](RawFlash* flash) { return flash->release(flash); }, caller);
}

int Flash_mulAddRef(RawFlash* thiz)
{
    const int result = fanOut<&RawFlash::addRef>(thiz, "addRef", [&](RawFlash* flash) { return flash->addRef(flash); });
    if (result >= 0)
        Dispatcher::of(thiz)->addRef();
    return result;
}

int Flash_mulRelease(RawFlash* thiz)
{
    Dispatcher* self = Dispatcher::of(thiz);
    if (!self)
        return OSA_EFAIL;
    ChipInfo chips{};
    if (KEL_getChipInfo(&chips) != 0)
        return KEL_FAIL("KEL_getChipInfo err\n");
    ExtFlashInfo external{};
    if (KEL_getExtFlashInfo(&external) != 0)
        return KEL_FAIL("KEL_getExtFlashInfo err\n");
    if (sharesFlash(chips, external)) {
        if (Flash_mountPartition() != 0)
            return OSA_EFAIL;
        if (Flash_waitUpgradeProcess() != 0)
            return KEL_FAIL("Flash_waitUpgradeProcess fail!\n");
    }
    const int result = releaseAll(self);
    if (result < 0)
        return result;
    self->release();
    return result;
}

int Flash_mulGetCaps(RawFlash* thiz, FlashCaps* caps)
{
    return fanOut<&RawFlash::getCaps>(thiz, "getCaps", [&](RawFlash* flash) { return flash->getCaps(flash, caps); });
}

int Flash_mulRead(RawFlash* thiz, void* buffer, uint32_t address, int32_t length)
{
    return fanOut<&RawFlash::read>(thiz, "read",
                                   [&](RawFlash* flash) { return flash->read(flash, buffer, address, length); });
}

int Flash_mulWrite(RawFlash* thiz, const void* buffer, uint32_t address, int32_t length)
{
    return fanOut<&RawFlash::write>(thiz, "write",
                                    [&](RawFlash* flash) { return flash->write(flash, buffer, address, length); });
}

int Flash_mulErase(RawFlash* thiz, uint32_t address, int32_t length)
{
    return fanOut<&RawFlash::erase>(thiz, "erase",
                                    [&](RawFlash* flash) { return flash->erase(flash, address, length); });
}

int Flash_mulAbort(RawFlash* thiz)
{
    return fanOut<&RawFlash::abort>(thiz, "abort", [&](RawFlash* flash) { return flash->abort(flash); });
}

int Flash_mulSetPartitionMap(RawFlash* thiz, const void* image, uint32_t length)
{
    return image ? fanOut<&RawFlash::setPartitionMap>(
                       thiz, "setPartitionMap",
                       [&](RawFlash* flash) { return flash->setPartitionMap(flash, image, length); })
                 : OSA_EFAIL;
}

int Flash_mulGetPartitionMapedAddr(RawFlash* thiz, KelUint64 address, KelUint64* mapped)
{
    return mapped ? fanOut<&RawFlash::getPartitionMapedAddr>(
                        thiz, "getPartitionMapedAddr",
                        [&](RawFlash* flash) { return flash->getPartitionMapedAddr(flash, address, mapped); })
                  : OSA_EFAIL;
}

int Flash_mulRead64(RawFlash* thiz, void* buffer, KelUint64 address, KelUint64 length)
{
    return fanOut<&RawFlash::read64>(thiz, "read64",
                                     [&](RawFlash* flash) { return flash->read64(flash, buffer, address, length); });
}

int Flash_mulWrite64(RawFlash* thiz, const void* buffer, KelUint64 address, KelUint64 length)
{
    return fanOut<&RawFlash::write64>(thiz, "write64",
                                      [&](RawFlash* flash) { return flash->write64(flash, buffer, address, length); });
}

int Flash_mulErase64(RawFlash* thiz, KelUint64 address, KelUint64 length)
{
    return fanOut<&RawFlash::erase64>(thiz, "erase64",
                                      [&](RawFlash* flash) { return flash->erase64(flash, address, length); });
}

int Flash_mulWritePartition(RawFlash* thiz, FlashPartWriteInfo* info)
{
    return fanOut<&RawFlash::writePartition>(thiz, "writePartition",
                                             [&](RawFlash* flash) { return flash->writePartition(flash, info); });
}

/// Reads the type of the previous upgrade from this chip's flags, and forgets that it came over TFTP.
int getPrevUpgradedType(RawFlash* thiz, uint32_t* type)
{
    if (!Dispatcher::of(thiz) || !type)
        return OSA_EFAIL;
    uint8_t end = 0;
    uint8_t verify = 0;
    uint8_t tftp = 0;
    if (KEL_flashReadBackUpFlag(0, 1, 0, &end) != 0) {
        KEL_INFO("Failed to read flash backup end byte !!!\n");
        return OSA_EFAIL;
    }
    if (KEL_flashReadBackUpFlag(0, 2, 0, &verify) != 0) {
        KEL_INFO("Failed to read flash backup verify byte !!!\n");
        return OSA_EFAIL;
    }
    if (KEL_flashReadBackUpFlag(0, 6, 0, &tftp) != 0) {
        KEL_INFO("Failed to read flash backup tftp byte !!!\n");
        return OSA_EFAIL;
    }
    constexpr uint8_t kTftp = 0x8A;
    if (end == UPDATE_STATE_END && verify == UPDATE_STATE_VERIFIED && tftp == kTftp)
        *type = 0;
    if (KEL_flashWriteBackUpFlag(0, 6, 0, static_cast<char>(kErased)) != 0) {
        KEL_INFO("Write 0xff to tftp byte failed !!!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int createSingle(const RawFlashDesc& desc, const ChipInfo& chips, RawFlash** out)
{
    const int result = desc.chip > 0 && chips.index == 0 && chips.count > 1 ? createRawFlashAdapter(&desc, out)
                                                                            : createRawFlashLocal(&desc, out);
    KEL_INFO("createRawFlash OK! \n");
    return result;
}

Dispatcher::Dispatcher(uint32_t flashCount) : flashes{flashCount}
{
    common.flashes = flashes.data();
    table = {.priv = &common,
             .addRef = Flash_mulAddRef,
             .release = Flash_mulRelease,
             .getCaps = Flash_mulGetCaps,
             .read = Flash_mulRead,
             .write = Flash_mulWrite,
             .erase = Flash_mulErase,
             .abort = Flash_mulAbort,
             .setPartitionMap = Flash_mulSetPartitionMap,
             .getPartitionMapedAddr = Flash_mulGetPartitionMapedAddr,
             .read64 = Flash_mulRead64,
             .write64 = Flash_mulWrite64,
             .erase64 = Flash_mulErase64,
             .writePartition = Flash_mulWritePartition,
             .getPrevUpgradedType = getPrevUpgradedType};
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int createRawFlash(const RawFlashDesc* desc, RawFlash** out)
{
    if (!desc || !out)
        return OSA_EFAIL;
    *out = nullptr;
    RawFlashDesc copy = *desc;
    ChipInfo chips{};
    if (KEL_getChipInfo(&chips) != 0)
        return KEL_FAIL("KEL_getChipInfo err\n");
    if (copy.singleChip == 1)
        return createSingle(copy, chips, out);

    ExtFlashInfo external{};
    if (KEL_getExtFlashInfo(&external) != 0)
        return KEL_FAIL("KEL_getExtFlashInfo err\n");
    uint32_t count = KEL_adapterGetChipNum();
    if (external.count != 0) {
        if (copy.chip >= std::size(external.channels))
            return KEL_FAIL("channel %u has no external flash\n", copy.chip);
        count = external.channels[copy.chip];
    }
    KEL_INFO("flashChnNum = %d, nFlashNum = %d, dspSums = %d\n", external.count, count, chips.count);

    const bool shared = sharesFlash(chips, external);
    if (shared && Flash_umountPartition() != 0) {
        Flash_mountPartition(); // What was unmounted before the failure is mounted again.
        return OSA_EFAIL;
    }
    std::unique_ptr<Dispatcher> self = Dispatcher::make(count);
    if (!self || !self->flashes) {
        if (shared)
            Flash_mountPartition();
        return KEL_FAIL("OSA_memCalloc failed!");
    }
    for (uint32_t index = 0; index < count; ++index) {
        copy.chip = index;
        const int made = index == 0 ? createRawFlashLocal(&copy, &self->flashes[index])
                                    : createRawFlashAdapter(&copy, &self->flashes[index]);
        if (made != 0) {
            KEL_ERROR("createRawFlash[%d] err!\n", static_cast<int>(index));
            // The flashes made so far hold their locks until they are released; nothing was written, so this is
            // no abort.
            self->common.count = index;
            (void)releaseAll(self.get());
            if (shared)
                Flash_mountPartition();
            return OSA_EFAIL;
        }
        self->common.count = index + 1;
    }

    self->common.keepFileSystems = desc->keepFileSystems;
    *out = &self.release()->table;
    KEL_INFO("createRawFlash OK! \n");
    return 0;
}
