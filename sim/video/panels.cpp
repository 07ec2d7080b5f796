#include "sim/video/panels.h"

#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kSetPower = 0xc0045100;
constexpr uint32_t kSetBacklight = 0xc0045101;
constexpr uint32_t kGetPower = 0xc0045102;
constexpr uint32_t kGetBacklight = 0xc0045103;
constexpr uint32_t kGetCapability = 0xc0045104;
constexpr uint32_t kGetLevels = 0xc0045105;
constexpr size_t kWord = 4;

constexpr uint32_t kLcdRequests[] = {0xc0044c00, 0xc0044c01, 0xc0044c02, 0xc0044c03, 0xc0044c04};
constexpr uint32_t kLcdKey = 0xc0044c05;
/// The longest record of the LCD node: port, x and y.
constexpr size_t kLcdRecord = 12;

Node::Handler reads(const int32_t& value)
{
    return [&value](void* argument) {
        memcpy(argument, &value, kWord);
        return 0;
    };
}

Node::Handler keeps(int32_t& value)
{
    return [&value](void* argument) {
        memcpy(&value, argument, kWord);
        return 0;
    };
}

} // namespace

DisplayPanels& DisplayPanels::fit(uint32_t panel, State state)
{
    State& kept = (*states_)[panel];
    kept = state;
    board_.node(path(panel))
        .on(kSetPower, kWord, keeps(kept.power))
        .on(kSetBacklight, kWord, keeps(kept.backlight))
        .on(kGetPower, 0, reads(kept.power))
        .on(kGetBacklight, 0, reads(kept.backlight))
        .on(kGetCapability, 0, reads(kept.capability))
        .on(kGetLevels, 0, reads(kept.levels));
    return *this;
}

void fitLcdPanel(const Board& board, uint32_t key)
{
    Node& node = board.node(kLcdNode);
    for (const uint32_t request : kLcdRequests)
        node.accept(request, kLcdRecord);
    // The second word of the key request points to the word that the driver fills.
    node.on(kLcdKey, 8, [key](void* argument) {
        uint32_t* into = nullptr;
        memcpy(&into, static_cast<uint8_t*>(argument) + kWord, sizeof into);
        memcpy(into, &key, kWord);
        return 0;
    });
}

} // namespace sim
