/*
 * Models a flash chip on storage that the board keeps, holding each bit inverted so that zeroed
 * storage reads as erased. The constructor puts a Chip on the node, and the reads, writes and
 * erases there act on the bytes of the owning FpgaFlash. A change is journalled first, then counts
 * towards the power cut, and only then alters the bytes. contents() and preset() reach the bytes
 * without touching journal or counter.
 */
#include "sim/storage/fpga_flash.h"

#include <algorithm>
#include <unistd.h>

namespace sim {
namespace {

constexpr uint32_t kStartProgram = 0xc0046501;
constexpr uint32_t kEndProgram = 0xc0046502;
constexpr uint32_t kErase = 0xc0046508;
constexpr uint32_t kOpenProtection = 0xc004650b;
constexpr uint32_t kGetInfo = 0xc004650d;
constexpr uint32_t kSetWriteProtection = 0xc004650f;
constexpr uint32_t kDisableInterrupts = 0xc0047306;
constexpr uint32_t kEnableInterrupts = 0xc0047307;

constexpr uint32_t kJedecId = 0xef4016;
/// The erase record: the block's offset, then its length.
constexpr size_t kEraseRecordSize = 8;

} // namespace

class FpgaFlash::Chip : public Node {
public:
    explicit Chip(FpgaFlash& flash) : flash_{flash}
    {
        accept(kStartProgram).accept(kEndProgram).accept(kOpenProtection).accept(kSetWriteProtection, 4);
        answer(kGetInfo, words({kJedecId, kSize, kPageSize, kBlockSize}));
        on(kErase, kEraseRecordSize, [this](void* argument) { return erase(bytesAt(argument, kEraseRecordSize)); });
    }

    ssize_t read(int fd, std::span<uint8_t> into) override
    {
        const off_t offset = advance(fd, into.size());
        if (offset < 0)
            return -EIO;
        std::ranges::copy(flash_.contents(offset, into.size()), into.begin());
        return std::ssize(into);
    }

    ssize_t write(int fd, ByteView from) override
    {
        const off_t offset = advance(fd, from.size());
        // failingOffset_ starts as kSize, which no transfer that passed advance() can cover, so no
        // write fails this way until an offset is picked.
        if (offset < 0 || (flash_.failingOffset_ >= offset && flash_.failingOffset_ < offset + from.size()))
            return -EIO;
        note("write ", offset);
        const bool cut = isLastBeforeCut();
        const size_t stored = cut ? from.size() / 2 : from.size();
        // The OR can only add cleared bits, as flash does without an erase: 0xf0 and then 0x0f on
        // an erased byte leave 0xff here, which reads as 0x00.
        for (size_t index = 0; index < stored; ++index)
            flash_.cleared_[offset + index] |= ~from[index];
        if (cut)
            endProcess(Ending::PowerCut);
        return std::ssize(from);
    }

private:
    /// The offset of a transfer, or -1 when it would leave the chip.
    static off_t advance(int fd, off_t size)
    {
        // A failed lseek() gives -1, so the result is negative then too, and the caller's one test
        // covers both cases.
        const off_t end = lseek(fd, size, SEEK_CUR);
        return end <= kSize ? end - size : -1;
    }

    int erase(ByteView range) const
    {
        const uint32_t offset = u32At(range, 0);
        // Takes exactly one aligned block; the last offset that passes is 4194304 - 4096 =
        // 4190208.
        if (offset % kBlockSize != 0 || offset >= kSize || u32At(range, 4) != kBlockSize)
            return -EINVAL;
        note("erase ", offset);
        const bool cut = isLastBeforeCut();
        std::ranges::fill(flash_.cleared_.subspan(offset, cut ? kBlockSize / 2 : kBlockSize), 0);
        if (cut)
            endProcess(Ending::PowerCut);
        return 0;
    }

    // Call it once for each change. The first test keeps an unset counter at 0; from 2, the first
    // change lowers it to 1 and completes, and the second reaches 0 and is cut.
    bool isLastBeforeCut() const { return *flash_.untilPowerCut_ > 0 && --*flash_.untilPowerCut_ == 0; }

    void note(const std::string& what, off_t offset) const
    {
        flash_.changes_.append(0, text(what + std::to_string(offset / kBlockSize)));
    }

    FpgaFlash& flash_;
};

FpgaFlash::FpgaFlash(const Board& board) : cleared_{board.storage("fpga-flash", kSize)}
{
    board.attach<Chip>(kFpgaFlashNode, *this);
    board.node(kFpgaPcieNode).accept(kDisableInterrupts).accept(kEnableInterrupts);
}

Bytes FpgaFlash::contents(uint32_t offset, size_t size) const
{
    Bytes bytes(size);
    std::ranges::transform(cleared_.subspan(offset, size), bytes.begin(), std::bit_not<uint8_t>{});
    return bytes;
}

void FpgaFlash::preset(uint32_t offset, ByteView bytes) const
{
    std::ranges::transform(bytes, cleared_.begin() + offset, std::bit_not<uint8_t>{});
}

std::vector<std::string> FpgaFlash::changes() const
{
    std::vector<std::string> all;
    for (const Journal::Entry& entry : changes_.entries()) {
        const std::string change = textAt(entry.data, 0);
        // Equal neighbours merge: write 2, write 2, erase 2, write 2 comes out as three entries.
        if (all.empty() || all.back() != change)
            all.push_back(change);
    }
    return all;
}

} // namespace sim
