// The FPGA's configuration image, as an upgrade package carries it: taken in chunks of any size, its header checked
// for this product and its length, and the image written to the FPGA's flash. The library takes one image in the life
// of a process, so each input is streamed by a process of its own. The target makes most headers name this product,
// so that the fuzzer gets past them to the writes.
#include "fuzz/harness.h"

#include <kel/fpga_flash.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMagic[] = "fpgastart";
constexpr char kProduct[] = "DEMO-IP-CAMERA";
constexpr size_t kHeaderSize = 32;
constexpr size_t kLengthAt = 9;
constexpr size_t kLengthSize = 23;
constexpr size_t kEntrySize = 144;
constexpr size_t kLabelAt = 128;
constexpr size_t kLargestEntry = 4;

sim::Board board()
{
    return sim::Board::ipCamera();
}

/// The header's magic, a length in decimal that the fuzzer chooses, and this product's name in one of the entries.
void mendHeader(std::vector<uint8_t>& image, size_t entry, uint32_t length)
{
    const size_t at = kHeaderSize + entry * kEntrySize;
    image.resize(std::max(image.size(), at + kEntrySize));
    memcpy(image.data(), kMagic, sizeof kMagic - 1);
    const std::string decimal = std::to_string(length);
    memset(image.data() + kLengthAt, 0, kLengthSize);
    memcpy(image.data() + kLengthAt, decimal.data(), decimal.size());
    for (size_t before = 0; before <= entry; ++before)
        image[kHeaderSize + before * kEntrySize + kLabelAt] = 'p';
    memset(image.data() + at, 0, kLabelAt);
    memcpy(image.data() + at, kProduct, sizeof kProduct - 1);
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    std::vector<int> chunks(data.ConsumeIntegralInRange(0, 6));
    for (int& chunk : chunks)
        chunk = data.ConsumeIntegralInRange(-1, 20000);
    const bool mended = data.ConsumeProbability<float>() < 0.9f;
    const auto entry = data.ConsumeIntegralInRange<size_t>(0, kLargestEntry - 1);
    const auto length = data.ConsumeIntegralInRange<uint32_t>(0, 64 * 1024);
    std::vector<uint8_t> image = data.ConsumeRemainingBytes<uint8_t>();
    if (mended)
        mendHeader(image, entry, length);

    fuzz::inChild([&] {
        if (KEL_fpgaFlashOpen() != 0)
            return;
        size_t at = 0;
        for (const int chunk : chunks) {
            const size_t size = std::min<size_t>(std::max(chunk, 0), image.size() - at);
            KEL_fpgaFlashWrite(image.data() + at, chunk < 0 ? chunk : static_cast<int>(size));
            at += size;
        }
        KEL_fpgaFlashWrite(image.data() + at, static_cast<int>(image.size() - at));
        KEL_fpgaFlashClose();
    });
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
