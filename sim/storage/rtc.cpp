/*
 * Models three device nodes: a clock with its SRAM, files kept in SRAM, and a device record. The
 * clock copies between the caller's buffers and storage that the board keeps, while the SRAM files
 * are plain files reached by descriptor. Both pass their SRAM transfers through checkRange()
 * before any byte moves. word() and pointer() pick the fields out of a request's argument. The
 * record node keeps no state here and just accepts its requests.
 */
#include "sim/storage/rtc.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kSramSize = 256;
constexpr size_t kTimeSize = 28;

// The clock node's requests.
constexpr uint32_t kRtcGetSram = 0xc0045200;
constexpr uint32_t kRtcSetSram = 0xc0045201;
constexpr uint32_t kRtcGetTime = 0xc0045202;
constexpr uint32_t kRtcSetTime = 0xc0045203;

/// The clock's SRAM request, by 32-bit word: where, how much, and the caller's buffer.
namespace sramRange {
constexpr size_t kSize = 12;
constexpr size_t kOffset = 0;
constexpr size_t kLength = 1;
constexpr size_t kBuffer = 2;
} // namespace sramRange

// The SRAM file node's requests.
constexpr uint32_t kFileCreate = 0xc0045100;
constexpr uint32_t kFileDelete = 0xc0045101;
constexpr uint32_t kFileRead = 0xc0045102;
constexpr uint32_t kFileWrite = 0xc0045103;

/// The creation record, by 32-bit word: the handle the driver gives back, then the caller's parameters.
namespace creation {
// Six words: create() reads 1 and 5, fills in 0 and leaves 2 to 4 alone.
constexpr size_t kSize = 24;
constexpr size_t kHandle = 0;
constexpr size_t kName = 1;
constexpr size_t kFileSize = 5;
} // namespace creation

/// A read or write of a file, by 32-bit word.
namespace fileTransfer {
constexpr size_t kSize = 16;
constexpr size_t kHandle = 0;
constexpr size_t kBuffer = 1;
constexpr size_t kLength = 2;
constexpr size_t kOffset = 3;
} // namespace fileTransfer

/// The delete request takes the handle alone.
constexpr size_t kHandleSize = 4;

// The device record node's requests, and how much of each argument there is to record.
constexpr uint32_t kRecordGetRunTime = 0xc0045200;
constexpr uint32_t kRecordCompleteUpdate = 0xc0045201;
constexpr uint32_t kRecordGetUpdateTime = 0xc0045202;
constexpr uint32_t kRecordGetMac = 0xc0045203;
constexpr uint32_t kRecordSetMacChange = 0xc0045205;
constexpr uint32_t kRecordInit = 0xc0045206;
constexpr size_t kTimeAddressSize = 4;
constexpr size_t kMacQuerySize = 8;
/// The time, the kind of change and the address.
constexpr size_t kMacChangeSize = 35;

uint32_t& word(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

uint8_t* pointer(void* argument, size_t index)
{
    // The index counts pointers, so it agrees with the word numbers only where a pointer takes 4
    // bytes: the buffer at index 2 of the SRAM request is then at byte 8 of 12.
    return static_cast<uint8_t**>(argument)[index];
}

int checkRange(const void* buffer, uint64_t offset, uint64_t length, size_t size)
{
    if (!buffer)
        return -EFAULT;
    // The sum is made in 64 bits, so two large 32-bit values cannot wrap round to a small one.
    // With a size of 256, offset 250 and length 6 pass, and length 7 does not.
    return offset + length <= size ? 0 : -EINVAL;
}

/// A handle is a descriptor of the plain file. That stays open, because closing it would drop the record locks.
class SramFiles {
public:
    explicit SramFiles(const Board& board)
    {
        board.makeFolder("/mnt/mtd");
        board.node(kSramFileNode)
            .on(kFileCreate, creation::kSize, [this](void* argument) { return create(argument); })
            .on(kFileDelete, kHandleSize, [this](void* argument) { return release(word(argument, 0)); })
            .on(kFileRead, fileTransfer::kSize, [this](void* argument) { return transfer(argument, false); })
            .on(kFileWrite, fileTransfer::kSize, [this](void* argument) { return transfer(argument, true); });
    }

private:
    int create(void* argument)
    {
        // There is no O_TRUNC, so an existing file keeps its bytes up to the size asked for;
        // ftruncate() extends a shorter one with zeros.
        const int fd =
            open(reinterpret_cast<char*>(pointer(argument, creation::kName)), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, word(argument, creation::kFileSize)) != 0)
            return -errno;
        const std::lock_guard lock{mutex_};
        sizes_[fd] = word(argument, creation::kFileSize);
        word(argument, creation::kHandle) = fd;
        return 0;
    }

    int release(int fd)
    {
        // Erasing and closing share one lock. The number may be given out again once closed, and a
        // create() that gets it must not have its new entry erased. An unknown or already released
        // handle closes nothing.
        const std::lock_guard lock{mutex_};
        return sizes_.erase(fd) > 0 ? close(fd) : -EINVAL;
    }

    int transfer(void* argument, bool writes)
    {
        // Held over the whole transfer, so that release() cannot close the descriptor in the
        // middle of it.
        const std::lock_guard lock{mutex_};
        const auto file = sizes_.find(word(argument, fileTransfer::kHandle));
        if (file == sizes_.end())
            return -EINVAL;
        uint8_t* buffer = pointer(argument, fileTransfer::kBuffer);
        const uint32_t length = word(argument, fileTransfer::kLength);
        const uint32_t offset = word(argument, fileTransfer::kOffset);
        if (const int error = checkRange(buffer, offset, length, file->second))
            return error;
        if (writes)
            return pwrite(file->first, buffer, length, offset) >= 0 ? 0 : -errno;
        // The plain file may have become shorter than the recorded size, and pread() then fills
        // only a part: with 10 bytes left of 16, the last 6 read as zeros.
        std::fill_n(buffer, length, 0);
        return pread(file->first, buffer, length, offset) >= 0 ? 0 : -errno;
    }

    std::mutex mutex_;
    // The size asked for at creation, by descriptor; it is the limit for transfers.
    std::map<int, uint32_t> sizes_;
};

} // namespace

Rtc::Rtc(const Board& board)
{
    const std::span<uint8_t> kept = board.storage("rtc", kSramSize + kTimeSize);
    sram = kept.first(kSramSize);
    time = kept.last(kTimeSize);

    // Builds the handler for either direction. Each handler holds its own copy of the direction,
    // since this lambda is gone once the constructor returns. It also keeps the this pointer, so
    // the Rtc must stay where it was built.
    const auto transfer = [this](bool writes) {
        return [this, writes](void* argument) {
            const uint32_t offset = word(argument, sramRange::kOffset);
            const uint32_t length = word(argument, sramRange::kLength);
            uint8_t* buffer = pointer(argument, sramRange::kBuffer);
            if (const int error = checkRange(buffer, offset, length, kSramSize))
                return error;
            uint8_t* cells = sram.data() + offset;
            std::copy_n(writes ? buffer : cells, length, writes ? cells : buffer);
            return 0;
        };
    };
    Node& node = board.node(kRtcNode);
    node.on(kRtcGetSram, sramRange::kSize, transfer(false)).on(kRtcSetSram, sramRange::kSize, transfer(true));
    // No length comes with the request: the caller's buffer must have room for all 28 bytes.
    node.on(kRtcGetTime, 0, [this](void* argument) {
        std::ranges::copy(time, static_cast<uint8_t*>(argument));
        return 0;
    });
    node.on(kRtcSetTime, kTimeSize, [this](void* argument) {
        std::copy_n(static_cast<uint8_t*>(argument), kTimeSize, time.begin());
        return 0;
    });
}

void fitSramFiles(const Board& board)
{
    board.part<SramFiles>();
}

// These numbers overlap the clock's, as 0xc0045201 is a request on both nodes, so a number means
// something only together with its node.
void fitDeviceRecord(const Board& board)
{
    Node& node = board.node(kRecordNode);
    node.accept(kRecordGetRunTime, kTimeAddressSize)
        .accept(kRecordCompleteUpdate)
        .accept(kRecordGetUpdateTime, kTimeAddressSize)
        .accept(kRecordGetMac, kMacQuerySize);
    node.accept(kRecordSetMacChange, kMacChangeSize).accept(kRecordInit, kTimeSize);
}

} // namespace sim
