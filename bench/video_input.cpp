#include "bench/figure.h"

#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/video/binder_peer.h"

#include <kel/video_input.h>
#include <kel/video_transport.h>

#include <bnd.h>
#include <osa.h>

#include <cstring>
#include <unistd.h>

using namespace sim;

namespace {

/// A channel that takes the general and the preview options, every step of them that its capabilities enable.
void describeOptions(const Board& board, unsigned channel)
{
    VideoConfig::Input& input = board.part<VideoConfig>().input(channel);
    input.words.u32(16, 0xffffffff).u32(20, 0xffffffff).u32(24, 0xffffffff).u32(28, 0xffffffff);
    input.words.u32(32, VIDEO_BINDER_ISP);
    input.caps.u8(20, 1).u8(54, 1).u8(24, 1).u8(21, 1).u32(72, 1).u8(35, 1).u8(121, 1).u8(32, 1);
    input.caps.u8(119, 1).u8(82, 1).u8(113, 1).u8(83, 1);
}

/// Options that change on each call send their steps every time (a failed send would end the call with -1), and the
/// application sets them often: they must not allocate.
void requireOptionsAllocateNothing(unsigned channel)
{
    VideoInputDesc desc{.channel = channel};
    VideoInput* input = nullptr;
    require(createVideoInput(&desc, &input) == 0 && input->setOptions && input->setPreviewOptions,
            "create the video input that takes options");
    VideoInOptions options[2] = {
        {.whiteBalance = 1, .minTime = 0.5F, .maxTime = 40.0F, .exposureMode = 1},
        {.mirror = 1, .whiteBalance = 2, .minTime = 1.0F, .maxTime = 20.0F, .exposureMode = 2}};
    VideoInPreviewOptions preview[2] = {{.blackLevel = 1, .nfMode = {1, 1}, .gammaMode = {1, 1}},
                                        {.blackLevel = 2, .nfMode = {2, 2}, .gammaMode = {2, 2}}};
    const bench::Work setBoth = [&] {
        for (unsigned round = 0; round < 4; ++round) {
            if (input->setOptions(input, &options[round % 2]) != 0 ||
                input->setPreviewOptions(input, &preview[round % 2]) != 0)
                fatal("the options were not sent");
        }
    };
    setBoth(); // The first options fill the channel's caches.
    bench::requireNoAllocation(setBoth);
    input->release(input);
}

/// Setting the exposure of a channel with one parameter set and no iris: the exposure and the double exposure go to
/// the ISP process without a reply. The reference puts the same two messages on a channel of its own to that process,
/// writes the same three log lines and makes the same file test.
void measureSetExposure(bench::State& state)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(32, VIDEO_BINDER_ISP);
    setChannelMap(board, {{0, 0, 40, 0, 2}, {1, 0, 40, 1, 2}});
    describeOptions(board, 1);
    const BinderPeer isp{board, kIspBinder};
    board.boot();
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    require(createVideoInput(&desc, &input) == 0 && input->setExposure, "create the video input");
    BND_Handle own = nullptr;
    require(BND_open(kIspBinder, &own) == 0, "open the ISP's channel");
    requireOptionsAllocateNothing(1);

    VideoInExposure exposure{};
    exposure.mode = 1;
    exposure.maxTime = 40.0F;
    exposure.doubleExposure = 2;
    uint8_t messages[2][136] = {{0, 0, 0, 0, 7}, {0, 0, 0, 0, 32}};

    const bench::Work setExposure = [&] {
        if (input->setExposure(input, &exposure) != 0)
            fatal("the exposure was not sent");
    };
    bench::requireNoAllocation(setExposure);
    bench::compare(state, 1000, setExposure, [&] {
        bench::logLine(bench::kInfo, "[%d]VIN_setExposure\n", 0);
        bench::logLine(bench::kInfo, "exposureCompensation = %d evdefault = %d\n", 0, 0);
        for (uint8_t* message : messages) {
            BndXfer xfer{.size = 136, .length = 136, .buffer = message};
            if (message[4] == 32)
                bench::logLine(bench::kInfo, "doubleExposure %d \n", 2);
            if (BND_put(own, &xfer, 10000) != 0)
                fatal("the put failed");
        }
        if (access("/var/custom/SysCaps", F_OK) == 0)
            fatal("the capability file is there");
    });
}

const bench::Figure setExposureFigure{"set-exposure", 1.15, measureSetExposure};

/// Reading the focus and zoom from the motor process, which runs in a process of its own and answers at once. The
/// reference puts the same 84-byte status query on a channel of its own to that process and reads the reply.
void measureGetFocusStatus(bench::State& state)
{
    const Board board = Board::ipCamera();
    board.part<VideoConfig>().input(0).words.u32(24, 0x08).u32(32, VIDEO_BINDER_MOTOR);
    const BinderPeer motor{board, kMotorBinder};
    board.boot();
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    require(createVideoInput(&desc, &input) == 0 && input->getFocusStatus, "create the video input");
    BND_Handle own = nullptr;
    require(BND_open(kMotorBinder, &own) == 0, "open the motor process's channel");

    constexpr uint32_t kStatus = 258;
    VideoInFocusStatus status{};
    const bench::Work getFocusStatus = [&] {
        if (input->getFocusStatus(input, &status) != 0)
            fatal("the focus status was not read");
    };
    getFocusStatus(); // The first query opens the library's channel to the motor process.
    bench::requireNoAllocation(getFocusStatus);
    uint8_t message[84] = {};
    bench::compare(state, 1000, getFocusStatus, [&] {
        std::memcpy(message + 4, &kStatus, sizeof kStatus);
        BndXfer xfer{.flags = BND_FLAG_REPLY, .size = sizeof message, .length = sizeof message, .buffer = message};
        if (BND_put(own, &xfer, 10000) != 0 || BND_get(own, &xfer, 10000) != 0 || xfer.length != sizeof message)
            fatal("the exchange failed");
        std::memcpy(&status, message + 8, sizeof status);
    });
}

const bench::Figure getFocusStatusFigure{"focus-status", 1.15, measureGetFocusStatus};

} // namespace
