// The traffic camera whose video input is its own variant: its sensor FPGA, its lamp controller, its capability
// files and its ISP process.
#pragma once

#include "sim/board.h"
#include "sim/node.h"
#include "sim/video/binder_peer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace sim {

/// The sensor FPGA behind /dev/kemFpga as a traffic camera reaches it: registers read by address, and the words of its
/// driver's commands (by command number). Each register and command may be refused.
class TrafficFpga {
public:
    explicit TrafficFpga(const Board& board);

    /// The registers that the video input probes.
    static constexpr uint32_t kFlashDelay = 0xDF;
    static constexpr uint32_t kKillHaloCaps = 0xE7;
    static constexpr uint32_t kPixelActive = 0xF9;
    static constexpr uint32_t kPixelClock = 0xFB;
    static constexpr uint32_t kVersion = 0xFD;
    static constexpr uint32_t kCaps = 0xFF;

    TrafficFpga& setRegister(uint32_t address, uint32_t value);
    TrafficFpga& refuseRegister(uint32_t address);
    /// A command's word, for commands 8, 16 and 25 to 28 (those that read a word).
    TrafficFpga& setCommand(uint32_t command, uint32_t value);
    TrafficFpga& refuseCommand(uint32_t command);

private:
    struct State {
        std::map<uint32_t, uint32_t> registers;
        std::set<uint32_t> refusedRegisters;
    };

    Node& node_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// The peers of the traffic camera's video input, which answer each request that wants a reply with its own bytes.
struct TrafficPeers {
    explicit TrafficPeers(const Board& board)
        : isp{board, kIspBinder}, videoDaemon{board, kVideoDaemonBinder}, motor{board, kMotorBinder}
    {
    }

    BinderPeer isp;
    BinderPeer videoDaemon;
    BinderPeer motor;
};

/// The ready-made traffic camera: product category 1 on a SoC that takes the variant, a sensor FPGA that reports a
/// 2592 x 2048 PAL sensor at 25 frames per second, the lamp controller, a configuration file with 3D denoise and an
/// ISP process, video daemon and focus motor process that answer each request with its own bytes.
Board trafficCameraBoard();

} // namespace sim
