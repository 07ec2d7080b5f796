#include "bench/figure.h"

#include "sim/core/video_config.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_input.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

using namespace sim;

namespace {

/// The application sets the colour and the metering often, and each change goes to the ISP: the setters must not
/// allocate.
void requireSettersAllocateNothing(VideoInput* input)
{
    require(input->setColor && input->setMeteringMode, "find the traffic camera's setters");
    const VideoColor colours[2] = {{50, 50, 50, 50}, {60, 40, 55, 45}};
    const VideoInRect region{1000, 1000, 4000, 4000};
    const VideoInMetering metering[2] = {{1, 1, 1, 1, &region}, {1, 1, 0, 0, &region}};
    const bench::Work setBoth = [&] {
        for (unsigned round = 0; round < 4; ++round) {
            if (input->setColor(input, &colours[round % 2]) != 0 ||
                input->setMeteringMode(input, &metering[round % 2]) != 0)
                fatal("the colour or the metering was not sent");
        }
    };
    setBoth(); // The first changes fill the channel's caches.
    bench::requireNoAllocation(setBoth);
}

/// The status query of a traffic camera whose status thread copies the ISP's block: the application asks it often,
/// while the thread copies into the same record under the same lock. The reference takes a lock, copies the 128 bytes
/// and lets the lock go.
void measureGetStatus(bench::State& state)
{
    const Board board = trafficCameraBoard();
    board.part<VideoConfig>().input(0).words.u32(16, 0xFFFFFFFF).u32(20, 0xFFFFFFFF).u32(24, 0xFFFFFFFF);
    board.part<IspStatusBlock>().set(252, 0x42);
    board.boot();
    VideoInputDesc desc{};
    VideoInput* input = nullptr;
    require(createVideoInput(&desc, &input) == 0 && input->getStatus, "create the traffic camera's video input");
    VideoInStatus status{};
    // Until the thread has copied the block the ISP answers, with a zero where the block holds 0x42.
    for (int wait = 0; status.block[0] != 0x42; ++wait) {
        require(wait < 500, "see the status thread copy the block");
        usleep(10'000);
        require(input->getStatus(input, &status) == 0, "get the status");
    }

    requireSettersAllocateNothing(input);

    const bench::Work getStatus = [&] {
        if (input->getStatus(input, &status) != 0)
            fatal("the status was not read");
        benchmark::DoNotOptimize(status);
    };
    bench::requireNoAllocation(getStatus);
    std::mutex lock;
    uint8_t record[128] = {1};
    bench::compare(state, 1000, getStatus, [&] {
        const std::lock_guard guard{lock};
        std::memcpy(&status, record, sizeof status);
        benchmark::DoNotOptimize(status);
    });
}

const bench::Figure getStatusFigure{"traffic-status", 1.5, measureGetStatus};

} // namespace
