// The traffic camera whose video input is its own variant: its sensor FPGA, its lamp controller, its capability
// files and its ISP process.
#pragma once

#include "sim/board.h"
#include "sim/node.h"
#include "sim/video/binder_peer.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sim {

/// The sensor FPGA behind /dev/kemFpga as a traffic camera reaches it: registers read by address, and the words of its
/// driver's commands (by command number). Each register and command may be refused.
class TrafficFpga {
public:
    explicit TrafficFpga(const Board& board);

    /// The registers that the video input probes.
    static constexpr uint32_t kFlashDelay = 0xDF;
    static constexpr uint32_t kSyncLampCaps = 0xE5;
    static constexpr uint32_t kKillHaloCaps = 0xE7;
    static constexpr uint32_t kPixelActive = 0xF9;
    static constexpr uint32_t kPixelClock = 0xFB;
    static constexpr uint32_t kVersion = 0xFD;
    static constexpr uint32_t kCaps = 0xFF;

    TrafficFpga& setRegister(uint32_t address, uint32_t value);
    TrafficFpga& refuseRegister(uint32_t address);
    /// A command's word, for the commands that read a word.
    TrafficFpga& setCommand(uint32_t command, uint32_t value);
    TrafficFpga& refuseCommand(uint32_t command);
    /// Takes the lamp commands that set a word or a lamp's word, and records them.
    TrafficFpga& acceptLampCommands();
    /// The driver's request of a command.
    static uint32_t requestOf(uint32_t command);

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

/// The ISP process's System V status block, which it makes under ftok("/tmp/video2fvideo", 3) as the board starts,
/// with the words set here.
class IspStatusBlock {
public:
    static constexpr size_t kSize = 512;

    explicit IspStatusBlock(const Board& board);

    /// A word of the block as the ISP makes it. Before the board starts.
    IspStatusBlock& set(uint32_t offset, uint32_t value);
    /// The ISP changes the word once this much of the board's time has passed since it made the block.
    IspStatusBlock& changeAfter(uint32_t milliseconds, uint32_t offset, uint32_t value);
    /// The ISP makes a block of this many bytes instead; 0 for none.
    IspStatusBlock& size(size_t bytes);
    IspStatusBlock& none() { return size(0); }
    /// When the fuzzer's input gives shared memory (sim/fuzzed.h), the block's words read as it says from here on.
    /// The ISP makes the block as the board starts; a row calls this before the calls that read it.
    void answerFromInput() const;

private:
    struct Change {
        uint32_t afterMs;
        uint32_t offset;
        uint32_t value;
    };
    struct State {
        std::map<uint32_t, uint32_t> words;
        std::vector<Change> changes;
        size_t size = kSize;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// The video DSP and its clocks: the boot information of its memory (/proc/BootInfo/sysmem), the control block at
/// the end of its code memory in /dev/mem with the magic of a running DSP and the mailbox's address, and the PLL
/// driver /dev/kemPll, whose requests the node records. The DSP answers a stop request after the library's second
/// read of the mailbox unless told otherwise. Set it all before the board starts.
class TrafficDsp {
public:
    static constexpr uint32_t kDataAddress = 0x8A000000;
    static constexpr uint32_t kDataMiB = 16;
    static constexpr uint32_t kCodeAddress = 0x8B000000;
    static constexpr uint32_t kCodeMiB = 16;
    static constexpr uint32_t kControlBlock = kCodeAddress + kCodeMiB * 1048576 - 65536;
    static constexpr uint32_t kMailbox = kControlBlock + 0x1000;
    static constexpr uint32_t kRunning = 0x24681357;
    static constexpr uint32_t kSetPll = 0xC0044D00;
    static constexpr char kPllNode[] = "/dev/kemPll";

    explicit TrafficDsp(const Board& board);

    /// The lines of /proc/BootInfo/sysmem, which replace the board's.
    TrafficDsp& bootInfo(const std::string& text);
    TrafficDsp& magic(uint32_t value);
    TrafficDsp& mailboxAt(uint32_t address);
    /// The DSP answers once the library has read the mailbox this many times; 0 never.
    TrafficDsp& answerOnRead(int reads);
    /// The PLL driver refuses its n-th request (from 1) from here on.
    TrafficDsp& refusePllRequest(int n);

    /// The mailbox's request and answer words.
    uint32_t request() const;
    uint32_t answer() const;

private:
    struct State {
        int answerOnRead = 2;
        uint32_t mailbox = kMailbox;
        std::set<int> refused;
        std::atomic<int> pllRequests = 0;
    };

    Board board_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

/// The ready-made traffic camera: product category 1 on a SoC that takes the variant, a sensor FPGA that reports a
/// 2592 x 2048 PAL sensor at 25 frames per second, the lamp controller, a configuration file with 3D denoise, an
/// ISP process, video daemon and focus motor process that answer each request with its own bytes, and the ISP's
/// status block with an exposure of 40 ms at gain 32.
Board trafficCameraBoard();

} // namespace sim
