/*
 * Models the storage of another processor as files of fixed size behind device nodes. fit()
 * attaches a BlockMedium to its node, and the constructor makes the backing file; SlaveEmmc and
 * SlaveFlash add their own requests to such a medium. Transfers on the node pass the counters for
 * failures and power cuts, while at() and put() go to the file directly.
 */
#include "sim/storage/slave_storage.h"

#include <filesystem>
#include <unistd.h>

namespace sim {
namespace {

constexpr uint64_t kMebibyte = 1 << 20;

/// The request that switches the coprocessor module's eMMC bus over to this chip, which then sees a new card.
constexpr uint32_t kEmmcControl = 0xc0045400;
constexpr size_t kEmmcControlSize = 4;

// The slave flash's node takes the start and the end of its programming.
constexpr uint32_t kStartProgramming = 0xc0047301;
constexpr uint32_t kEndProgramming = 0xc0047302;

bool failsNow(const SharedCounter& failing)
{
    // The first test keeps a spent counter at 0. Set to 2, it fails two calls and lets the third
    // through.
    return *failing > 0 && (*failing)-- > 0;
}

} // namespace

BlockMedium& BlockMedium::fit(const Board& board, const std::string& file, uint64_t size)
{
    return board.attach<BlockMedium>(file, board, file, size);
}

BlockMedium::BlockMedium(const Board& board, std::string file, uint64_t size)
    : board_{board}, file_{std::move(file)}, size_{size}
{
    // Emptying the file first drops old content, and growing it from nothing then gives zeros.
    board.writeFile(file_, "");
    std::filesystem::resize_file(board.path(file_), size);
}

Bytes BlockMedium::at(uint64_t offset, size_t size) const
{
    // Through stdio, which passes by the model.
    Bytes bytes(size);
    FILE* file = fopen(board_.path(file_).c_str(), "re");
    require(file && fseeko(file, offset, SEEK_SET) == 0 && fread(bytes.data(), size, 1, file) == 1 && fclose(file) == 0,
            "read " + file_);
    return bytes;
}

void BlockMedium::put(uint64_t offset, ByteView bytes) const
{
    // The mode r+ keeps the rest of the medium, where w would empty it.
    FILE* file = fopen(board_.path(file_).c_str(), "r+e");
    // fclose() belongs to the condition because buffered bytes may reach the file only then.
    require(file && fseeko(file, offset, SEEK_SET) == 0 && fwrite(bytes.data(), bytes.size(), 1, file) == 1 &&
                fclose(file) == 0,
            "write " + file_);
}

ssize_t BlockMedium::read(int fd, std::span<uint8_t> into)
{
    return failsNow(failingReads) ? -EIO : Device::read(fd, into);
}

ssize_t BlockMedium::write(int fd, ByteView from)
{
    if (failsNow(failingWrites))
        return -EIO;
    const uint64_t position = lseek(fd, 0, SEEK_CUR);
    // A failed lseek() turns into a huge unsigned value and ends here too.
    if (position >= size_)
        return -ENOSPC;
    ++*writes;
    // A write across the end is shortened: on 1 MiB, 512 bytes at 1048476 become 100, and a power
    // cut halves that to 50.
    const ByteView stored = from.first(std::min<uint64_t>(from.size(), size_ - position));
    if (*untilPowerCut > 0 && --*untilPowerCut == 0) {
        Device::write(fd, stored.first(stored.size() / 2));
        endProcess(Ending::PowerCut);
    }
    return Device::write(fd, stored);
}

SlaveEmmc::SlaveEmmc(const Board& board) : medium{BlockMedium::fit(board, "/dev/mmc2", 8 * kMebibyte)}, board_{board}
{
    board.writeFile("/sys/bus/mmc/devices/mmc0:aaaa/type", "SD\n");
    board.makeFolder("/sys/bus/mmc/devices/mmc0:aaaa/block/mmc0");
    // The eMMC's entries under /sys appear only after this request. The handler holds a copy of
    // the board, so it does not depend on the constructor's reference.
    board.node("/dev/kemTX1").on(kEmmcControl, kEmmcControlSize, [board](void*) {
        board.writeFile("/sys/bus/mmc/devices/mmc1:0001/type", "MMC\n");
        board.makeFolder("/sys/bus/mmc/devices/mmc1:0001/block/mmc2");
        return 0;
    });
}

void SlaveEmmc::partition(const std::vector<std::string>& names) const
{
    std::string command = "sgdisk";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // The names a and b give -n 1:0:+1M -c '1:a' -n 2:0:+1M -c '2:b', where the start 0 lets
        // sgdisk choose the place. A name must not hold a single quote, which would end the
        // quoting.
        command += " -n " + number + ":0:+1M -c '" + number + ":" + names[i] + "'";
        BlockMedium::fit(board_, "/dev/mmc2p" + number, kMebibyte);
    }
    const ShellResult result = shell(command + " " + board_.path("/dev/mmc2"));
    require(result.status == 0, "partition the eMMC: " + result.output);
}

SlaveFlash::SlaveFlash(const Board& board) : medium{BlockMedium::fit(board, "/dev/slaveDev", kMebibyte)}
{
    // write() does not look at these requests, so it also stores bytes outside a start and an end.
    medium.accept(kStartProgramming).accept(kEndProgramming);
}

} // namespace sim
