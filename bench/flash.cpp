#include "sim/storage/flash.h"
#include "bench/figure.h"

#include <kel/flash.h>

#include <mtd/mtd-abi.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace sim;

namespace {

constexpr uint64_t kImageSize = 16 << 20;
constexpr uint32_t kBlock = 0x20000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>{std::chrono::steady_clock::now() - start}.count();
}

/// Runs `timed` in a fresh life of the board, and gives the seconds it measured. The chip keeps the image of the
/// round before, so both sides erase written blocks.
double inFreshProcess(const Board& board, const std::function<double()>& timed)
{
    board.run([&] {
        const double seconds = timed();
        board.writeFile("/mnt/seconds", std::string_view{reinterpret_cast<const char*>(&seconds), sizeof seconds});
    });
    const std::string read = board.readFile("/mnt/seconds");
    double seconds = 0;
    memcpy(&seconds, read.data(), std::min(read.size(), sizeof seconds));
    return seconds;
}

/// One upgrade of the root file system, from creation to release; only the write is timed.
void measureFlashWrite(bench::State& state)
{
    const Board board = Board::ipCamera();
    const Bytes image = noise(kImageSize);
    const Flash& flash = board.part<Flash>().fit(Flash::Nand);
    const uint64_t romfs = flash.partition("romfs").offset;
    const uint64_t romfsSize = flash.partition("romfs").size;
    const std::string node = flash.nodeOf("romfs");

    bench::compareTimes(
        state,
        [&] {
            return inFreshProcess(board, [&] {
                RawFlashDesc desc{};
                RawFlash* raw = nullptr;
                if (createRawFlashLocal(&desc, &raw) != 0)
                    fatal("no flash object");
                FlashPartWriteInfo info{image.data(), romfs, image.size(), romfs, romfs + romfsSize};
                const auto start = std::chrono::steady_clock::now();
                if (raw->writePartition(raw, &info) != static_cast<int>(image.size()))
                    fatal("the write failed");
                const double seconds = secondsSince(start);
                raw->release(raw);
                return seconds;
            });
        },
        [&] {
            // What the write needs of the driver: the partition erased, and the image put on it block by block.
            return inFreshProcess(board, [&] {
                const int fd = open(node.c_str(), O_RDWR);
                const auto start = std::chrono::steady_clock::now();
                for (uint32_t offset = 0; offset < romfsSize; offset += kBlock) {
                    erase_info_user erase{offset, kBlock};
                    if (lseek(fd, offset, SEEK_SET) < 0 || ioctl(fd, MEMERASE, &erase) != 0)
                        fatal("the erase failed");
                }
                for (uint64_t offset = 0; offset < image.size(); offset += kBlock) {
                    if (lseek(fd, offset, SEEK_SET) < 0 || write(fd, image.data() + offset, kBlock) != kBlock)
                        fatal("the write failed");
                }
                const double seconds = secondsSince(start);
                close(fd);
                return seconds;
            });
        });
}

const bench::Figure flashWriteFigure{"flash-write", 1.15, measureFlashWrite, 21};

} // namespace
