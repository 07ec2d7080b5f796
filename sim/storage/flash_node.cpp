// What the driver makes of the flash chip: a node for each partition, which reads, writes, erases and knows bad
// blocks as an MTD device does, and the partition table of the driver's partition node.
#include "sim/storage/flash.h"

#include "sim/fuzzed.h"
#include "sim/storage/flash_block.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace sim {
namespace {

// The MTD requests of a partition's node.
constexpr uint32_t kGetInfo = 0x80204d01;
constexpr uint32_t kErase = 0x40084d02;
constexpr uint32_t kGetBadBlock = 0x40084d0b;
constexpr uint32_t kSetBadBlock = 0x40084d0c;
constexpr uint32_t kGetEccStats = 0x80104d12;

/// The MTD device's description.
namespace info {
constexpr size_t kSize = 32;
constexpr size_t kType = 0;
constexpr size_t kFlags = 4;
constexpr size_t kTotalSize = 8;
constexpr size_t kEraseSize = 12;
constexpr size_t kWriteSize = 16;
constexpr size_t kSpareSize = 20;
constexpr uint32_t kWriteable = 0x400;
constexpr uint32_t kBitWriteable = 0x800;
/// The spare bytes of a 2 KiB NAND page.
constexpr uint32_t kNandSpare = 64;
} // namespace info

/// The ECC statistics: four counts.
namespace ecc {
constexpr size_t kSize = 16;
constexpr size_t kCorrected = 0;
constexpr size_t kFailed = 4;
constexpr size_t kBadBlocks = 8;
constexpr size_t kBbtBlocks = 12;
} // namespace ecc

/// What an unreadable page gives: bytes that have nothing to do with what it holds, the same at each read.
uint8_t noiseAt(uint64_t address)
{
    uint64_t mixed = (address + 1) * 0x9e3779b97f4a7c15ULL;
    mixed ^= mixed >> 29;
    return static_cast<uint8_t>(mixed * 0xbf58476d1ce4e5b9ULL >> 56);
}

// The partition node's requests.
constexpr uint32_t kGetTable32 = 0xc0045800;
constexpr uint32_t kGetFpgaAddress = 0xc0045801;
constexpr uint32_t kGetFlashSize = 0xc0045802;
constexpr uint32_t kGetSwitchPart = 0xc0045805;
constexpr uint32_t kGetTable64 = 0xc0045806;

constexpr uint32_t kFpgaImageAddress = 0x4000000;

/// An entry of the table with 64-bit fields, which the caller's buffer takes.
namespace wide {
constexpr size_t kEntrySize = 56;
constexpr size_t kName = 0;
constexpr size_t kSize = 16;
constexpr size_t kOffset = 24;
constexpr size_t kBackupOffset = 40;
constexpr size_t kRawAccess = 48;
} // namespace wide

/// The table with 32-bit fields: a count, then room for a fixed number of entries.
namespace narrow {
constexpr size_t kMaxEntries = 32;
constexpr size_t kEntriesAt = 4;
constexpr size_t kEntrySize = 48;
constexpr size_t kName = 0;
constexpr size_t kSize = 16;
constexpr size_t kOffset = 20;
constexpr size_t kBackupOffset = 28;
constexpr size_t kRawAccess = 32;
} // namespace narrow

} // namespace

class Flash::PartitionNode : public Device {
public:
    PartitionNode(const Flash& flash, Partition partition) : flash_{flash}, partition_{std::move(partition)} {}

    ssize_t read(int fd, std::span<uint8_t> into) override
    {
        const uint64_t offset = lseek(fd, 0, SEEK_CUR);
        into = into.first(fitting(offset, into.size()));
        if (!flash_.isNand() && strikes(&Block::readFaults, offset, into.size()))
            return -EIO;
        flash_.loadAsRead(partition_.offset + offset, into);
        if (flash_.isNand())
            passThroughEcc(offset, into);
        lseek(fd, into.size(), SEEK_CUR);
        return into.size();
    }

    ssize_t write(int fd, ByteView from) override
    {
        const uint64_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset >= partition_.size)
            return -ENOSPC;
        from = from.first(fitting(offset, from.size()));
        if (from.empty())
            return 0;
        if (flash_.isNand() && (offset % flash_.pageSize() != 0 || from.size() % flash_.pageSize() != 0))
            return -EINVAL;

        const bool isLast = begin("write", offset, from.size());
        // The pages up to the failing one are programmed, and that one too: the chip reports the failure after.
        size_t stored = from.size();
        const Block* failing = struck(&Block::writeFaults, offset, from.size());
        if (failing)
            stored = std::min<uint64_t>(stored, std::max(startOf(*failing), offset) + flash_.pageSize() - offset);
        if (isLast || strikes(&Block::shortWrites, offset, from.size()))
            stored = std::min(stored, from.size() / 2);
        flash_.store(partition_.offset + offset, from.first(stored), flash_.kind_ != Emmc);
        if (isLast)
            endProcess(Ending::PowerCut);
        if (failing)
            return -EIO;
        lseek(fd, stored, SEEK_CUR);
        return stored;
    }

    int ioctl(int /*fd*/, uint32_t request, void* argument) override
    {
        if (flash_.kind_ == Emmc)
            return -ENOTTY;
        if (request == kGetInfo) {
            Record description{info::kSize};
            description.u8(info::kType, flash_.kind_)
                .u32(info::kFlags, flash_.isNand() ? info::kWriteable : info::kWriteable | info::kBitWriteable)
                .u32(info::kTotalSize, partition_.size)
                .u32(info::kEraseSize, flash_.blockSize())
                .u32(info::kWriteSize, flash_.pageSize())
                .u32(info::kSpareSize, flash_.isNand() ? info::kNandSpare : 0);
            fuzzed::fill(fuzzed::FlashDescriptions, description);
            std::ranges::copy(description, static_cast<uint8_t*>(argument));
            return 0;
        }
        if (request == kErase) {
            uint32_t range[2]; // Start and length.
            memcpy(range, argument, sizeof range);
            return erase(range[0], range[1]);
        }
        if (request == kGetEccStats) {
            std::ranges::copy(eccStats(), static_cast<uint8_t*>(argument));
            return 0;
        }
        if (request != kGetBadBlock && request != kSetBadBlock)
            return -ENOTTY;

        // A chip without bad blocks refuses a mark before it looks at the offset.
        if (request == kSetBadBlock && !flash_.isNand())
            return -EOPNOTSUPP;
        uint64_t offset = 0;
        memcpy(&offset, argument, sizeof offset);
        if (offset >= partition_.size)
            return -EINVAL;
        Block& block = blocks(offset, 1).front();
        if (request == kGetBadBlock)
            return fuzzed::result(fuzzed::FlashDescriptions).value_or(flash_.isNand() && block.bad);
        note("mark", offset, flash_.blockSize());
        if (block.bad) {
            ++block.marksWhileBad; // The kernel's partition counts the mark, though the chip had nothing to do.
            return 0;
        }
        if (strikes(&Block::markFaults, offset, 1))
            return -EIO;
        // The kernel erases a block before it writes the mark into its spare bytes.
        const uint64_t start = offset / flash_.blockSize() * flash_.blockSize();
        if (!strikes(&Block::eraseFaults, start, 1))
            eraseCells(start, flash_.blockSize());
        block.bad = true;
        return 0;
    }

private:
    int erase(uint32_t offset, uint32_t length)
    {
        const uint32_t blockSize = flash_.blockSize();
        if (offset >= partition_.size || fitting(offset, length) != length)
            return -EINVAL;
        if (length == 0)
            return 0;
        if (offset % blockSize != 0 || length % blockSize != 0)
            return -EINVAL;
        const bool isLast = begin("erase", offset, length);
        const uint32_t end = offset + (isLast ? length / 2 : length);
        bool failed = false;
        for (; offset < end && !failed; offset += blockSize) {
            failed = blocks(offset, 1).front().bad || strikes(&Block::eraseFaults, offset, 1);
            if (!failed)
                eraseCells(offset, std::min(blockSize, end - offset));
        }
        if (isLast)
            endProcess(Ending::PowerCut);
        return failed ? -EIO : 0;
    }

    /// Erases `size` bytes from the start of a block.
    void eraseCells(uint64_t offset, uint32_t size) const
    {
        Block& block = blocks(offset, 1).front();
        for (uint32_t step = 0; step < size / kEccStep && step < 64 * kEccStepWords; ++step) {
            block.programmed[step / 64] &= ~(uint64_t{1} << step % 64);
            block.mismatched[step / 64] &= ~(uint64_t{1} << step % 64);
        }
        if (!block.written)
            return;
        memset(&flash_.cells_[partition_.offset + offset], 0, size);
        block.written = size < flash_.blockSize();
    }

    /// What the driver's ECC makes of the pages just read into `into`, from `offset` on.
    void passThroughEcc(uint64_t offset, std::span<uint8_t> into) const
    {
        const uint32_t pageSize = flash_.pageSize();
        for (Block& block : blocks(offset, into.size())) {
            const uint64_t from = std::max(startOf(block), offset);
            const uint64_t to = std::min<uint64_t>(startOf(block) + flash_.blockSize(), offset + into.size());
            const uint32_t pages = (to - 1) / pageSize - from / pageSize + 1;
            if (useUp(block.bitFlips))
                block.corrected += pages;
            if (!useUp(block.readFaults)) {
                block.failed += mismatchedSteps(block, from / pageSize * pageSize, pages);
                continue;
            }
            block.failed += pages * (pageSize / kEccStep);
            for (uint64_t at = from; at < to; ++at)
                into[at - offset] = noiseAt(partition_.offset + at);
        }
    }

    /// The steps, in `pages` pages of the block from the partition offset `first` on, that do not match their ECC.
    /// The kernel reads and checks whole pages, however few of their bytes were asked for.
    uint32_t mismatchedSteps(const Block& block, uint64_t first, uint32_t pages) const
    {
        uint32_t count = 0;
        const uint64_t step = (first - startOf(block)) / kEccStep;
        for (uint64_t index = step; index < step + pages * (flash_.pageSize() / kEccStep); ++index)
            count += block.mismatched[index / 64] >> index % 64 & 1;
        return count;
    }

    /// The partition offset of one of its blocks.
    uint64_t startOf(const Block& block) const { return (&block - blocks(0, 1).data()) * uint64_t{flash_.blockSize()}; }

    Record eccStats() const
    {
        uint32_t corrected = 0;
        uint32_t failed = 0;
        uint32_t bad = 0;
        for (const Block& block : flash_.isNand() ? blocks(0, partition_.size) : std::span<Block>{}) {
            corrected += block.corrected;
            failed += block.failed;
            bad += block.bad + block.marksWhileBad;
        }
        Record stats{ecc::kSize};
        stats.u32(ecc::kCorrected, corrected)
            .u32(ecc::kFailed, failed)
            .u32(ecc::kBadBlocks, bad)
            .u32(ecc::kBbtBlocks, 0);
        return stats;
    }

    size_t fitting(uint64_t offset, size_t size) const
    {
        return offset < partition_.size ? std::min<uint64_t>(size, partition_.size - offset) : 0;
    }

    std::span<Block> blocks(uint64_t offset, size_t size) const
    {
        return flash_.blocksOver(partition_.offset + offset, size);
    }

    /// Uses up one fault of a block, if it has any left.
    static bool useUp(uint8_t& faults)
    {
        if (faults == 0)
            return false;
        faults -= faults != kAlways;
        return true;
    }

    /// The first block in the range with a fault of that kind, which it uses up; or null.
    Block* struck(uint8_t Block::*faults, uint64_t offset, size_t size) const
    {
        for (Block& block : blocks(offset, size)) {
            if (useUp(block.*faults))
                return &block;
        }
        return nullptr;
    }

    bool strikes(uint8_t Block::*faults, uint64_t offset, size_t size) const
    {
        return struck(faults, offset, size) != nullptr;
    }

    void note(const char* operation, uint64_t offset, size_t size) const
    {
        char line[80];
        const int length =
            snprintf(line, sizeof line, "%s %s %llx %zx", operation, partition_.name.c_str(), offset, size);
        flash_.operations_.append(0, {reinterpret_cast<uint8_t*>(line), static_cast<size_t>(length)});
    }

    /// True when the power goes during this operation.
    bool begin(const char* operation, uint64_t offset, size_t size) const
    {
        note(operation, offset, size);
        return *flash_.untilPowerCut_ > 0 && --*flash_.untilPowerCut_ == 0;
    }

    const Flash& flash_;
    Partition partition_;
};

void Flash::describeToDriver() const
{
    for (const Partition& partition : layout_)
        board_.attach<PartitionNode>(nodeOf(partition.name), *this, partition);

    Record wideTable{wide::kEntrySize * layout_.size()};
    Record narrowTable{narrow::kEntriesAt + narrow::kEntrySize * narrow::kMaxEntries};
    narrowTable.u32(0, std::min(layout_.size(), narrow::kMaxEntries));
    for (size_t index = 0; index < layout_.size(); ++index) {
        const auto& [name, size, backupOffset, rawAccess, offset] = layout_[index];
        size_t at = wide::kEntrySize * index;
        wideTable.text(at + wide::kName, name)
            .u64(at + wide::kSize, size)
            .u64(at + wide::kOffset, offset)
            .u64(at + wide::kBackupOffset, backupOffset)
            .u8(at + wide::kRawAccess, rawAccess);
        at = narrow::kEntriesAt + narrow::kEntrySize * index;
        if (index < narrow::kMaxEntries)
            narrowTable.text(at + narrow::kName, name)
                .u32(at + narrow::kSize, size)
                .u32(at + narrow::kOffset, offset)
                .u32(at + narrow::kBackupOffset, backupOffset)
                .u8(at + narrow::kRawAccess, rawAccess);
    }

    Node& node = board_.node(kPartitionNode);
    // The caller gives the room it has and a buffer, or a null buffer to learn the count alone.
    node.on(kGetTable64, 0, [wideTable](void* argument) {
        auto* request = static_cast<uint32_t*>(argument);
        uint32_t& count = request[0];
        const uint32_t entries = request[1];
        if (entries != 0)
            memcpy(reinterpret_cast<void*>(entries), wideTable.data(),
                   std::min(wideTable.size(), wide::kEntrySize * count));
        count = wideTable.size() / wide::kEntrySize;
        return 0;
    });
    node.answer(kGetTable32, narrowTable);
    node.answer(kGetFpgaAddress, words({kFpgaImageAddress}));
    node.answer(kGetFlashSize, words({cells_.size()}));
    node.answer(kGetSwitchPart, words({0})); // The boot loader cannot switch copies.
    board_.writeFile("/proc/sys/vm/drop_caches", "");
}

Flash& Flash::useKernelNodes()
{
    for (size_t index = 0; index < layout_.size(); ++index) {
        const std::string node = nodeOf(layout_[index].name);
        board_.remove(node);
        std::filesystem::create_symlink("/host/dev/mtd" + std::to_string(index), board_.path(node));
    }
    return *this;
}

} // namespace sim
