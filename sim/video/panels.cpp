#include "sim/video/panels.h"
#include "sim/core/identity.h"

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

/// The LCD node's requests and their records' sizes: port and level, port and switch, port and byte, port and
/// position, port.
constexpr struct {
    uint32_t request;
    size_t size;
} kLcdRequests[] = {{0xc0044c00, 8}, {0xc0044c01, 8}, {0xc0044c02, 8}, {0xc0044c03, 12}, {0xc0044c04, 4}};
constexpr uint32_t kLcdKey = 0xc0044c05;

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

void fitLedsAndKeys(const Board& board, const Bytes& ledConfig)
{
    constexpr uint32_t kSetLed = 0xc0044d00;
    constexpr uint32_t kGetFiveKey = 0xc0044d10;
    constexpr uint32_t kGetLedConfig = 0xc0044d13;
    constexpr uint32_t kSetLedEx = 0xc0044d14;
    constexpr uint32_t kResetLeds = 0xc0044d1a;
    constexpr uint32_t kGetFiveKeyType = 0xc0044d1d;
    constexpr size_t kLedRecord = 32;
    constexpr size_t kLedExRecord = 36;
    constexpr uint32_t kGpioKeys = 1;
    constexpr uint32_t kEnableLcd = 0xc0044d3e;
    constexpr size_t kEnableRecord = 8;
    board.node(kMiscNode)
        .accept(kEnableLcd, kEnableRecord)
        .accept(kSetLed, kLedRecord)
        .accept(kSetLedEx, kLedExRecord)
        .accept(kResetLeds)
        .answer(kGetLedConfig, ledConfig)
        .answer(kGetFiveKeyType, words({kGpioKeys}))
        .on(kGetFiveKey, 0, [](void* argument) {
            // No key is pressed. A script that holds no bytes of its own, as a driver's answer costs no allocation.
            memset(argument, 0, 2 * kWord);
            return 0;
        });
}

void fitLcdPanel(const Board& board, uint32_t key)
{
    Node& node = board.node(kLcdNode);
    for (const auto& [request, size] : kLcdRequests)
        node.accept(request, size);
    // The second word of the key request points to the word that the driver fills.
    node.on(kLcdKey, 8, [key](void* argument) {
        uint32_t* into = nullptr;
        memcpy(&into, static_cast<uint8_t*>(argument) + kWord, sizeof into);
        memcpy(into, &key, kWord);
        return 0;
    });
}

} // namespace sim
