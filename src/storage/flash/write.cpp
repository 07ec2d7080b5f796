// The one way to write the local flash. Around the bytes it does what an upgrade needs: it refuses while the backup
// copy waits to be refreshed, records the upgrade's progress for the boot loader, erases NAND partitions before their
// first write, steps over bad blocks and keeps the data file systems from writing behind its back.
#include "base/buffer.h"
#include "storage/flash/module.h"
#include "storage/flash/part_map.h"
#include "storage/flash/state.h"

#include <kel/fpga_flash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>
#include <sys/mount.h>

namespace kel::flash {
namespace {

constexpr Request<uint64_t> kMarkBad{MEMSETBADBLOCK};
constexpr uint16_t kV4Member = 0x1001;
constexpr uint32_t kV4SetA = 0x11001;
constexpr uint32_t kV4SetB = 0x21001;
constexpr uint32_t kV4BothSets = 0x101001;
constexpr int kWriteAttempts = 3;
constexpr char kStartFailed[] = "write backup startflag failed!!\n";
constexpr char kLookUpFailed[] = "Flash_LookupTab error!\n";

/// The boot loader reads page 4 of block 0 to learn which copies to start.
struct BootCopyRecord {
    uint8_t bootBackup; ///< 1: the backup copies.
    uint8_t reserved[3];
    uint32_t partMapBackupOffset;
};
static_assert(sizeof(BootCopyRecord) == 8);

/// The data file systems that live on the flash, in the order they are detached.
constexpr const char* kDataMounts[] = {"/mnt/custom",  "/mnt/backup", "/mnt/syslog",
                                       "/mnt/appdata", "/mnt/qxop",   "/mnt/elum"};

uint32_t marker(const PartionEntry& entry)
{
    return static_cast<uint32_t>(entry.backupOffset);
}

bool isV4Member(const PartionEntry& entry)
{
    return static_cast<uint16_t>(entry.backupOffset) == kV4Member;
}

bool covers(const PartionEntry& entry, uint64_t loadAddr, uint64_t epAddr)
{
    return loadAddr <= entry.offset && epAddr >= entry.offset + entry.size;
}

bool isPartialWeb(const PartionEntry& entry, uint64_t loadAddr, uint64_t epAddr)
{
    return nameBegins(entry, "web") && !covers(entry, loadAddr, epAddr);
}

int writeProgress(int page, uint8_t code)
{
    if (KEL_flashWriteBackUpFlag(0, page, 0, static_cast<char>(code)) != 0)
        return fail(Caller{"Flash_backUpV4FlagSet"}, kStartFailed);
    setUpdateState(code);
    return 0;
}

int beginBackupV2(const PartionEntry& entry, int upgradeFlag)
{
    if (module.backupVer != kBackupV2 || module.v2Started)
        return 0;
    if (static_cast<uint32_t>(entry.backupOffset) == UINT32_MAX && module.isSupportSwitchPart != 1)
        return 0;
    if (upgradeFlag != kOtherUpgrading) {
        logLine(Level::Notice, "write update Flag \n");
        bool done = KEL_flashClearBackUpFlag(0) == 0;
        if (done && module.isSupportSwitchPart == 1) {
            const BootCopyRecord record{.bootBackup = uint8_t(module.bootFromBack == 0 ? 1 : 0),
                                        .partMapBackupOffset = partMapBackupOffset()};
            done = Flash_flashWriteFlagPage(0, 4, &record, sizeof record) == 0;
        }
        done = done && KEL_flashWriteBackUpFlag(0, 0, 0, static_cast<char>(UPDATE_STATE_START)) == 0;
        if (!done)
            return fail(Caller{"Flash_newPtWrite"}, kStartFailed);
        setUpdateState(UPDATE_STATE_START);
    }
    const Lock lock{module.mutex};
    module.v2Started = true;
    module.writeStarted = true;
    return 0;
}

int stageTwo(const PartionEntry& entry)
{
    if (writeProgress(1, UPDATE_STATE_V4_KERNEL) != 0)
        return OSA_EFAIL;
    const Lock lock{module.mutex};
    if (nameBegins(entry, "Kernel"))
        module.kernelDone = true;
    else
        module.romfsDone = true;
    return 0;
}

/// The stage codes of the backupV4 scheme, as the partitions of the backup set are written.
int Flash_backUpV4FlagSet(int index, uint64_t loadAddr, uint64_t epAddr)
{
    const PartionEntry& entry = partitions()[index];
    const bool member = isV4Member(entry);
    const bool partialWeb = isPartialWeb(entry, loadAddr, epAddr);
    if (!module.webPartial && !member && !partialWeb)
        return 0;
    if (member || partialWeb) {
        const Lock lock{module.mutex};
        module.webPartial = true;
    }
    if (static_cast<size_t>(index) >= kMarkedPartitions) {
        KEL_ERROR("%s:%s[id]=%d\n", "Flash_backUpV4FlagSet", entry.name, index);
        return 0;
    }
    if (!module.v4Started) {
        logLine(Level::Notice, "set write update Flag \n");
        if (KEL_flashClearBackUpFlag(0) != 0)
            return KEL_FAIL(kStartFailed);
        const Lock lock{module.mutex};
        module.v4Started = true;
        module.writeStarted = true;
    }

    if (member || partialWeb) {
        const uint32_t set = marker(entry);
        if ((module.setA && set == kV4SetA) || (module.setB && set == kV4SetB) ||
            (module.setB && (partialWeb || set == kV4BothSets)))
            return 0;
        if (writeProgress(0, UPDATE_STATE_V4_SET) != 0)
            return OSA_EFAIL;
        const Lock lock{module.mutex};
        module.setA = module.setA || set == kV4SetA || partialWeb || set == kV4BothSets;
        module.setB = module.setB || set == kV4SetB || partialWeb || set == kV4BothSets;
        return 0;
    }
    if (nameBegins(entry, "Kernel")) {
        if (!module.setB || module.kernelDone)
            return 0;
        if (!module.romfsDone && module.setA)
            sync();
        return stageTwo(entry);
    }
    if (nameBegins(entry, "romfs")) {
        if (!module.setB || module.romfsDone)
            return 0;
        if (module.setA && !module.kernelDone)
            sync();
        return stageTwo(entry);
    }
    if (!module.setB || !module.romfsDone) {
        KEL_INFO("%s:%s failed isBackUp=%d-%d\n", entry.name, "Flash_backUpV4FlagSet", module.setB, module.romfsDone);
        return 0;
    }
    if (module.finalDone)
        return 0;
    if (writeProgress(2, UPDATE_STATE_V4_FINAL) != 0)
        return OSA_EFAIL;
    const Lock lock{module.mutex};
    module.finalDone = true;
    return 0;
}

void unmountDataFileSystems(int upgradeFlag)
{
    if (upgradeFlag == kOtherUpgrading || module.keepFileSystems == 2 || module.unmounted)
        return;
    bool failed = false;
    for (const char* path : kDataMounts) {
        if (access(path, F_OK) == 0 && umount2(path, MNT_DETACH) != 0) {
            KEL_WARN("umount %s\n", path);
            failed = true;
        }
    }
    if (failed) {
        KEL_WARN("Flash_umountMtd error\n");
        perror("umount");
    }
    const Lock lock{module.mutex};
    module.unmounted = true;
}

/// Where a NAND chunk goes: its partition and the physical offset in it.
struct Placement {
    int index = -1;
    uint64_t physical = kNoBlock;
};

/// Erases a NAND partition before its first write in this process; a boot loader stage before every write.
int prepareNand(RawFlash* object, const Placement& placed, uint64_t address, uint64_t loadAddr, uint64_t epAddr)
{
    const int index = placed.index;
    const PartionEntry& entry = partitions()[index];
    const bool miniBoot = nameBegins(entry, "mini-Boot");
    if (static_cast<size_t>(index) >= kMarkedPartitions) {
        // No marker remembers an erase of such a partition, so the block that takes the chunk is erased before
        // each write: NAND only clears bits, and the old contents would show through. A failed erase is found by
        // the write.
        (void)Flash_eraseBlock(partitionStates()[index].node.fd(), placed.physical);
        return 0;
    }
    if (!miniBoot && module.erased[index])
        return 0;
    logLine(Level::Notice, "Erase Partion: %d \n", index);
    if (Flash_newPtErase(object, address, entry.size, loadAddr, epAddr) != 0)
        return OSA_EFAIL;
    const Lock lock{module.mutex};
    module.erased[index] = !miniBoot;
    return 0;
}

/// A second erase of the whole partition when an image rewrites only parts of the backupV4 set.
int eraseForPartialImage(RawFlash* object, int index, uint64_t address, uint64_t loadAddr, uint64_t epAddr)
{
    const PartionEntry& entry = partitions()[index];
    if (epAddr == 0)
        return 0;
    // Meeting such a partition marks the image as partial, wherever in the partition this write begins.
    const bool partial = isPartialWeb(entry, loadAddr, epAddr) || isV4Member(entry);
    {
        const Lock lock{module.mutex};
        module.webPartial = module.webPartial || partial;
    }
    if (!(module.backupVer == kBackupV4 || module.webPartial) || address != entry.offset)
        return 0;
    KEL_INFO("Flash_backUpV4PtErase Partion %s:[0x%llx,0x%llx]ver=%d-%d\n", entry.name, entry.offset, entry.size,
             module.backupVer, module.webPartial ? 4 : 0);
    return Flash_newPtErase(object, address, entry.size, loadAddr, epAddr);
}

int placeNandChunk(uint64_t address, uint64_t loadAddr, uint64_t epAddr, Placement& placed)
{
    constexpr Caller caller{"Flash_newPtLookupTab"};
    const uint32_t blockSize = geometry().ersSize;
    if (loadAddr == 0 && epAddr == 0) {
        placed.index = partitionAt(address);
        if (placed.index < 0 ||
            Flash_LookupTab(address - partitions()[placed.index].offset, &placed.physical, placed.index) != 0)
            return fail(Caller{"Flash_newPtWrite"}, kLookUpFailed);
        return 0;
    }
    bool found = false;
    if (address >= epAddr || address < loadAddr)
        logError(caller, "offset = %llx, loadAddr = %llx, epAddr = %llx\n", address, loadAddr, epAddr);
    else if ((address - loadAddr) % blockSize != 0)
        logError(caller, "offset doesn't  align %llx", address);
    else if (Flash_newPtBlkTabInit(loadAddr, epAddr, 0) != 0)
        logError(caller, "Flash_newPtBlkTabInit failed!\n");
    else if (SpanEntry entry{}; !spanEntry(address, loadAddr, entry))
        logError(caller, entry.offset == UINT64_MAX && entry.fd != -1 ? "realOffset = - 1!\n" : "map failed!\n");
    else {
        placed = {entry.index, entry.offset};
        found = true;
    }
    return found ? 0 : fail(Caller{"Flash_newPtWrite"}, kLookUpFailed);
}

/// Writes one NAND chunk on a good block. A block that fails three times is marked bad, and the chunk moves on to the
/// next good block.
int writeNandChunk(RawFlash* object, ConstBytes chunk, uint64_t address, uint64_t loadAddr, uint64_t epAddr)
{
    for (int attempts = 0;;) {
        Placement placed;
        if (placeNandChunk(address, loadAddr, epAddr, placed) != 0)
            return OSA_EFAIL;
        const PartionEntry& entry = partitions()[placed.index];
        const int fd = partitionStates()[placed.index].node.fd();
        const int written = Flash_doFlashWrite(object, chunk.data(), entry.offset + placed.physical, chunk.size());
        // A short write leaves the block half programmed: it is a failure like any other.
        if (written >= 0 && static_cast<size_t>(written) == chunk.size())
            return 0;
        if (written < -1)
            return OSA_EFAIL;
        KEL_WARN("Flash_doFlashWrite:fd = %d, offset = %llx\n", fd, placed.physical);
        (void)Flash_eraseBlock(fd, placed.physical);
        if (++attempts < kWriteAttempts)
            continue;

        logWarning(Caller{"Flash_setBadBlock"}, "MEMSETBADBLOCK: setBadBlock fd = %d, addr = %llx \n", fd,
                   placed.physical);
        uint64_t bad = placed.physical;
        if (const int result = FileRef{fd}.request(kMarkBad, bad); result != 0)
            KEL_WARN_BARE("MEMSETBADBLOCK error,fd = %d, ret = %d addr = %llx! \n", fd, result, placed.physical);
        Flash_newPtBlkTabInit(loadAddr, epAddr, 1);
        Flash_createPartionTab(placed.index, fd);
        attempts = 0;
        Placement next;
        // A block that the driver would not mark stays in the tables: trying it again would never end.
        if (placeNandChunk(address, loadAddr, epAddr, next) == 0 && next.index == placed.index &&
            next.physical == placed.physical)
            return KEL_FAIL("block 0x%llx cannot be marked bad\n", placed.physical);
    }
}

int writeNorChunk(RawFlash* object, ConstBytes chunk, uint64_t address, Bytes verify)
{
    if (Flash_read64(object, verify.data(), address, chunk.size()) != static_cast<int>(chunk.size()))
        return OSA_EFAIL;
    if (std::ranges::equal(verify.first(chunk.size()), chunk))
        return 0;
    if (Flash_newPtErase(object, address, chunk.size(), 0, 0) != 0)
        return OSA_EFAIL;
    return Flash_doFlashWrite(object, chunk.data(), address, chunk.size()) == static_cast<int>(chunk.size())
               ? 0
               : OSA_EFAIL;
}

/// The boot area of a NOR flash, before its second partition, is written in one piece over blocks erased for it.
/// The piece goes through the node of the partition that holds `address`, so it must end inside that partition.
int writeNorBootArea(RawFlash* object, int index, const void* buffer, uint64_t address, uint64_t length)
{
    const uint64_t end = partitions()[index].offset + partitions()[index].size;
    if (length > end - address)
        return KEL_FAIL("write of 0x%llx bytes at 0x%llx runs past the boot area\n", length, address);
    const uint32_t blockSize = geometry().ersSize;
    for (uint64_t block = address / blockSize * blockSize; block < address + length; block += blockSize) {
        if (Flash_newPtErase(object, block, blockSize, 0, 0) != 0)
            return OSA_EFAIL;
    }
    const int written = Flash_doFlashWrite(object, buffer, address, length);
    return written == static_cast<int>(length) ? written : OSA_EFAIL;
}

} // namespace
} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int Flash_newPtWrite(RawFlash* object, const void* buffer, uint64_t address, uint64_t length, uint64_t loadAddr,
                     uint64_t epAddr)
{
    if (!object || (!buffer && length != 0))
        return KEL_FAIL("para:pFlashInfo is NULL\n");
    const int upgradeFlag = KEL_checkUpgradeMap();
    if (upgradeFlag == OSA_EFAIL) {
        KEL_WARN_BARE("Check upgrade failed!!!   %d\n", upgradeFlag);
        return OSA_EFAIL;
    }
    if (module.updateState == UPDATE_STATE_WAIT_BACKUP && upgradeFlag != 2) {
        KEL_WARN_BARE("Should wait backup, can't upgrade now!!!\n");
        return OSA_EFAIL;
    }
    if (upgradeFlag != kOtherUpgrading)
        Flash_writeUpgradeFlag(kFlashBusy);

    if (isFpgaRegion(address)) {
        KEL_INFO("---------upgrade Fpga Flash---------\n");
        if (!openFpgaFlash()) {
            KEL_WARN_BARE("open fpga flash failed !!\n");
            return OSA_EFAIL;
        }
        return KEL_fpgaFlashWrite(buffer, static_cast<int>(length));
    }

    const int first = mapPartition(object, address, loadAddr, epAddr);
    if (first < 0)
        return KEL_FAIL("Flash map addr 0x%llx failed\n", address);
    if (beginBackupV2(partitions()[first], upgradeFlag) != 0)
        return OSA_EFAIL;
    if (module.backupVer == kBackupV4 && epAddr != 0 && Flash_backUpV4FlagSet(first, loadAddr, epAddr) != 0)
        return OSA_EFAIL;
    if (isNand() && eraseForPartialImage(object, first, address, loadAddr, epAddr) != 0)
        return OSA_EFAIL;

    const uint32_t chunkSize = isNor() ? geometry().rwSize : geometry().ersSize;
    if (!isEmmc() && address % chunkSize != 0)
        return KEL_FAIL("address doesn't  align 0x%llx", address);
    if (isNor() && partitions().size() > 1 && address < partitions()[1].offset)
        return writeNorBootArea(object, first, buffer, address, length);

    const Buffer<> verify{chunkSize};
    if (!verify)
        return KEL_FAIL("OSA_memCalloc:  %#x\n", chunkSize);
    unmountDataFileSystems(upgradeFlag);
    if (length == 0)
        return 0;

    Buffer<> tail;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (uint64_t done = 0; done < length; done += chunkSize) {
        const uint64_t at = address + done;
        const size_t filled = std::min<uint64_t>(chunkSize, length - done);
        ConstBytes chunk{bytes + done, filled};
        if (filled < chunkSize) {
            // Whole chunks are always written; the rest of the last one is what an erased flash holds.
            tail = Buffer<>{chunkSize};
            if (!tail)
                return KEL_FAIL("malloc failed !\n");
            std::ranges::fill(tail, kErased);
            memcpy(tail.data(), chunk.data(), filled);
            chunk = tail;
        }

        if (isNor()) {
            if (writeNorChunk(object, chunk, at, verify) != 0)
                return OSA_EFAIL;
        } else if (isEmmc()) {
            // At the end of a partition only the padding may be cut off.
            if (Flash_doFlashWrite(object, chunk.data(), at, chunk.size()) < static_cast<int>(filled))
                return OSA_EFAIL;
        } else {
            Placement placed;
            if (placeNandChunk(at, loadAddr, epAddr, placed) != 0 ||
                prepareNand(object, placed, at, loadAddr, epAddr) != 0 ||
                writeNandChunk(object, chunk, at, loadAddr, epAddr) != 0)
                return OSA_EFAIL;
        }
    }
    return static_cast<int>(length);
}
