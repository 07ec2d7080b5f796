/*
 * Serves the UART requests of the driver's node by handlers that the constructor registers. Input
 * goes from send() into input_ and from there to the read handler; mutex_ guards it, as a test and
 * the library may be at it together. Writes go the other way into the journal wire_. The
 * attributes and the journal lie in shared memory, while input_ is a plain member.
 */
#include "sim/serial/uart.h"

#include <algorithm>

namespace sim {
namespace {

constexpr uint32_t kGetAttributes = 0xc0044d01;
constexpr uint32_t kSetAttributes = 0xc0044d02;
constexpr uint32_t kRead = 0xc0044d70;
constexpr uint32_t kWrite = 0xc0044d71;
constexpr uint32_t kWaitForData = 0xc0044d80;
/// Drain, the three flushes and the two flow stops: they take a value, and succeed.
constexpr uint32_t kValueRequests[] = {0xc0044d05, 0xc0044d72, 0xc0044d74, 0xc0044d75, 0xc0044d76, 0xc0044d78};

constexpr size_t kAttributesSize = 8;

/// The record of a read, a write or a wait: the buffer's address, then 32-bit words.
namespace io {
constexpr size_t kSize = 12;
// Word indexes, not byte offsets: the address fills word 0, so this layout needs 4-byte pointers.
constexpr size_t kLength = 1;
constexpr size_t kTimeoutMs = 2;

uint32_t word(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

uint8_t* buffer(void* argument)
{
    return *static_cast<uint8_t**>(argument);
}
} // namespace io

} // namespace

Uart::Uart(const Board& board, uint32_t index) : node_{board.node("/dev/kemUart" + std::to_string(index))}
{
    node_.on(kGetAttributes, 0, [this](void* argument) {
        std::ranges::copy(*attributes_, static_cast<uint8_t*>(argument));
        return 0;
    });
    node_.on(kSetAttributes, kAttributesSize, [this](void* argument) {
        std::copy_n(static_cast<uint8_t*>(argument), kAttributesSize, attributes_->begin());
        return 0;
    });
    node_.on(kRead, io::kSize, [this](void* argument) {
        const std::lock_guard lock{mutex_};
        // Asking for 100 bytes with 3 waiting returns 3; with none waiting the read returns 0 at
        // once instead of blocking.
        const size_t count = std::min<size_t>(io::word(argument, io::kLength), input_.size());
        std::copy_n(input_.begin(), count, io::buffer(argument));
        input_.erase(input_.begin(), input_.begin() + count);
        return static_cast<int>(count);
    });
    node_.on(kWrite, io::kSize, [this](void* argument) {
        const uint32_t length = io::word(argument, io::kLength);
        wire_.append(0, bytesAt(io::buffer(argument), length));
        return static_cast<int>(length);
    });
    node_.on(kWaitForData, io::kSize, [this](void* argument) {
        {
            const std::lock_guard lock{mutex_};
            if (!input_.empty())
                return 1;
        }
        // The lock is released during the sleep, or send() could not add input before the
        // time-out. Input that comes meanwhile is reported when the whole time has passed.
        sleepMs(io::word(argument, io::kTimeoutMs));
        const std::lock_guard lock{mutex_};
        return input_.empty() ? 0 : 1;
    });
    for (const uint32_t request : kValueRequests)
        node_.onValue(request);
}

Uart& fitUart(const Board& board, uint32_t index)
{
    // Never deleted here: the handlers on the node hold this object's address and may be called at
    // any later time.
    return *new Uart(board, index);
}

void Uart::send(ByteView bytes)
{
    const std::lock_guard lock{mutex_};
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

Bytes Uart::attributes() const
{
    return {attributes_->begin(), attributes_->end()};
}

} // namespace sim
