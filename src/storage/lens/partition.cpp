// The lens partition on the flash: opened once, and read, erased and written whole.
#include "storage/lens/partition.h"

#include "base/buffer.h"

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::lens;

namespace {

constexpr uint32_t kVersion = 0x1000;
/// A pass may lose this many blocks short of all of them before it fails.
constexpr uint32_t kSpareBlocks = 4;

bool isNand()
{
    return state->geometry.flashType == FLASH_NAND || state->geometry.flashType == FLASH_MLC_NAND;
}

/// The blocks of `blockSize` that hold the header and the files of an image; at least the header's.
uint32_t liveBlocks(uint32_t freeOffset, uint32_t blockSize)
{
    const uint32_t end = std::clamp(freeOffset, kGlobalHeadSize, partitionSize());
    return (end + blockSize - 1) / blockSize;
}

/// How a pass over the blocks of a NAND partition went.
class Pass {
public:
    Pass(uint32_t blocks, uint32_t live) : blocks_{blocks}, live_{live} {}

    void fail(uint32_t block)
    {
        ++failures_;
        lostLive_ = lostLive_ || block < live_;
    }
    void setLive(uint32_t live) { live_ = live; }

    bool overflowed() const { return blocks_ >= kSpareBlocks && failures_ > blocks_ - kSpareBlocks; }
    /// Only blocks that hold files failed, so the others are still worth writing.
    bool lostOnlyLive() const { return lostLive_ && !overflowed(); }

    /// Bad blocks at the end cost nothing, up to a limit, but a block that holds files must have made it.
    int result(Caller caller = {}) const
    {
        if (overflowed())
            return kel::fail(caller, "the num of badblocks is overflowed \n");
        if (lostLive_)
            return kel::fail(caller, "%u failed blocks hold files\n", failures_);
        return 0;
    }

private:
    uint32_t blocks_;
    uint32_t live_;
    uint32_t failures_ = 0;
    bool lostLive_ = false;
};

int unknownType()
{
    return KEL_FAIL("Unknown flash type: %d", state->geometry.flashType);
}

/// `writeAnyway`: the pass failed only on blocks that hold files.
int eraseNand(uint32_t live, bool& writeAnyway)
{
    const flash::Partition& partition = state->partition;
    const uint32_t blocks = partitionSize() / state->geometry.ersSize;
    Pass pass{blocks, live};
    for (uint32_t block = 0; block < blocks; ++block) {
        uint64_t physical = 0;
        if (partition.lookUp(uint64_t{block} * state->geometry.ersSize, physical) != 0) {
            KEL_WARN_BARE("Failed to look up offset[i=%d] while erasing!\n", block);
            pass.fail(block);
        } else if (!partition.eraseBlock(physical)) {
            KEL_WARN_BARE("Failed to erase block[i=%d]\n", block);
            pass.fail(block);
        }
    }
    writeAnyway = pass.lostOnlyLive();
    return pass.result();
}

int eraseEmmc()
{
    const uint32_t blockSize = state->geometry.ersSize;
    const Buffer<> erased{blockSize};
    if (!erased)
        return KEL_FAIL("malloc buf fail.\n");
    std::ranges::fill(erased, flash::kErased);
    for (uint32_t block = 0; block < partitionSize() / blockSize; ++block) {
        const flash::Transfer done = state->partition.write(uint64_t{block} * blockSize, erased);
        if (done.seekFailed)
            return KEL_FAIL("Failed to seek lens partition!\n");
        // The write that follows covers the block again, and reports what fails there.
        if (!done)
            KEL_ERROR("Failed to write rwSize block[i=%d]\n", block);
    }
    return 0;
}

int erasePartition(uint32_t live, bool& writeAnyway)
{
    const FlashInfo& geometry = state->geometry;
    KEL_INFO("Erase 'lens' Partition: type=%u, erSize=%#x, maxSize=%#x, erSectNum=%u\n", geometry.flashType,
             geometry.ersSize, partitionSize(), partitionSize() / geometry.ersSize);
    if (isNand())
        return eraseNand(live, writeAnyway);
    if (geometry.flashType == FLASH_NOR) {
        if (!state->partition.eraseWhole())
            return KEL_FAIL("Failed to erase lens partition: start=%u, length=%u\n", 0U, partitionSize());
        return 0;
    }
    return geometry.flashType == FLASH_EMMC ? eraseEmmc() : unknownType();
}

int writeNand(ConstBytes image, uint32_t live)
{
    const flash::Partition& partition = state->partition;
    const uint32_t blockSize = state->geometry.ersSize;
    const uint32_t blocks = partitionSize() / blockSize;
    Pass pass{blocks, live};
    for (uint32_t block = 0; block < blocks; ++block) {
        uint64_t physical = 0;
        if (partition.lookUp(uint64_t{block} * blockSize, physical) != 0) {
            KEL_WARN_BARE("Failed to look up offset[i=%d] while writing\n", block);
            pass.fail(block);
            continue;
        }
        const flash::Transfer done = partition.write(physical, image.subspan(block * blockSize, blockSize));
        if (done.seekFailed)
            KEL_WARN_BARE("Failed to seek realOffset[i=%d]\n", block);
        else if (!done)
            KEL_WARN_BARE("Failed to write erSize block[i=%d]\n", block);
        if (!done)
            pass.fail(block);
    }
    return pass.result();
}

} // namespace

namespace kel::lens {

constinit Lasting<State> state;

uint32_t partitionSize()
{
    return static_cast<uint32_t>(state->entry.size);
}

int readPartition(Bytes image, bool headerOnly)
{
    const flash::Partition& partition = state->partition;
    const uint32_t blockSize = state->geometry.rwSize;
    const uint32_t blocks = partitionSize() / blockSize;
    KEL_INFO("Read from 'lens' partition: type=%u, rwSize=%#x, maxSize=%#x, rwSectNum=%u\n", state->geometry.flashType,
             blockSize, partitionSize(), blocks);

    if (!isNand() && state->geometry.flashType != FLASH_NOR && state->geometry.flashType != FLASH_EMMC)
        return unknownType();
    if (!isNand()) {
        for (uint32_t block = 0; block < blocks; ++block) {
            const flash::Transfer done =
                partition.read(uint64_t{block} * blockSize, image.subspan(block * blockSize, blockSize));
            if (done.seekFailed)
                return KEL_FAIL("Failed to seek lens partition!\n");
            if (!done)
                return KEL_FAIL("Failed to read rwSize block[i=%d]\n", block);
        }
        return 0;
    }

    Pass pass{blocks, 1};
    for (uint32_t block = 0; block < blocks; ++block) {
        uint64_t physical = 0;
        if (partition.lookUp(uint64_t{block} * blockSize, physical) != 0) {
            KEL_WARN_BARE("Failed to look up offset[i=%d] while reading\n", block);
            pass.fail(block);
            continue;
        }
        const flash::Transfer done = partition.read(physical, image.subspan(block * blockSize, blockSize));
        if (done.seekFailed)
            KEL_WARN_BARE("Failed to seek realOffset[i=%d]\n", block);
        else if (!done)
            KEL_WARN_BARE("Failed to read rwSize block[i=%d]\n", block);
        if (!done)
            pass.fail(block);
        else if (block == 0 && !headerOnly) {
            const auto head = load<GlobalHead>(image.data());
            if (head.magic == kGlobalMagic)
                pass.setLive(liveBlocks(head.freeOffset, blockSize));
        }
    }
    return pass.result();
}

int writePartition(ConstBytes image)
{
    const FlashInfo& geometry = state->geometry;
    const uint32_t blockSize = geometry.rwSize;
    const uint32_t blocks = partitionSize() / blockSize;
    KEL_INFO("Write to 'lens' partition: type=%u, rwSize=%#x, erSize=%#x, maxSize=%#x, rwSectNum=%u, erSectNum=%u\n",
             geometry.flashType, blockSize, geometry.ersSize, partitionSize(), blocks,
             partitionSize() / geometry.ersSize);

    // The erase destroys the files on the flash, so make sure first that the good blocks can hold them again.
    const uint32_t live = liveBlocks(load<GlobalHead>(image.data()).freeOffset, geometry.ersSize);
    if (uint64_t physical = 0;
        isNand() && state->partition.lookUp(uint64_t{live - 1} * geometry.ersSize, physical) != 0)
        return KEL_FAIL("%u blocks of files do not fit the good blocks\n", live);
    // The good blocks are erased by now: leaving them empty because one block of files kept its old content would
    // lose the header and every file at the next start.
    bool writeAnyway = false;
    const bool erased = erasePartition(live, writeAnyway) == 0;
    if (!erased)
        KEL_ERROR("Failed to erase lens partition!\n");
    if (!erased && !writeAnyway)
        return OSA_EFAIL;

    if (isNand())
        return writeNand(image, live) == 0 && erased ? 0 : OSA_EFAIL;
    if (geometry.flashType != FLASH_NOR && geometry.flashType != FLASH_EMMC)
        return unknownType();
    for (uint32_t block = 0; block < blocks; ++block) {
        const flash::Transfer done =
            state->partition.write(uint64_t{block} * blockSize, image.subspan(block * blockSize, blockSize));
        if (done.seekFailed)
            return KEL_FAIL("Failed to seek lens partition!\n");
        if (!done)
            return KEL_FAIL("Failed to write rwSize block[i=%d]\n", block);
    }
    return 0;
}

void setEmpty(GlobalHead& head)
{
    head.magic = kGlobalMagic;
    head.version = kVersion;
    head.freeOffset = kGlobalHeadSize;
    head.freeSize = partitionSize() - kGlobalHeadSize;
    head.fileCount = 0;
}

int openPartition()
{
    constexpr char kName[] = "lens";
    FlashInfo geometry{};
    if (KEL_getFlashInfo(&geometry) != 0)
        return KEL_FAIL("Failed to get flash info!\n");
    PartionObj64* table = nullptr;
    if (KEL_getPartionInfo64(&table) != 0 || !table)
        return KEL_FAIL("Failed to get flash partion info!\n");
    flash::Partition partition{kName};
    if (!partition)
        return KEL_FAIL("Failed to open lens partion, status=%d, lenFd=%d!\n", -1, -1);
    const PartionEntry entry = partition.entry();

    if (geometry.flashType == FLASH_NAND || geometry.flashType == FLASH_MLC_NAND)
        geometry.rwSize = geometry.ersSize; // Whole erase blocks, so that a bad one is skipped whole.
    else if (geometry.flashType != FLASH_NOR && geometry.flashType != FLASH_EMMC)
        return KEL_FAIL("Unknown flash type[%d]!\n", geometry.flashType);

    KEL_INFO("Flash info: type=%d, size=%#x, eraseSize=%#x, rwSize=%#x \n", geometry.flashType, geometry.patSize,
             geometry.ersSize, geometry.rwSize);
    KEL_INFO("Partition info[name: %s]: offset=%llx, Totalsize=%llx, fd=%d \n", entry.name, entry.offset, entry.size,
             partition.node().fd());
    state->geometry = geometry;
    state->entry = entry;
    state->partition = std::move(partition);
    return 0;
}

int formatIfForeign()
{
    const FlashInfo& geometry = state->geometry;
    if (!state->partition || partitionSize() < kGlobalHeadSize || geometry.ersSize == 0 || geometry.rwSize == 0)
        return KEL_FAIL("Invalid lens partition params!\n");
    const Buffer<> image{partitionSize()};
    if (!image)
        return KEL_FAIL("Failed to assign memory[%llu]\n", static_cast<unsigned long long>(partitionSize()));
    if (readPartition(image, true) != 0)
        return KEL_FAIL("Failed to read lens partition!\n");
    if (load<GlobalHead>(image.data()).magic == kGlobalMagic)
        return 0;

    logLine(Level::Warning, "Lens Partition filesystem needs inited!\n");
    GlobalHead head{};
    setEmpty(head);
    std::ranges::fill(image, 0);
    memcpy(image.data(), &head, sizeof head);
    if (writePartition(image) != 0)
        return KEL_FAIL("Failed to write lens partition!\n");
    return 0;
}

} // namespace kel::lens
