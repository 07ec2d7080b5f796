#include "sim/core/identity.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The hardware-id node's requests for the chip's identity.
constexpr uint32_t kGetIdentity = 0xc0044800;
constexpr uint32_t kGetSensorDrivers = 0xc0044806;

/// The identity record.
namespace identity {
constexpr size_t kChipCount = 37;
constexpr size_t kChipIndex = 38;
constexpr size_t kExtFlashCount = 39;
constexpr size_t kExtFlashChannels = 40;
constexpr size_t kName = 112;
constexpr size_t kNameSize = 32;
} // namespace identity

/// The power node has a request for each line, each with two words.
constexpr uint32_t kFirstPowerLine = 0xc0045002;
constexpr uint32_t kLastPowerLine = 0xc0045023;
constexpr size_t kPowerLineSize = 8;

/// Where each item stands in the record; -1 for a number that is none.
constexpr int kItemOffsets[] = {-1,  156, -1, 184, 150, 152, 158, -1,  154, 164, -1,  186, 188, 196, 190,
                                192, 194, -1, 144, 146, 148, 160, 162, 166, 198, 168, 0,   2,   200, 202};

} // namespace

Identity::Identity(const Board& board)
{
    Node& node = board.node(kHwidNode);
    node.on(kGetIdentity, 0, [this](void* argument) {
        std::ranges::copy(record, static_cast<uint8_t*>(argument));
        return 0;
    });
    node.answer(kGetSensorDrivers, words({0})); // No sensor drivers.
}

Identity& Identity::setName(std::string_view name)
{
    record.put(identity::kName, Bytes(identity::kNameSize)).text(identity::kName, name);
    return *this;
}

Identity& Identity::setItem(int item, uint16_t value)
{
    record.u16(kItemOffsets[item], value);
    return *this;
}

uint16_t Identity::item(int item) const
{
    uint16_t value = 0;
    std::memcpy(&value, record.data() + kItemOffsets[item], sizeof value);
    return value;
}

Identity& Identity::setChip(uint8_t index, uint8_t count)
{
    record.u8(identity::kChipCount, count).u8(identity::kChipIndex, index);
    return *this;
}

Identity& Identity::setExtFlash(std::initializer_list<uint8_t> channels)
{
    record.u8(identity::kExtFlashCount, channels.size()).put(identity::kExtFlashChannels, Bytes(channels));
    return *this;
}

void setChannelMap(const Board& board, const std::vector<Channel>& channels)
{
    Record entries{kChannelEntrySize * channels.size()};
    for (size_t index = 0; index < channels.size(); ++index)
        entries.put(kChannelEntrySize * index, bytesAt(&channels[index], sizeof(Channel)));
    board.node(kChannelMapNode).table(kGetChannelCount, kGetChannels, kChannelEntrySize, entries);
}

void fitPowerControl(const Board& board)
{
    for (uint32_t request = kFirstPowerLine; request <= kLastPowerLine; ++request)
        board.node(kPowerNode).accept(request, kPowerLineSize);
}

} // namespace sim
