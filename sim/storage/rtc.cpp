#include "sim/storage/rtc.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kSramSize = 256;
constexpr size_t kTimeSize = 28;

uint32_t& word(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

uint8_t* pointer(void* argument, size_t index)
{
    return static_cast<uint8_t**>(argument)[index];
}

int checkRange(const void* buffer, uint64_t offset, uint64_t length, size_t size)
{
    if (!buffer)
        return -EFAULT;
    return offset + length <= size ? 0 : -EINVAL;
}

/// A handle is a descriptor of the plain file. That stays open, because closing it would drop the record locks.
class SramFiles {
public:
    explicit SramFiles(const Board& board)
    {
        board.makeFolder("/mnt/mtd");
        board.node(kSramFileNode)
            .on(0xc0045100, 24, [this](void* argument) { return create(argument); })
            .on(0xc0045101, 4, [this](void* argument) { return release(word(argument, 0)); })
            .on(0xc0045102, 16, [this](void* argument) { return transfer(argument, false); })
            .on(0xc0045103, 16, [this](void* argument) { return transfer(argument, true); });
    }

private:
    int create(void* argument)
    {
        const int fd = open(reinterpret_cast<char*>(pointer(argument, 1)), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || ftruncate(fd, word(argument, 5)) != 0)
            return -errno;
        const std::lock_guard lock{mutex_};
        sizes_[fd] = word(argument, 5);
        word(argument, 0) = fd;
        return 0;
    }

    int release(int fd)
    {
        const std::lock_guard lock{mutex_};
        return sizes_.erase(fd) > 0 ? close(fd) : -EINVAL;
    }

    int transfer(void* argument, bool writes)
    {
        const std::lock_guard lock{mutex_};
        const auto file = sizes_.find(word(argument, 0));
        if (file == sizes_.end())
            return -EINVAL;
        uint8_t* buffer = pointer(argument, 1);
        const uint32_t length = word(argument, 2);
        const uint32_t offset = word(argument, 3);
        if (const int error = checkRange(buffer, offset, length, file->second))
            return error;
        if (writes)
            return pwrite(file->first, buffer, length, offset) >= 0 ? 0 : -errno;
        std::fill_n(buffer, length, 0);
        return pread(file->first, buffer, length, offset) >= 0 ? 0 : -errno;
    }

    std::mutex mutex_;
    std::map<int, uint32_t> sizes_;
};

} // namespace

Rtc::Rtc(const Board& board)
{
    const std::span<uint8_t> kept = board.storage("rtc", kSramSize + kTimeSize);
    sram = kept.first(kSramSize);
    time = kept.last(kTimeSize);

    const auto transfer = [this](bool writes) {
        return [this, writes](void* argument) {
            const uint32_t offset = word(argument, 0);
            const uint32_t length = word(argument, 1);
            uint8_t* buffer = pointer(argument, 2);
            if (const int error = checkRange(buffer, offset, length, kSramSize))
                return error;
            uint8_t* cells = sram.data() + offset;
            std::copy_n(writes ? buffer : cells, length, writes ? cells : buffer);
            return 0;
        };
    };
    Node& node = board.node(kRtcNode);
    node.on(0xc0045200, 12, transfer(false)).on(0xc0045201, 12, transfer(true));
    node.on(0xc0045202, 0, [this](void* argument) {
        std::ranges::copy(time, static_cast<uint8_t*>(argument));
        return 0;
    });
    node.on(0xc0045203, kTimeSize, [this](void* argument) {
        std::copy_n(static_cast<uint8_t*>(argument), kTimeSize, time.begin());
        return 0;
    });
}

void fitSramFiles(const Board& board)
{
    board.part<SramFiles>();
}

void fitDeviceRecord(const Board& board)
{
    Node& node = board.node(kRecordNode);
    node.accept(0xc0045200, 4).accept(0xc0045201).accept(0xc0045202, 4).accept(0xc0045203, 8);
    node.accept(0xc0045205, 35).accept(0xc0045206, kTimeSize);
}

} // namespace sim
