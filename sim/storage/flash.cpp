#include "sim/storage/flash.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace sim {
namespace {

constexpr uint32_t kGetInfo = 0x80204d01;
constexpr uint32_t kErase = 0x40084d02;
constexpr uint32_t kGetBadBlock = 0x40084d0b;
constexpr uint32_t kSetBadBlock = 0x40084d0c;

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

/// to = ~from | (to & kept), by words: under an emulator, bytes would take most of a test's time.
void invertInto(uint8_t* to, ByteView from, uint32_t kept)
{
    using Word [[gnu::may_alias, gnu::aligned(1)]] = uint32_t;
    size_t at = 0;
    for (; at + sizeof(Word) <= from.size(); at += sizeof(Word)) {
        Word& word = *reinterpret_cast<Word*>(to + at);
        word = ~*reinterpret_cast<const Word*>(from.data() + at) | (word & kept);
    }
    for (; at < from.size(); ++at)
        to[at] = ~from[at] | (to[at] & kept);
}

} // namespace

struct Flash::Block {
    bool bad;
    bool written;
    bool eraseFailed;
    uint8_t readFaults;
    uint8_t writeFaults;
    uint8_t eraseFaults;
    uint8_t shortWrites;
    uint8_t markFaults;
};

class Flash::PartitionNode : public Device {
public:
    PartitionNode(const Flash& flash, Partition partition) : flash_{flash}, partition_{std::move(partition)} {}

    ssize_t read(int fd, std::span<uint8_t> into) override
    {
        const uint64_t offset = lseek(fd, 0, SEEK_CUR);
        into = into.first(fitting(offset, into.size()));
        if (strikes(&Block::readFaults, offset, into.size()))
            return -EIO;
        flash_.load(partition_.offset + offset, into);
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
            Record info{32};
            info.u8(0, flash_.kind_).u32(8, partition_.size).u32(12, flash_.blockSize()).u32(16, flash_.pageSize());
            std::ranges::copy(info, static_cast<uint8_t*>(argument));
            return 0;
        }
        if (request != kErase && request != kGetBadBlock && request != kSetBadBlock)
            return -ENOTTY;

        uint32_t pair[2];
        memcpy(pair, argument, sizeof pair);
        if (request == kErase)
            return erase(pair[0], pair[1]);
        if (pair[1] != 0 || pair[0] >= partition_.size)
            return -EINVAL;
        Block& block = blocks(pair[0], 1).front();
        if (request == kGetBadBlock) {
            ++*flash_.badBlockQueries_;
            return block.bad;
        }
        note("mark", pair[0], flash_.blockSize());
        if (!flash_.isNand() || strikes(&Block::markFaults, pair[0], 1))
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

Flash& Flash::fit(Kind kind)
{
    // NAND needs spare blocks. Elsewhere the boot loader may take the whole partition for its environment.
    const uint64_t environment = kind == Nand || kind == MlcNand ? 512 * KiB : 128 * KiB;
    return fit(kind, {{"U-Boot", 1 * MiB - environment},
                      {"hwid", environment},
                      {"updateflag", 1 * MiB},
                      {"partition", 1 * MiB},
                      {"Kernel", 4 * MiB, 34 * MiB},
                      {"romfs", 20 * MiB, 38 * MiB},
                      {"web", 4 * MiB},
                      {"lens", 1 * MiB},
                      {"config", 2 * MiB},
                      {"backup", 24 * MiB}});
}

Flash& Flash::fit(Kind kind, Layout layout)
{
    for (const Partition& old : layout_)
        board_.remove(nodeOf(old.name));
    kind_ = kind;
    layout_ = std::move(layout);

    uint64_t size = 0;
    for (Partition& partition : layout_) {
        partition.offset = size;
        size += partition.size;
        board_.attach<PartitionNode>(nodeOf(partition.name), *this, partition);
    }
    const std::string name = "flash" + std::to_string(fitted_++) + "-" + std::to_string(kind);
    const std::span<uint8_t> kept = board_.storage(name, size + (size / blockSize() + 1) * sizeof(Block));
    cells_ = kept.first(size);
    blocks_ = reinterpret_cast<Block*>(kept.data() + size);
    describeToDriver();
    return *this;
}

void Flash::describeToDriver() const
{
    Record wide{56 * layout_.size()};
    Record narrow{4 + 48 * 32};
    narrow.u32(0, std::min<size_t>(layout_.size(), 32));
    for (size_t index = 0; index < layout_.size(); ++index) {
        const auto& [name, size, backupOffset, rawAccess, offset] = layout_[index];
        size_t at = 56 * index;
        wide.text(at, name).u64(at + 16, size).u64(at + 24, offset).u64(at + 40, backupOffset).u8(at + 48, rawAccess);
        at = 4 + 48 * index;
        if (index < 32)
            narrow.text(at, name)
                .u32(at + 16, size)
                .u32(at + 20, offset)
                .u32(at + 28, backupOffset)
                .u8(at + 32, rawAccess);
    }

    Node& node = board_.node(kPartitionNode);
    node.on(0xc0045806, 0, [wide](void* argument) {
        auto* request = static_cast<uint32_t*>(argument);
        if (request[1] != 0)
            memcpy(reinterpret_cast<void*>(request[1]), wide.data(), std::min(wide.size(), 56 * request[0]));
        request[0] = wide.size() / 56;
        return 0;
    });
    node.answer(0xc0045800, narrow);
    node.answer(0xc0045801, words({0x4000000})); // The FPGA's image.
    node.answer(0xc0045802, words({cells_.size()}));
    node.answer(0xc0045805, words({0})); // The boot loader cannot switch copies.
    board_.writeFile("/proc/sys/vm/drop_caches", "");
}

const Flash::Partition& Flash::partition(std::string_view name) const
{
    const auto found = std::ranges::find(layout_, name, &Partition::name);
    if (found == layout_.end())
        fatal("the flash has no partition " + std::string{name});
    return *found;
}

std::string Flash::nodeOf(std::string_view name) const
{
    const size_t index = &partition(name) - layout_.data();
    return kind_ == Emmc ? "/dev/mmcblk0p" + std::to_string(index + 1) : "/dev/mtd/" + std::to_string(index);
}

std::span<Flash::Block> Flash::blocksOver(uint64_t address, size_t size) const
{
    if (size == 0)
        return {};
    if (address + size > cells_.size())
        fatal("an access beyond the end of the flash");
    return {blocks_ + address / blockSize(), blocks_ + (address + size - 1) / blockSize() + 1};
}

Flash::Block& Flash::blockOf(std::string_view name, size_t block) const
{
    return blocksOver(partition(name).offset + block * blockSize(), 1).front();
}

void Flash::load(uint64_t address, std::span<uint8_t> into) const
{
    if (std::ranges::none_of(blocksOver(address, into.size()), &Block::written))
        std::ranges::fill(into, uint8_t{0xff});
    else
        invertInto(into.data(), cells_.subspan(address, into.size()), 0);
}

void Flash::store(uint64_t address, ByteView from, bool onlyClearsBits) const
{
    for (Block& block : blocksOver(address, from.size()))
        block.written = true;
    invertInto(cells_.data() + address, from, onlyClearsBits ? ~0U : 0);
}

Bytes Flash::read(std::string_view name, size_t offset, size_t size) const
{
    Bytes bytes(size);
    load(partition(name).offset + offset, bytes);
    return bytes;
}

Bytes Flash::goodBlocks(std::string_view name, size_t size) const
{
    Bytes bytes;
    for (size_t offset = 0; offset < partition(name).size && bytes.size() < size; offset += blockSize()) {
        if (isBad(name, offset / blockSize()))
            continue;
        const Bytes block = read(name, offset, std::min(blockSize(), size - bytes.size()));
        bytes.insert(bytes.end(), block.begin(), block.end());
    }
    return bytes;
}

Flash& Flash::write(std::string_view name, size_t offset, ByteView bytes)
{
    store(partition(name).offset + offset, bytes, false);
    return *this;
}

Flash& Flash::markBad(std::string_view name, size_t block)
{
    blockOf(name, block).bad = true;
    return *this;
}

bool Flash::isBad(std::string_view name, size_t block) const
{
    return blockOf(name, block).bad;
}

Flash& Flash::failReads(std::string_view name, size_t block, int times)
{
    blockOf(name, block).readFaults = times;
    return *this;
}

Flash& Flash::failWrites(std::string_view name, size_t block, int times)
{
    blockOf(name, block).writeFaults = times;
    return *this;
}

Flash& Flash::failErases(std::string_view name, size_t block, int times)
{
    blockOf(name, block).eraseFaults = times;
    return *this;
}

Flash& Flash::shortenWrites(std::string_view name, size_t block, int times)
{
    blockOf(name, block).shortWrites = times;
    return *this;
}

Flash& Flash::failMarking(std::string_view name, size_t block, int times)
{
    blockOf(name, block).markFaults = times;
    return *this;
}

Flash& Flash::cutPowerAt(int operation)
{
    *untilPowerCut_ = operation;
    return *this;
}

std::vector<std::string> Flash::operations() const
{
    return operations_.texts();
}

} // namespace sim
