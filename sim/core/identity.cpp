#include "sim/core/identity.h"

#include <algorithm>

namespace sim {
namespace {

/// Where each item stands in the record; -1 for a number that is none.
constexpr int kItemOffsets[] = {-1,  156, -1, 184, 150, 152, 158, -1,  154, 164, -1,  186, 188, 196, 190,
                                192, 194, -1, 144, 146, 148, 160, 162, 166, 198, 168, 0,   2,   200, 202};

} // namespace

Identity::Identity(const Board& board)
{
    Node& node = board.node(kHwidNode);
    node.on(0xc0044800, 0, [this](void* argument) {
        std::ranges::copy(record, static_cast<uint8_t*>(argument));
        return 0;
    });
    node.answer(0xc0044806, words({0})); // No sensor drivers.
}

Identity& Identity::setName(std::string_view name)
{
    record.put(112, Bytes(32)).text(112, name);
    return *this;
}

Identity& Identity::setItem(int item, uint16_t value)
{
    record.u16(kItemOffsets[item], value);
    return *this;
}

Identity& Identity::setChip(uint8_t index, uint8_t count)
{
    record.u8(37, count).u8(38, index);
    return *this;
}

Identity& Identity::setExtFlash(std::initializer_list<uint8_t> channels)
{
    record.u8(39, channels.size()).put(40, Bytes(channels));
    return *this;
}

void setChannelMap(const Board& board, const std::vector<Channel>& channels)
{
    Record entries{16 * channels.size()};
    for (size_t index = 0; index < channels.size(); ++index)
        entries.put(16 * index, bytesAt(&channels[index], sizeof(Channel)));
    board.node("/dev/kemChnMap").answer(0xc0044300, words({channels.size()})).answer(0xc0044301, entries);
}

void fitPowerControl(const Board& board)
{
    for (uint32_t request = 0xc0045002; request <= 0xc0045023; ++request)
        board.node(kPowerNode).accept(request, 8);
}

} // namespace sim
