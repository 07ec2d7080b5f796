// A traffic camera whose SoC takes the IP camera's video input: its sensor FPGA and its lamp controller.
#pragma once

#include "tests/test.h"

#include "sim/core/video_config.h"

#include <algorithm>
#include <string>
#include <vector>

inline constexpr char kFpgaNode[] = "/dev/kemFpga";
inline constexpr char kLampNode[] = "/dev/cap485";

inline constexpr uint32_t kPixelActive = 0xc004992f;
inline constexpr uint32_t kPixelClock = 0xc0049930;
inline constexpr uint32_t kVideoCaps = 0xc0049931;
inline constexpr uint32_t kReadRegister = 0xc0049903;
/// The FPGA's window records: a region or level, and a switch.
inline constexpr uint32_t kRegionInfo = 0xc004990b;
inline constexpr uint32_t kRegionCtrl = 0xc004990c;
inline constexpr uint32_t kLampFps = 0x40046726;
inline constexpr uint16_t kIpcSoc = 44;
inline constexpr uint8_t kTrafficCamera = 1;

/// Bits 12 to 23 hold 2592 and bits 0 to 11 2048; as 16-bit halves, 162 and 2048.
inline constexpr uint32_t kActive2592x2048 = 0x00A20800;

/// A traffic camera whose SoC takes the IP camera's video input, with a sensor FPGA and a lamp controller.
inline Board trafficCamera(uint32_t capsWord = 0, const std::string& product = "DEMO-TRAFFIC")
{
    const Board board = Board::ipCamera();
    board.part<Identity>().setName(product).setItem(19, kTrafficCamera).setItem(5, kIpcSoc).setItem(29, 0);
    setChannelMap(board, {{0, 0, kIpcSoc, 0, kTrafficCamera}});
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    input.words.u32(32, 0);
    input.caps.u8(34, 2);
    board.node(kFpgaNode)
        .answer(kPixelClock, words({74250000}), 4)
        .answer(kPixelActive, words({kActive2592x2048}), 4)
        .answer(kVideoCaps, words({capsWord}), 4)
        .on(kReadRegister, 12, [](void* argument) {
            auto* request = static_cast<uint32_t*>(argument); // bank, address, value
            request[2] = request[1] == 0xDF ? 0x12340102 : 0xFFFFFFFF;
            return 0;
        });
    board.node(kLampNode).accept(kLampFps, 4);
    return board;
}

/// The records of these requests that reached the node, in order.
inline std::vector<Call> callsOf(const Node& node, std::initializer_list<uint32_t> requests)
{
    std::vector<Call> kept;
    for (const Call& call : node.calls())
        if (std::ranges::find(requests, call.request) != requests.end())
            kept.push_back(call);
    return kept;
}
