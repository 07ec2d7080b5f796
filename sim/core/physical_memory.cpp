#include "sim/core/physical_memory.h"

#include "sim/core/identity.h"
#include "sim/fuzzed.h"

#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr char kNode[] = "/dev/mem";
/// The misc node's request for the reserved region: its start and size.
constexpr uint32_t kGetReservedRegion = 0xc0044d4b;

} // namespace

PhysicalMemory::PhysicalMemory(const Board& board) : board_{board}
{
    losePower();
    board.node(kMiscNode).answer(kGetReservedRegion, words({kReservedStart, kReservedSize}));
}

Bytes PhysicalMemory::read(uint32_t address, size_t size) const
{
    Bytes bytes(size);
    const int fd = open(board_.path(kNode).c_str(), O_RDONLY | O_CLOEXEC);
    require(pread(fd, bytes.data(), size, address) == std::ssize(bytes), "read physical memory");
    close(fd);
    return bytes;
}

void PhysicalMemory::write(uint32_t address, ByteView bytes) const
{
    const int fd = open(board_.path(kNode).c_str(), O_WRONLY | O_CLOEXEC);
    require(pwrite(fd, bytes.data(), bytes.size(), address) == std::ssize(bytes), "write physical memory");
    close(fd);
}

void PhysicalMemory::answerFromInput(uint32_t address, size_t size) const
{
    Bytes bytes = read(address, size);
    if (fuzzed::fill(fuzzed::MemoryWords, bytes))
        write(address, bytes);
}

void PhysicalMemory::losePower() const
{
    board_.writeFile(kNode, "");
    require(truncate(board_.path(kNode).c_str(), off_t{1} << 32) == 0, "make physical memory");
}

} // namespace sim
