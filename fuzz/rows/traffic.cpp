// The traffic camera's own video input: its sensor FPGA's registers and commands, the product's files, and the
// records and ids that callers hand to its message handlers.
#include "fuzz/answered.h"
#include "sim/video/traffic_camera.h"

#include <kel/video_input.h>
#include <kel/video_traffic.h>

#include <array>

FUZZ_ROWS(kTrafficRows);

namespace {

namespace answers = sim::fuzzed;

/// Ids and commands near the handlers' tables, so that most of them are ones the tables hold or border on.
constexpr uint32_t kIspIds = 0x2000;
constexpr uint32_t kDaemonCommands = 0x8000;
constexpr uint32_t kNearby = 0x3F;

void trafficInput(const sim::Board& /*board*/)
{
    VideoInputDesc desc{.channel = 0};
    VideoInput* object = nullptr;
    if (createVideoInput(&desc, &object) == 0 && object) {
        const uint32_t channel = fuzz::value() % 8;
        const auto isp = fuzz::given<std::array<uint8_t, VIDEOIN_2A_PARAM_SIZE>>();
        VIDEOIN_msghander_2A(&channel, isp->data(), kIspIds + (fuzz::value() & kNearby));
        const auto daemon = fuzz::given<std::array<uint8_t, VIDEOIN_VD_PARAM_SIZE>>();
        VIDEOIN_msghander_VD(&channel, daemon->data(), kDaemonCommands + (fuzz::value() & kNearby));
        const auto motor = fuzz::given<std::array<uint8_t, VIDEOIN_MOTOR_PARAM_SIZE>>();
        VIDEOIN_msghander_Motor(&channel, motor->data(), fuzz::value());
        object->release(object);
    }
    uint32_t standard = 0;
    getVideoInputStandard(nullptr, &standard);
}

} // namespace

const std::initializer_list<fuzz::Row> kTrafficRows = {
    {.name = "traffic_input",
     .board = sim::trafficCameraBoard,
     .answers = answers::NodeRecords,
     .files = {"/var/custom/SysCaps", "/var/custom/SysConfig"},
     .calls = trafficInput},
};
