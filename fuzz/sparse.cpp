// A sparse image for a coprocessor's eMMC, as an upgrade package carries it: expanded onto the medium.
#include "fuzz/harness.h"
#include "sim/storage/slave_storage.h"

#include <kel/slave_storage.h>

namespace {

/// The magic, version 1.0, and the sizes of the file and chunk headers, with which every sparse image begins. Most
/// inputs get them, so that the fuzzer works on what follows.
constexpr uint8_t kFileHeader[] = {0x3A, 0xFF, 0x26, 0xED, 0x01, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x0C, 0x00};

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    camera.part<sim::SlaveEmmc>();
    return camera;
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    static const bool opened = KEL_slvEmmcOpen() == 0;
    if (!opened)
        sim::fatal("the coprocessor's eMMC does not open");
    FuzzedDataProvider data{input.data(), input.size()};
    const uint32_t offset = data.ConsumeIntegralInRange<uint32_t>(0, 64) * 512;
    std::vector<uint8_t> image;
    if (data.ConsumeProbability<float>() < 0.9f)
        image.assign(std::begin(kFileHeader), std::end(kFileHeader));
    const std::vector<uint8_t> rest = data.ConsumeRemainingBytes<uint8_t>();
    image.insert(image.end(), rest.begin(), rest.end());
    KEL_slvEmmcSparseWrite(image.data(), static_cast<int>(image.size()), offset);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
