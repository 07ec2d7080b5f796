#include "storage/flash/blocks.h"

#include "base/sync.h"
#include "storage/flash/driver_reports.h"
#include "storage/flash/module.h"
#include "storage/flash/state.h"

#include <algorithm>
#include <cerrno>
#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

namespace kel::flash {

namespace {

constexpr Request<erase_info_user> kErase{MEMERASE};
constexpr Request<uint64_t> kGetBadBlock{MEMGETBADBLOCK};

/// The boot environment, the lens files and an upgrade each hold a lock of their own, yet share the tables.
constinit Mutex tablesMutex;

void buildGoodBlocks(uint32_t index, FileRef node)
{
    if (!isNand() || index >= partitions().size() || textIn(partitions()[index].name) == "fpga")
        return;
    const PartionEntry& entry = partitions()[index];
    const uint32_t blockSize = geometry().ersSize;
    Buffer<uint64_t>& table = partitionStates()[index].goodBlocks;
    if (!table) {
        table = Buffer<uint64_t>(std::min<uint64_t>(entry.size / blockSize, SIZE_MAX));
        logLine(Level::Notice, "CreatePartionTab:%s fd=%d\n", entry.name, node.fd());
    }

    std::ranges::fill(table, kNoBlock);
    for (size_t block = 0, good = 0; block < table.size(); ++block) {
        if (const uint64_t offset = uint64_t{block} * blockSize; isGoodBlock(node, entry, offset))
            table[good++] = offset;
    }
}

/// With an open `node`, a missing table is built.
int lookUpBlock(uint64_t offset, uint64_t& physical, int index, FileRef node)
{
    constexpr Caller caller{"Flash_LookupTab"};
    if (!isNand()) {
        physical = offset;
        return 0;
    }
    if (offset % geometry().ersSize != 0)
        return fail(caller, "offset doesn't  align 0x%llx", offset);
    if (index == -1)
        index = currentPartition();
    if (index == -1)
        return fail(caller, "id=-1\n");

    const Lock lock{tablesMutex};
    const auto* table =
        static_cast<size_t>(index) < partitions().size() ? &partitionStates()[index].goodBlocks : nullptr;
    if (table && !*table && node)
        buildGoodBlocks(index, node);
    if (!table || !*table)
        return fail(caller, "part[%d]'s pGoodBlkTab doesn't create\n", index);

    const uint64_t block = offset / geometry().ersSize;
    physical = block < table->size() ? (*table)[block] : kNoBlock;
    return physical != kNoBlock ? 0
                                : fail(caller, "Flash_LookupTab[%d] offset=0x%llx 0x%llx\n", index, offset, physical);
}

Transfer outcome(ssize_t count, size_t wanted)
{
    return {.count = count, .whole = count >= 0 && static_cast<size_t>(count) == wanted};
}

} // namespace

Transfer readAt(FileRef node, uint64_t physical, Bytes into)
{
    if (!node.seek(physical))
        return {.seekFailed = true};
    const EccFailures before{node};
    const Transfer read = outcome(node.read(into), into.size());
    if (!read || !before.grew())
        return read;
    errno = EBADMSG;
    return {.count = -1};
}

Transfer writeAt(FileRef node, uint64_t physical, ConstBytes from)
{
    if (!node.seek(physical))
        return {.seekFailed = true};
    // The driver would take the bytes with success, over cells that still hold the old ones.
    if (coversUnerased(node, physical, from.size())) {
        errno = EIO;
        return {.count = -1};
    }
    return outcome(node.write(from), from.size());
}

bool eraseAt(FileRef node, uint64_t physical, uint32_t length)
{
    erase_info_user range{static_cast<uint32_t>(physical), length};
    const bool erased = node.request(kErase, range) == 0;
    noteErase(node, physical, length, erased);
    return erased;
}

bool isGoodBlock(FileRef node, const PartionEntry& entry, uint64_t physical)
{
    const int result = node.request(kGetBadBlock, physical);
    if (result == 0)
        return true;
    KEL_WARN_BARE("MEMGETBADBLOCK error,fd = %d, ret = %d addr = %llx! \n", node.fd(), result, physical);
    KEL_WARN_BARE("find badblock:fd = %d,addr = %llx\n", node.fd(), entry.offset + physical);
    return false;
}

void forgetGoodBlocks()
{
    const Lock lock{tablesMutex};
    for (PartitionState& state : partitionStates())
        state.goodBlocks = {};
}

Partition::Partition(const char* name)
{
    int fd = -1;
    if (KEL_flashOpenPartion(name, &fd, &index_) != 0)
        return;
    node_ = Descriptor{fd};
    Flash_createPartionTab(index_, fd);
}

int Partition::lookUp(uint64_t logical, uint64_t& physical) const
{
    physical = 0;
    return lookUpBlock(logical, physical, index_, node());
}

bool Partition::eraseBlock(uint64_t physical) const
{
    if (!isEmmc())
        return Flash_eraseBlock(node_.fd(), physical) == 0;
    const Buffer<> block{geometry().ersSize};
    if (!block) {
        KEL_ERROR("malloc fail\n");
        return false;
    }
    std::ranges::fill(block, kErased);
    return write(physical, block).whole;
}

} // namespace kel::flash

using namespace kel;
using namespace kel::flash;

int Flash_createPartionTab(uint32_t index, int fd)
{
    const Lock lock{tablesMutex};
    buildGoodBlocks(index, FileRef{fd});
    return 0;
}

int Flash_LookupTab(uint64_t offset, uint64_t* physical, int index)
{
    return physical ? lookUpBlock(offset, *physical, index, FileRef{}) : OSA_EFAIL;
}

int Flash_eraseBlock(int fd, uint64_t offset)
{
    const FileRef node{fd};
    const uint32_t blockSize = geometry().ersSize;
    if (blockSize == 0 || offset % blockSize != 0)
        return KEL_FAIL("address doesn't  align 0x%llx\n", offset);
    if (!node.seek(offset))
        return KEL_FAIL("Fail to lseek !\n");
    if (!eraseAt(node, offset, blockSize))
        return KEL_FAIL(" Flash erase error!, erase_info.start = %x\n", static_cast<uint32_t>(offset));
    return 0;
}

void Flash_dropCaches()
{
    constexpr char kPath[] = "/proc/sys/vm/drop_caches";
    const Descriptor file = Descriptor::open(kPath, O_WRONLY);
    if (!file)
        return KEL_ERROR("error open %s fail\n", kPath);
    file.write(bytesOfText("2"));
    OSA_msleep(1000);
}
