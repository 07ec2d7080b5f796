// The dome's peripheral object: what its micro-controller answers to the operations that read something back.
#include "fuzz/answered.h"
#include "sim/motion/dome_boards.h"

#include <kel/peripheral.h>

#include <array>

FUZZ_ROWS(kPeripheralRows);

namespace {

namespace answers = sim::fuzzed;

/// Each read, into records on the heap, so that a byte written past one is seen.
void peripheral(const sim::Board& /*board*/)
{
    static Peripheral* object = [] {
        const PeripheralDesc desc{};
        Peripheral* made = nullptr;
        return createPeripheral(&desc, &made) == 0 ? made : nullptr;
    }();
    if (!object)
        return;
    auto multi = fuzz::given<PeriphMultiTemperature>();
    object->getMultiTemperatureValue(object, multi.get());
    object->getPowerStatus(object, fuzz::room<PeriphPowerStatus>().get());
    object->getLightValue(object, fuzz::room<PeriphLightValue>().get());
    object->getAdcValue(object, fuzz::room<PeriphAdcValue>().get());
    object->getBatteryStatus(object, fuzz::room<PeriphRecord128>().get());
    object->getStatus(object, fuzz::value(), fuzz::room<std::array<uint8_t, 3>>()->data());
    object->getTemperatureValue(object, fuzz::room<int32_t>().get());
    object->getDistance(object, 0, fuzz::room<uint32_t>().get());
    Priph_getSwitchStatus();
}

} // namespace

const std::initializer_list<fuzz::Row> kPeripheralRows = {
    {.name = "peripheral", .board = sim::networkDome, .answers = answers::PtzControl, .calls = peripheral},
};
