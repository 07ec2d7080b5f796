// Reading, erasing and writing through the local flash object: the span table of an image, the map from an address to
// its partition, region erases, reads and the write of one chunk.
#include "base/buffer.h"
#include "base/lasting.h"
#include "storage/flash/module.h"
#include "storage/flash/state.h"

#include <kel/fpga_flash.h>
#include <kel/product.h>

#include <algorithm>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

namespace kel::flash {

constinit Module module;

namespace {

constexpr char kNoObject[] = "para:pFlashInfo is NULL\n";

/// The good blocks met while walking an image's range, across partition borders.
struct SpanTable {
    Buffer<SpanEntry> entries;
    uint64_t start = 0;
    uint64_t end = 0;
    size_t used = 0; ///< Entries that describe the range; the rest of the capacity holds all ones.
};

constinit Lasting<SpanTable> spanTable;

FileRef nodeOf(int index)
{
    return index >= 0 ? FileRef{partitionStates()[index].node.fd()} : FileRef{};
}

} // namespace

void forgetSpan()
{
    *spanTable = {};
}

bool spanEntry(uint64_t address, uint64_t loadAddr, SpanEntry& entry)
{
    const uint64_t block = (address - loadAddr) / geometry().ersSize;
    if (address < loadAddr || block >= spanTable->used)
        return false;
    entry = spanTable->entries[block];
    return entry.fd != -1 && entry.index != -1;
}

bool isFpgaRegion(uint64_t address)
{
    ProductInfo info{};
    KEL_productGetInfo(&info);
    return (isNor() || info.words[1] == 2) && address >= driverValues().fpgaStartAddr;
}

bool openFpgaFlash()
{
    const Lock lock{module.mutex};
    if (module.fpgaOpen)
        return true;
    module.fpgaOpen = true;
    return KEL_fpgaFlashOpen() == 0;
}

int mapPartition(RawFlash* object, uint64_t address, uint64_t loadAddr, uint64_t epAddr)
{
    constexpr Caller caller{"Flash_map"};
    if (isNand() && (loadAddr != 0 || epAddr != 0)) {
        // The end address is the first byte after the image.
        if (address < loadAddr || address >= epAddr)
            return fail(caller, "addr = %llx, loadAddr = %llx, epAddr = %llx\n", address, loadAddr, epAddr);
        if (Flash_newPtBlkTabInit(loadAddr, epAddr, 0) != 0)
            return fail(caller, "Flash_newPtBlkTabInit failed!\n");
        SpanEntry entry{};
        if (!spanEntry(address, loadAddr, entry))
            return fail(caller, "map failed!\n");
        setCurrentPartition(entry.index);
        return entry.index;
    }
    if (!object)
        return fail(caller, kNoObject);
    const int index = partitionAt(address);
    if (index < 0)
        return OSA_EFAIL;
    setCurrentPartition(index);
    return index;
}

} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int Flash_newPtBlkTabInit(uint64_t start, uint64_t end, int force)
{
    if (!isNand() || (start == 0 && end == 0))
        return 0;
    if (start >= end)
        return KEL_FAIL("loadAddr = %llx, epAddr = %llx\n", start, end);
    SpanTable& table = *spanTable;
    if (force == 0 && table.start == start && table.end == end && table.used != 0)
        return 0;

    // Rounded up: the walk below visits the block that holds an image's last byte too.
    const uint32_t blockSize = geometry().ersSize;
    const uint64_t count = (end - start + blockSize - 1) / blockSize;
    if (count == 0)
        return KEL_FAIL("blkTabSize = 0.\n");
    if (count > table.entries.size()) {
        if (count > SIZE_MAX / sizeof(SpanEntry))
            return KEL_FAIL("gNewPtBlkTab.pBlkTab malloc failed!\n");
        Buffer<SpanEntry> grown{static_cast<size_t>(count)};
        if (!grown)
            return KEL_FAIL("gNewPtBlkTab.pBlkTab malloc failed!\n");
        table.entries = std::move(grown);
    }
    std::ranges::fill(table.entries, SpanEntry{UINT64_MAX, -1, -1});
    table.used = 0;
    table.start = table.end = 0;

    for (uint64_t cur = start; cur < end;) {
        const int index = partitionAt(cur);
        const FileRef node = nodeOf(index);
        if (!node)
            return KEL_FAIL("curaddr = %llx map failed!\n", cur);
        const PartionEntry& entry = partitions()[index];
        for (uint64_t rel = cur - entry.offset; rel < entry.size && cur < end; rel += blockSize, cur += blockSize) {
            if (isGoodBlock(node, entry, rel))
                table.entries[table.used++] = {rel, node.fd(), index};
        }
    }
    table.used = count; // Blocks past the good ones found hold all ones: the image has run out of good blocks.
    table.start = start;
    table.end = end;
    return 0;
}

int Flash_newPtMap(RawFlash* object, uint64_t address, uint64_t loadAddr, uint64_t epAddr)
{
    return mapPartition(object, address, loadAddr, epAddr) < 0 ? OSA_EFAIL : 0;
}

int Flash_newPtErase(RawFlash* object, uint64_t address, uint64_t length, uint64_t loadAddr, uint64_t epAddr)
{
    if (!object)
        return KEL_FAIL(kNoObject);
    if (isEmmc())
        return 0;
    const int index = mapPartition(object, address, loadAddr, epAddr);
    if (index < 0)
        return OSA_EFAIL;
    const PartionEntry& entry = partitions()[index];
    if (length > entry.size)
        return OSA_EFAIL;
    if (KEL_checkUpgradeMap() != kOtherUpgrading)
        Flash_writeUpgradeFlag(kFlashBusy);

    const uint32_t blockSize = geometry().ersSize;
    const uint64_t blocks = length / blockSize;
    KEL_INFO("FlashErase: addr= 0x%llx,blkNum:%d, blkSize:0x%x,len:0x%llx \n", address, static_cast<int>(blocks),
             blockSize, length);
    const FileRef node = nodeOf(index);

    if (isNand()) {
        if (nameBegins(entry, "mini-Boot")) {
            // The boot loader's stage is erased block by block before every write. Without an image range the block
            // is the one the plain write path puts there.
            uint64_t physical = kNoBlock;
            SpanEntry spanned{};
            if (loadAddr != 0 || epAddr != 0) {
                if (spanEntry(address, loadAddr, spanned))
                    physical = spanned.offset;
            } else {
                const uint64_t logical = (address - entry.offset) / blockSize * blockSize;
                Flash_LookupTab(logical, &physical, index);
            }
            if (physical != kNoBlock)
                (void)Flash_eraseBlock(node.fd(), physical);
            return 0;
        }
        const Buffer<uint64_t>& table = partitionStates()[index].goodBlocks;
        if (!table)
            return KEL_FAIL("part[%d]'s pGoodBlkTab doesn't create\n", index);
        // A failed erase is found by the write that follows, which takes the next good block.
        for (uint64_t block = 0; block < blocks && block < table.size(); ++block) {
            if (table[block] != kNoBlock)
                (void)Flash_eraseBlock(node.fd(), table[block]);
        }
        return 0;
    }
    if (isNor()) {
        const uint64_t relative = address - entry.offset;
        if (!eraseAt(node, static_cast<uint32_t>(relative), geometry().rwSize))
            return KEL_FAIL(" Flash erase error,addr=%llx !\n", address);
        return 0;
    }
    return KEL_FAIL("unknown Flash Type: %d !\n", geometry().flashType);
}

int Flash_read64(RawFlash* object, void* buffer, uint64_t address, uint64_t length)
{
    if (!object || !buffer)
        return KEL_FAIL(kNoObject);
    if (isFpgaRegion(address)) {
        if (!openFpgaFlash()) {
            KEL_WARN_BARE(" open fpga flash fail\n");
            return OSA_EFAIL;
        }
        return KEL_fpgaFlshRead(buffer, static_cast<int>(length), address - driverValues().fpgaStartAddr);
    }
    const int index = partitionAt(address);
    if (index < 0)
        return KEL_FAIL("flash address invalid,addr = %llx \n", address);
    setCurrentPartition(index);
    const PartionEntry& entry = partitions()[index];
    const FileRef node = nodeOf(index);
    const uint64_t relative = address - entry.offset;
    // No buffer of this process holds more; the loops below would run past the caller's.
    if (length > SIZE_MAX)
        return KEL_FAIL("len = %llu is too long\n", length);
    const Bytes into{static_cast<uint8_t*>(buffer), static_cast<size_t>(length)};

    if (isNor()) {
        Transfer read = readAt(node, relative, into);
        if (!read && !read.seekFailed) {
            Flash_dropCaches();
            read = readAt(node, relative, into);
        }
        if (read.seekFailed)
            return KEL_FAIL("Fail to lseek !\n");
        if (!read)
            return KEL_FAIL(" ret = %d,len = %llu", static_cast<int>(read.count), length);
        return static_cast<int>(length);
    }
    if (!isNand() && !isEmmc())
        return KEL_FAIL("Unknown Flash Type !\n");

    const uint32_t blockSize = geometry().ersSize;
    if (isNand() && (address % blockSize != 0 || length % blockSize != 0))
        return KEL_FAIL("address doesn't  align 0x%llx", address);
    const bool raw = partitionStates()[index].rawAccess;
    // On eMMC a tail shorter than a block is read as well: the caller was promised the whole length.
    for (uint64_t done = 0, block = 0; done < length; done += blockSize, ++block) {
        const uint64_t logical = relative + done;
        uint64_t physical = logical;
        if (!raw && Flash_LookupTab(logical, &physical, index) != 0)
            return KEL_FAIL("get hwid pation flash info error!\n");
        const Transfer read = readAt(node, physical, into.subspan(done, std::min<uint64_t>(blockSize, length - done)));
        if (read.seekFailed)
            return KEL_FAIL("Fail to lseek env section\n");
        if (!read)
            return KEL_FAIL("Read Fail: %d,%llx,%llx,%d\n", static_cast<int>(block), physical, logical,
                            static_cast<int>(read.count));
    }
    return static_cast<int>(length);
}

int Flash_doFlashWrite(RawFlash* object, const void* buffer, uint64_t address, uint32_t length)
{
    if (!object)
        return KEL_FAIL(kNoObject);
    const int index = partitionAt(address);
    if (index < 0)
        return OSA_EFAIL;
    setCurrentPartition(index);
    const uint64_t relative = address - partitions()[index].offset;
    if (relative % geometry().rwSize != 0)
        return KEL_FAIL("address doesn't  align 0x%x", geometry().rwSize);
    const FileRef node = nodeOf(index);
    const Transfer written = writeAt(node, relative, {static_cast<const uint8_t*>(buffer), length});
    if (written.seekFailed)
        return KEL_FAIL("Fail to lseek !\n");
    if (written.count < 0) {
        KEL_ERROR("Part[%u]@0x%llx write error ret=%d fd=%d len=0x%x\n", index, relative,
                  static_cast<int>(written.count), node.fd(), length);
        return static_cast<int>(written.count);
    }
    return static_cast<int>(written.count);
}
