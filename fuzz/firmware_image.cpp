// A camera module's firmware image, as an upgrade package carries it: taken in chunks of any size, checked, and sent
// to the module on its serial line frame by frame. The target mends the check of most images, so that the fuzzer
// gets past it to the frames.
#include "fuzz/harness.h"
#include "sim/serial/camera_module.h"

#include <kel/camera_module_upgrade.h>
#include <kel/comm_port.h>

#include <cstring>

namespace {

constexpr char kLine[] = "/dev/ttyS1";
constexpr size_t kHeaderSize = sizeof(AufImageHeader);
constexpr size_t kCheckedFrom = offsetof(AufImageHeader, info);
constexpr size_t kCheckAt = offsetof(AufImageHeader, info) + offsetof(AufImageInfo, crc);

struct Module {
    explicit Module(const sim::Board& board) : module{sim::lineAt(board, kLine)} {}

    sim::CameraModule module;
};

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    camera.part<Module>();
    return camera;
}

CommPort* port()
{
    static CommPort* opened = [] {
        const CommPortDesc desc{.port = 1};
        CommPort* made = nullptr;
        if (createCommPort(&desc, &made) != 0 || made->open(made) != 0)
            sim::fatal("the camera module's port does not open");
        return made;
    }();
    return opened;
}

/// The module's check: the reflected CRC-32 with the register starting at 0 and no final complement.
uint32_t moduleCheck(std::span<const uint8_t> bytes, uint32_t crc = 0)
{
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return crc;
}

/// Over the header's information with the check zero, then the frames: the code, and 0xFF (common) or 0 (JQ) to the
/// end of the last frame.
void mendCheck(std::vector<uint8_t>& image)
{
    AufImageInfo info;
    memcpy(&info, image.data() + kCheckedFrom, sizeof info);
    const bool jq = memcmp(info.type, "~UPTYP18", AUF_TOKEN_SIZE) == 0;
    const size_t frame = jq ? AUF_JQ_FRAME_DATA : AUF_FRAME_DATA;
    if (info.codeLength == 0 || info.codeLength > AUF_MAX_IMAGE)
        return;
    std::vector<uint8_t> frames(image.begin() + kHeaderSize,
                                image.begin() + kHeaderSize +
                                    std::min<size_t>(info.codeLength, image.size() - kHeaderSize));
    frames.resize((info.codeLength + frame - 1) / frame * frame, jq ? 0x00 : 0xFF);
    info.crc = 0;
    const uint32_t check = moduleCheck(frames, moduleCheck({reinterpret_cast<const uint8_t*>(&info), sizeof info}));
    memcpy(image.data() + kCheckAt, &check, sizeof check);
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    FuzzedDataProvider data{input.data(), input.size()};
    std::vector<int> chunks(data.ConsumeIntegralInRange(0, 6));
    for (int& chunk : chunks)
        chunk = data.ConsumeIntegralInRange(-1, 5000);
    const bool mended = data.ConsumeProbability<float>() < 0.9f;
    const bool jq = data.ConsumeBool();
    std::vector<uint8_t> image = data.ConsumeRemainingBytes<uint8_t>();
    if (image.size() >= kHeaderSize) {
        memcpy(image.data(), "QX-UPMCU", sizeof AufImageHeader::magic);
        if (jq)
            memcpy(image.data() + kCheckedFrom, "~UPTYP18", AUF_TOKEN_SIZE);
        if (mended)
            mendCheck(image);
    }

    if (AUF_runUartPrepare(port()) != 0)
        return;
    size_t at = 0;
    for (const int chunk : chunks) {
        const size_t size = std::min<size_t>(std::max(chunk, 0), image.size() - at);
        AUF_runUartUpgrade(0x100, image.data() + at, chunk < 0 ? chunk : static_cast<int>(size));
        at += size;
    }
    AUF_runUartUpgrade(0x100, image.data() + at, static_cast<int>(image.size() - at));
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
