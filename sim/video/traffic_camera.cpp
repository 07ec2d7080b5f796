#include "sim/video/traffic_camera.h"

#include "sim/bytes.h"
#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/ready_made.h"

#include <kel/product.h>
#include <kel/video_transport.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kLampNode[] = "/dev/cap485";
constexpr uint32_t kLampFps = 0x40046726;

/// The driver's request for a register: bank, address, value.
constexpr uint32_t kReadRegister = 0xc0049903;
constexpr size_t kRegisterRecord = 12;

/// The requests of the commands that read a word, by command number.
uint32_t requestOf(uint32_t command)
{
    switch (command) {
    case 8:
        return 0xc0049914;
    case 16:
        return 0xc0049922;
    default:
        return 0xc004992b + (command - 25);
    }
}

/// A SoC whose traffic cameras take their own variant of the video input.
constexpr uint8_t kTrafficSoc = 40;
constexpr uint16_t kPalStandard = 0;

/// Bits 12 to 23 hold 2592 and bits 0 to 11 2048.
constexpr uint32_t kActive2592x2048 = 0x00A20800;
/// PAL, rate index 1: 25 frames per second.
constexpr uint32_t kPal25 = 1U << 12;

} // namespace

TrafficFpga::TrafficFpga(const Board& board) : node_{board.node(kFpgaNode)}
{
    node_.on(kReadRegister, kRegisterRecord, [state = state_](void* argument) {
        uint32_t request[3]; // bank, address, value
        memcpy(request, argument, sizeof request);
        if (state->refusedRegisters.contains(request[1]))
            return -EIO;
        const auto value = state->registers.find(request[1]);
        request[2] = value == state->registers.end() ? 0 : value->second;
        memcpy(argument, request, sizeof request);
        return 0;
    });
}

TrafficFpga& TrafficFpga::setRegister(uint32_t address, uint32_t value)
{
    state_->registers[address] = value;
    state_->refusedRegisters.erase(address);
    return *this;
}

TrafficFpga& TrafficFpga::refuseRegister(uint32_t address)
{
    state_->refusedRegisters.insert(address);
    return *this;
}

TrafficFpga& TrafficFpga::setCommand(uint32_t command, uint32_t value)
{
    node_.answer(requestOf(command), words({value}), sizeof value);
    return *this;
}

TrafficFpga& TrafficFpga::refuseCommand(uint32_t command)
{
    node_.refuse(requestOf(command));
    return *this;
}

Board trafficCameraBoard()
{
    const Board board = chipOf("DEMO-TRAFFIC", PRODUCT_TRAFFIC_CAMERA, kTrafficSoc);
    board.part<Identity>().setItem(HWID_FPGA_VIDEO_STANDARD, kPalStandard);
    setChannelMap(board, {{0, 0, kTrafficSoc, 0, PRODUCT_TRAFFIC_CAMERA}});
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    constexpr size_t kBinderFlagOffset = 32;
    input.words.u32(kBinderFlagOffset, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON | VIDEO_BINDER_MOTOR);
    constexpr size_t kFormatCount = 34;
    input.caps.u8(kFormatCount, 2);
    board.part<TrafficFpga>()
        .setRegister(TrafficFpga::kPixelClock, 74250000)
        .setRegister(TrafficFpga::kFlashDelay, 0x12340102)
        .setRegister(TrafficFpga::kPixelActive, kActive2592x2048)
        .setRegister(TrafficFpga::kCaps, kPal25)
        .setCommand(26, kPalStandard);
    board.node(kLampNode).accept(kLampFps, sizeof(int32_t));
    board.writeFile("/var/custom/SysConfig", "Vnf3DState=1\nNsf3DState=1\nRotateMode=0\n");
    board.part<TrafficPeers>();
    return board;
}

} // namespace sim
