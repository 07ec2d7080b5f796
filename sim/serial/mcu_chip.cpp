#include "sim/serial/mcu_chip.h"

#include "sim/serial/serial_line.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kRequestBase = 0xc0044d00;
constexpr uint32_t kLastRequest = 0x25;
constexpr uint32_t kUartSend = 0x0b;
constexpr uint32_t kCanSend = 0x0d;
constexpr uint32_t kUartGet = 0x0c;
constexpr uint32_t kUartConfig = 0x0a;
constexpr uint32_t kCanGet = 0x0e;
constexpr uint32_t kVersion = 0x12;
constexpr uint32_t kPowerState = 0x15;

/// How much of each request's argument is there to record; the records of most requests are 32 bytes.
size_t recordedOf(uint32_t number)
{
    switch (number) {
    case 0x00:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x0e:
        return 16; // McuUartData
    case 0x01:
        return 28; // The time.
    case 0x16:
    case 0x1b:
        return 8;
    case 0x03:
    case 0x04:
    case 0x0f:
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x19:
    case 0x25:
        return 4;
    default:
        return 32;
    }
}

// McuUartData: a reserved word, the channel, the length, the data pointer.
uint32_t& wordOf(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

uint8_t* dataOf(void* argument)
{
    uint8_t* data = nullptr;
    memcpy(&data, static_cast<uint8_t*>(argument) + 12, sizeof data);
    return data;
}

} // namespace

McuChip::McuChip(const Board& board) : node_{fitWaitableNode(board, kMcuNode)}
{
    for (uint32_t number = 0; number <= kLastRequest; ++number) {
        const size_t size = recordedOf(number);
        node_.on(kRequestBase | number, 0, [this, number, size](void* argument) {
            node_.journal().append(number, argument ? bytesAt(argument, size) : words({0xdead}));
            if (!argument)
                return 0;
            switch (number) {
            case kUartSend:
            case kCanSend:
                wire_.append(wordOf(argument, 1), bytesAt(dataOf(argument), wordOf(argument, 2)));
                return 0;
            case kUartConfig:
                settings_.append(wordOf(argument, 1), bytesAt(dataOf(argument), wordOf(argument, 2)));
                return 0;
            case kUartGet:
            case kCanGet:
                return deliver(argument, number == kCanGet);
            case kVersion: {
                const std::lock_guard lock{mutex_};
                memcpy(argument, version_.data(), version_.size());
                return 0;
            }
            case kPowerState: {
                const std::lock_guard lock{mutex_};
                memcpy(static_cast<uint32_t*>(argument) + 1, powerState_.data(), sizeof powerState_);
                return 0;
            }
            default:
                return 0;
            }
        });
    }
}

int McuChip::deliver(void* argument, bool can)
{
    const std::lock_guard lock{mutex_};
    Bytes& waiting = input_[{can, wordOf(argument, 1)}];
    const size_t count = std::min<size_t>(wordOf(argument, 2), waiting.size());
    std::copy_n(waiting.begin(), count, dataOf(argument));
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<ptrdiff_t>(count));
    wordOf(argument, 2) = static_cast<uint32_t>(count);
    return 0;
}

void McuChip::send(uint32_t channel, ByteView bytes, bool can)
{
    const std::lock_guard lock{mutex_};
    Bytes& waiting = input_[{can, channel}];
    waiting.insert(waiting.end(), bytes.begin(), bytes.end());
}

void McuChip::setVersion(ByteView version)
{
    const std::lock_guard lock{mutex_};
    version_.assign(version.begin(), version.begin() + static_cast<ptrdiff_t>(std::min<size_t>(version.size(), 32)));
}

void McuChip::setPowerState(std::array<uint32_t, 4> words)
{
    const std::lock_guard lock{mutex_};
    powerState_ = words;
}

Bytes McuChip::lastArgument(uint32_t number) const
{
    Bytes last;
    for (const Journal::Entry& entry : node_.journal().entries()) {
        if (entry.tag == number)
            last = entry.data;
    }
    return last;
}

McuChip& fitMcuChip(const Board& board)
{
    return *new McuChip(board);
}

Mbus::Mbus(uint32_t channelCount, std::vector<uint8_t> types)
{
    Record description{48};
    description.u32(0, channelCount).put(4, types);
    answer(0xc0044d02, description);
}

void Mbus::send(ByteView bytes)
{
    const std::lock_guard lock{mutex_};
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

ssize_t Mbus::read(int /*fd*/, std::span<uint8_t> into)
{
    const std::lock_guard lock{mutex_};
    const size_t count = std::min(into.size(), input_.size());
    std::copy_n(input_.begin(), count, into.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(count));
    return static_cast<ssize_t>(count);
}

ssize_t Mbus::write(int /*fd*/, ByteView from)
{
    wire_.append(0, from);
    return static_cast<ssize_t>(from.size());
}

Mbus& fitMbus(const Board& board, uint32_t channelCount, std::vector<uint8_t> types)
{
    return board.attach<Mbus>(kMbusNode, channelCount, std::move(types));
}

} // namespace sim
