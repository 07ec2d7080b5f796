// The flash chip: its layout, its cells and blocks, and the faults that a test sets. What the driver makes of it is in
// flash_node.cpp.
#include "sim/storage/flash.h"

#include "sim/core/identity.h"
#include "sim/storage/flash_block.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;
constexpr int kReversingSocItem = 5; // The SoC type.
constexpr uint16_t kReversingSoc = 18;

/// to = ~from | (to & kept), by words: under an emulator, bytes would take most of a test's time.
void invertInto(uint8_t* to, ByteView from, uint32_t kept)
{
    using Word [[gnu::may_alias, gnu::aligned(1)]] = uint32_t;
    // With kept 0 the old cells are overwritten, with all ones they are ORed in. Cells hold
    // inverted bits, so the OR can only turn flash bits to 0: a byte 0xf0, cell 0x0f, programmed
    // with 0x3c gets the cell 0xcf and reads 0x30.
    size_t at = 0;
    for (; at + sizeof(Word) <= from.size(); at += sizeof(Word)) {
        Word& word = *reinterpret_cast<Word*>(to + at);
        word = ~*reinterpret_cast<const Word*>(from.data() + at) | (word & kept);
    }
    // The last 0 to 3 bytes, which fill no word.
    for (; at < from.size(); ++at)
        to[at] = ~from[at] | (to[at] & kept);
}

} // namespace

Flash& Flash::fit(Kind kind)
{
    // NAND needs spare blocks. Elsewhere the boot loader may take the whole partition for its environment.
    const uint64_t environment = kind == Nand || kind == MlcNand ? 512 * KiB : 128 * KiB;
    // The first two partitions add up to 1 MiB with either environment, so the later ones start at
    // the same offsets for every kind: "Kernel" at 3 MiB, "romfs" at 7 MiB. The whole comes to 58
    // MiB.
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
    // Must come before kind_ and layout_ change, as nodeOf() finds the old node names through
    // both.
    for (const Partition& old : layout_)
        board_.remove(nodeOf(old.name));
    kind_ = kind;
    layout_ = std::move(layout);

    uint64_t size = 0;
    for (Partition& partition : layout_) {
        // Partitions follow one another without gaps; an offset given in the layout is
        // overwritten.
        partition.offset = size;
        size += partition.size;
    }
    // The running number gives each fit a storage name of its own, so that a second fit does not
    // ask for the cells of the first.
    const std::string name = "flash" + std::to_string(fitted_++) + "-" + std::to_string(kind);
    // One storage holds the cells and, behind them, the Block records. The + 1 covers a last block
    // that is only partly used: 58 MiB in blocks of 128 KiB would make 464 records and one to
    // spare.
    const std::span<uint8_t> kept = board_.storage(name, size + (size / blockSize() + 1) * sizeof(Block));
    cells_ = kept.first(size);
    blocks_ = reinterpret_cast<Block*>(kept.data() + size);
    describeToDriver();
    return *this;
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
    // Works because partition() returns a reference into layout_, not a copy. The eMMC counts from
    // 1: "hwid", index 1, is /dev/mmcblk0p2 there and /dev/mtd/1 otherwise.
    const size_t index = &partition(name) - layout_.data();
    return kind_ == Emmc ? "/dev/mmcblk0p" + std::to_string(index + 1) : "/dev/mtd/" + std::to_string(index);
}

std::span<Flash::Block> Flash::blocksOver(uint64_t address, size_t size) const
{
    // At address 0 the address + size - 1 below would wrap.
    if (size == 0)
        return {};
    if (address + size > cells_.size())
        fatal("an access beyond the end of the flash");
    // From the block of the first byte to that of the last: with blocks of 128 KiB, 2 bytes at
    // 0x1ffff touch blocks 0 and 1.
    return {blocks_ + address / blockSize(), blocks_ + (address + size - 1) / blockSize() + 1};
}

Flash::Block& Flash::blockOf(std::string_view name, size_t block) const
{
    // The index counts from the partition's start, and the caller must keep it inside: the next
    // number after its last block is a block of the following partition.
    return blocksOver(partition(name).offset + block * blockSize(), 1).front();
}

void Flash::load(uint64_t address, std::span<uint8_t> into) const
{
    // If one block of the range is written, the cells of all are read. A block without the flag
    // must therefore hold zero cells, which invert to 0xff.
    if (std::ranges::none_of(blocksOver(address, into.size()), &Block::written))
        std::ranges::fill(into, uint8_t{0xff});
    else
        invertInto(into.data(), cells_.subspan(address, into.size()), 0);
}

void Flash::loadAsRead(uint64_t address, std::span<uint8_t> into) const
{
    // The NOR controller of SoC type 18 hands over each 32-bit word of a read with its bytes reversed; its writes go
    // through as they stand.
    if (kind_ != Nor || board_.part<Identity>().item(kReversingSocItem) != kReversingSoc) {
        load(address, into);
        return;
    }
    const uint64_t first = address & ~uint64_t{3};
    // Widened to whole words: 2 bytes at address 5 load the 4 bytes from address 4.
    Bytes words((address + into.size() + 3 - first) & ~size_t{3});
    load(first, words);
    for (size_t i = 0; i < into.size(); ++i) {
        const uint64_t at = address - first + i;
        // Mirrors the place within the word, 0 with 3 and 1 with 2: a read at address 5 gets the
        // byte of 6, and one at 6 that of 5.
        into[i] = words[(at & ~uint64_t{3}) + 3 - (at & 3)];
    }
}

void Flash::store(uint64_t address, ByteView from, bool onlyClearsBits) const
{
    // Must run before the cells change, as it compares the new bytes with those held.
    if (isNand())
        programEccSteps(address, from, onlyClearsBits);
    for (Block& block : blocksOver(address, from.size()))
        block.written = true;
    invertInto(cells_.data() + address, from, onlyClearsBits ? ~0U : 0);
}

void Flash::programEccSteps(uint64_t address, ByteView from, bool onlyClearsBits) const
{
    const uint64_t end = address + from.size();
    for (uint64_t step = address / kEccStep * kEccStep; step < end; step += kEccStep) {
        Block& block = blocks_[step / blockSize()];
        const size_t index = step % blockSize() / kEccStep;
        // One bit for each ECC step of the block: step 70 is bit 6 of word 1.
        const uint64_t bit = uint64_t{1} << index % 64;
        uint64_t& programmed = block.programmed[index / 64];
        uint64_t& mismatched = block.mismatched[index / 64];
        // The first and last steps may be covered only in part; just the bytes of this write are
        // judged.
        const uint64_t first = std::max(step, address);
        const ByteView bytes = from.subspan(first - address, std::min(step + kEccStep, end) - first);
        const bool erased = std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0xff; });
        if (!onlyClearsBits) {
            // A programming device writes the step and its ECC afresh.
            programmed = erased ? programmed & ~bit : programmed | bit;
            mismatched &= ~bit;
            continue;
        }
        // Erased bytes have erased ECC bytes, and the same bytes again the same ECC: neither changes a cell.
        if (erased)
            continue;
        // Programming a step again with other bytes marks it as mismatched. Further programming
        // leaves the mark in place; here only a write by a programming device clears it.
        if (programmed & bit) {
            Bytes held(bytes.size());
            load(first, held);
            if (!std::ranges::equal(held, bytes))
                mismatched |= bit;
        }
        programmed |= bit;
    }
}

Bytes Flash::read(std::string_view name, size_t offset, size_t size) const
{
    Bytes bytes(size);
    // Goes through load(), not loadAsRead(), so a test sees the bytes in their stored order even
    // with the reversing controller.
    load(partition(name).offset + offset, bytes);
    return bytes;
}

Bytes Flash::goodBlocks(std::string_view name, size_t size) const
{
    Bytes bytes;
    // With block 0 bad, a request for one and a half blocks gives block 1 and the first half of
    // block 2. The result is shorter than size when the partition runs out of good blocks.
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
    // The false replaces the old contents, so no erase is needed first. Bad marks and fault
    // counters are not consulted.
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

// Common to the setters below, which differ only in the counter they name. The counter is a
// uint8_t, so times must lie between 0 and 255; a new call replaces what was left of the last.
Flash& Flash::setFaults(uint8_t Block::*faults, std::string_view name, size_t block, int times)
{
    blockOf(name, block).*faults = times;
    return *this;
}

Flash& Flash::failReads(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::readFaults, name, block, times);
}

Flash& Flash::failWrites(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::writeFaults, name, block, times);
}

Flash& Flash::failErases(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::eraseFaults, name, block, times);
}

Flash& Flash::shortenWrites(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::shortWrites, name, block, times);
}

Flash& Flash::failMarking(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::markFaults, name, block, times);
}

Flash& Flash::flipBits(std::string_view name, size_t block, int times)
{
    return setFaults(&Block::bitFlips, name, block, times);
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
