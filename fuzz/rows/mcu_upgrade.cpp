// The door station's MCUs during an upgrade: every answer of their loaders, above all to the identification query,
// whose entries the library parses and keeps, and then looks for in the image.
#include "fuzz/answered.h"
#include "sim/serial/mcu_loaders.h"

#include <kel/system.h>

#include <string>

FUZZ_ROWS(kMcuUpgradeRows);

namespace {

namespace answers = sim::fuzzed;

/// Two MCUs of one type, so that the index counts, and one that takes long frames.
sim::Board mcuStation()
{
    const sim::Board board = *sim::Board::named("door-station");
    sim::fitMcuLoaders(board, {1, 2, 2, 4});
    return board;
}

/// An image whose data holds texts that an answer may name, the ready-made station's lock board among them, in two
/// blocks.
void mcuIdAnswers(const sim::Board&)
{
    static const uint32_t desc = 0;
    SystemWrapper* system = nullptr;
    if (createSystemWrapper(&desc, &system) != 0 || !system)
        return;
    std::string image = "QX-UPMCU";
    for (int part = 0; part < 12; ++part)
        image += "MCU-" + std::to_string(part) + "-lock board-";
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    const McuImageBlock blocks[] = {{bytes, 100}, {bytes + 100, static_cast<uint32_t>(image.size() - 100)}};
    uint32_t progress = 0;
    if (system->upgradeMCUV)
        system->upgradeMCUV(system, blocks, 2, &progress);
    const McuModuleId lockBoard{1, 1};
    if (system->upgradeMCUV2)
        system->upgradeMCUV2(system, blocks, 2, &progress, &lockBoard);
    system->release(system);
}

} // namespace

const std::initializer_list<fuzz::Row> kMcuUpgradeRows = {
    {.name = "mcu_id_answers", .board = mcuStation, .answers = answers::SerialFrames, .calls = mcuIdAnswers},
};
