// What the driver makes of the flash chip: a node for each partition, which reads, writes, erases and knows bad
// blocks as an MTD device does, and the partition table of the driver's partition node.
#include "sim/storage/flash.h"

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

/// The MTD device's description.
namespace info {
constexpr size_t kSize = 32;
constexpr size_t kType = 0;
constexpr size_t kTotalSize = 8;
constexpr size_t kEraseSize = 12;
constexpr size_t kWriteSize = 16;
} // namespace info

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
        if (strikes(&Block::readFaults, offset, into.size()))
            return -EIO;
        flash_.loadAsRead(partition_.offset + offset, into);
        lseek(fd, into.size(), SEEK_CUR);
        return into.size();
    }

    ssize_t write(int fd, ByteView from) override
    {
        const uint64_t offset = lseek(fd, 0, SEEK_CUR);
        if (offset >= partition_.size)
            return -ENOSPC;
        from = from.first(fitting(offset, from.size()));
        if (flash_.isNand() && (offset % flash_.pageSize() != 0 || from.size() % flash_.pageSize() != 0))
            return -EINVAL;

        const bool isLast = begin("write", offset, from.size());
        const auto refuses = [this](const Block& block) { return block.bad || (block.eraseFailed && flash_.isNand()); };
        const bool fails = std::ranges::any_of(blocks(offset, from.size()), refuses) ||
                           strikes(&Block::writeFaults, offset, from.size());
        if (isLast || strikes(&Block::shortWrites, offset, from.size()))
            from = from.first(from.size() / 2);
        if (!fails)
            flash_.store(partition_.offset + offset, from, flash_.kind_ != Emmc);
        if (isLast)
            endProcess(Ending::PowerCut);
        if (fails)
            return -EIO;
        lseek(fd, from.size(), SEEK_CUR);
        return from.size();
    }

    int ioctl(int /*fd*/, uint32_t request, void* argument) override
    {
        if (flash_.kind_ == Emmc)
            return -ENOTTY;
        if (request == kGetInfo) {
            Record description{info::kSize};
            description.u8(info::kType, flash_.kind_)
                .u32(info::kTotalSize, partition_.size)
                .u32(info::kEraseSize, flash_.blockSize())
                .u32(info::kWriteSize, flash_.pageSize());
            std::ranges::copy(description, static_cast<uint8_t*>(argument));
            return 0;
        }
        if (request == kErase) {
            uint32_t range[2]; // Start and length.
            memcpy(range, argument, sizeof range);
            return erase(range[0], range[1]);
        }
        if (request != kGetBadBlock && request != kSetBadBlock)
            return -ENOTTY;

        uint64_t offset = 0;
        memcpy(&offset, argument, sizeof offset);
        if (offset >= partition_.size)
            return -EINVAL;
        Block& block = blocks(offset, 1).front();
        if (request == kGetBadBlock)
            return block.bad;
        note("mark", offset, flash_.blockSize());
        if (!flash_.isNand() || strikes(&Block::markFaults, offset, 1))
            return -EIO;
        block.bad = true;
        return 0;
    }

private:
    int erase(uint32_t offset, uint32_t length)
    {
        const uint32_t blockSize = flash_.blockSize();
        if (offset % blockSize != 0 || length % blockSize != 0 || fitting(offset, length) != length)
            return -EINVAL;
        const bool isLast = begin("erase", offset, length);
        const uint32_t end = offset + (isLast ? length / 2 : length);
        bool failed = false;
        for (; offset < end && !failed; offset += blockSize) {
            Block& block = blocks(offset, 1).front();
            failed = block.eraseFailed = block.bad || strikes(&Block::eraseFaults, offset, 1);
            if (!failed && block.written) {
                memset(&flash_.cells_[partition_.offset + offset], 0, std::min(blockSize, end - offset));
                block.written = end - offset < blockSize;
            }
        }
        if (isLast)
            endProcess(Ending::PowerCut);
        return failed ? -EIO : 0;
    }

    size_t fitting(uint64_t offset, size_t size) const
    {
        return offset < partition_.size ? std::min<uint64_t>(size, partition_.size - offset) : 0;
    }

    std::span<Block> blocks(uint64_t offset, size_t size) const
    {
        return flash_.blocksOver(partition_.offset + offset, size);
    }

    /// Uses up one fault of that kind, if a block in the range has any.
    bool strikes(uint8_t Block::*faults, uint64_t offset, size_t size) const
    {
        for (Block& block : blocks(offset, size)) {
            if (block.*faults != 0) {
                block.*faults -= block.*faults != kAlways;
                return true;
            }
        }
        return false;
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
