#include "sim/video/traffic_camera.h"

#include "sim/bytes.h"
#include "sim/core/identity.h"
#include "sim/core/physical_memory.h"
#include "sim/core/video_config.h"
#include "sim/fuzzed.h"
#include "sim/ready_made.h"

#include <kel/product.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kLampNode[] = "/dev/cap485";
constexpr uint32_t kLampFps = 0x40046726;

/// The driver's request for a register: bank, address, value.
constexpr uint32_t kReadRegister = 0xc0049903;
constexpr size_t kRegisterRecord = 12;

/// The driver's request for each command, by command number (sizes of their records aside).
constexpr uint32_t kCommandRequests[] = {
    0xc0049906, 0xc0049907, 0xc0049905, 0xc0049908, 0xc0049909, 0xc004990a, 0xc004990b, 0xc004990c,
    0xc0049914, 0xc0049919, 0xc004991a, 0xc004991b, 0xc004991c, 0xc0049920, 0xc004991e, 0xc0049921,
    0xc0049922, 0xc0049923, 0xc0049924, 0xc0049925, 0xc0049926, 0xc004991f, 0xc0049927, 0xc0049928,
    0xc004992a, 0xc004992b, 0xc004992c, 0xc004992d, 0xc004992e, 0xc004992f, 0xc0049930, 0xc0049931,
    0xc0049932, 0xc0049933, 0xc0049934, 0xc0049935, 0xc0049936, 0xc0049937, 0xc004993c, 0xc0049938,
    0xc0049939, 0xc004993a, 0xc004993b, 0xc004993d, 0xc004993e, 0xc004993f, 0xc0049940, 0xc0049941,
};

/// The lamp commands that set a word, and those that set a lamp's word by its index.
constexpr uint32_t kLampWordCommands[] = {2, 3, 4, 5, 12, 14, 23, 24, 34, 35, 36, 37};
constexpr uint32_t kLampIndexCommands[] = {39, 40, 41, 42, 44, 45};

// The lamp driver: its configuration record and the strobe's state.
constexpr char kLampDriverNode[] = "/dev/kemlamp";
constexpr uint32_t kLampConfig = 0xc0044c00;
constexpr uint32_t kLampState = 0xc0044c01;
constexpr size_t kLampConfigSize = 384;
constexpr size_t kLampStateSize = 128;
// The lamp controller's counts: lamps, flash kinds, strobe kinds, constant-lamp kinds.
constexpr uint32_t kFlashCount = 0x4004678b;
constexpr uint32_t kFlashKinds = 0x4004678a;
constexpr uint32_t kStrobeKinds = 0x4004678f;
constexpr uint32_t kConstantKinds = 0x40046790;
/// Sync delays from -3000 to 6000: bits 12 to 23 hold -30 as a 12-bit number, bits 0 to 11 hold 60.
constexpr uint32_t kSyncLampRange = 0x00FE203C;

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

TrafficFpga& TrafficFpga::acceptLampCommands()
{
    for (const uint32_t command : kLampWordCommands)
        node_.accept(requestOf(command), sizeof(uint32_t));
    for (const uint32_t command : kLampIndexCommands)
        node_.accept(requestOf(command), 2 * sizeof(uint32_t));
    return *this;
}

uint32_t TrafficFpga::requestOf(uint32_t command)
{
    return kCommandRequests[command];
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

IspStatusBlock::IspStatusBlock(const Board& board)
{
    board.addPeer("isp status", [state = state_] {
        if (state->size == 0)
            return;
        constexpr char kKeyFile[] = "/tmp/video2fvideo";
        const int file = open(kKeyFile, O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        require(file >= 0, "make the ISP's key file");
        close(file);
        const int id = shmget(ftok(kKeyFile, 3), state->size, IPC_CREAT | 0666);
        require(id >= 0, "make the ISP's status block");
        auto* block = static_cast<uint8_t*>(shmat(id, nullptr, 0));
        require(block != reinterpret_cast<uint8_t*>(-1), "attach the ISP's status block");
        for (const auto& [offset, value] : state->words)
            memcpy(block + offset, &value, sizeof value);
        uint32_t nowMs = 0;
        for (const Change& change : state->changes) {
            if (change.afterMs > nowMs)
                sleepMs(change.afterMs - nowMs);
            nowMs = std::max(nowMs, change.afterMs);
            memcpy(block + change.offset, &change.value, sizeof change.value);
        }
    });
}

IspStatusBlock& IspStatusBlock::set(uint32_t offset, uint32_t value)
{
    state_->words[offset] = value;
    return *this;
}

IspStatusBlock& IspStatusBlock::changeAfter(uint32_t milliseconds, uint32_t offset, uint32_t value)
{
    state_->changes.push_back({milliseconds, offset, value});
    std::ranges::stable_sort(state_->changes, {}, &Change::afterMs);
    return *this;
}

IspStatusBlock& IspStatusBlock::size(size_t bytes)
{
    state_->size = bytes;
    return *this;
}

void IspStatusBlock::answerFromInput() const
{
    if (state_->size == 0)
        return;
    const int id = shmget(ftok("/tmp/video2fvideo", 3), 0, 0);
    void* block = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (block == reinterpret_cast<void*>(-1))
        return;
    fuzzed::fill(fuzzed::SharedMemory, {static_cast<uint8_t*>(block), state_->size});
    shmdt(block);
}

TrafficDsp::TrafficDsp(const Board& board) : board_{board}
{
    bootInfo("dsp_data_addr:8A000000\ndsp_data_len:16\ndsp_code_addr:8B000000\ndsp_code_len:16\n");
    magic(kRunning);
    mailboxAt(kMailbox);
    board.node(kPllNode).on(
        kSetPll, 24, [state = state_](void*) { return state->refused.contains(++state->pllRequests) ? -EIO : 0; });
    // The DSP looks at its mailbox far more often than the library does, so that it answers between two of the
    // library's reads, 100 ms apart, which come at the same times as its own looks otherwise.
    board.addPeer("dsp", [board, state = state_] {
        constexpr uint32_t kLookMs = 10;
        constexpr uint32_t kLibraryPauseMs = 100;
        const PhysicalMemory& memory = board.part<PhysicalMemory>();
        if (state->answerOnRead <= 0)
            return;
        while (u32At(memory.read(state->mailbox, 4), 0) != 0x5A5A5A5A)
            sleepMs(kLookMs);
        // The library reads first 100 ms after its request, then every 100 ms.
        sleepMs(kLibraryPauseMs * state->answerOnRead - kLibraryPauseMs / 2);
        memory.write(state->mailbox + 4, words({0x12345678}));
    });
}

TrafficDsp& TrafficDsp::bootInfo(const std::string& text)
{
    board_.writeFile("/proc/BootInfo/sysmem", text);
    return *this;
}

TrafficDsp& TrafficDsp::magic(uint32_t value)
{
    board_.part<PhysicalMemory>().write(kControlBlock, words({value}));
    return *this;
}

TrafficDsp& TrafficDsp::mailboxAt(uint32_t address)
{
    state_->mailbox = address;
    board_.part<PhysicalMemory>().write(kControlBlock + 4, words({address}));
    return *this;
}

TrafficDsp& TrafficDsp::answerOnRead(int reads)
{
    state_->answerOnRead = reads;
    return *this;
}

TrafficDsp& TrafficDsp::refusePllRequest(int n)
{
    state_->refused.insert(n);
    return *this;
}

uint32_t TrafficDsp::request() const
{
    return u32At(board_.part<PhysicalMemory>().read(state_->mailbox, 4), 0);
}

uint32_t TrafficDsp::answer() const
{
    return u32At(board_.part<PhysicalMemory>().read(state_->mailbox + 4, 4), 0);
}

Board trafficCameraBoard()
{
    const Board board = chipOf("DEMO-TRAFFIC", PRODUCT_TRAFFIC_CAMERA, kTrafficSoc);
    board.part<Identity>().setItem(HWID_FPGA_VIDEO_STANDARD, kPalStandard);
    setChannelMap(board, {{0, 0, kTrafficSoc, 0, PRODUCT_TRAFFIC_CAMERA}});
    VideoConfig::Input& input = board.part<VideoConfig>().input(0);
    constexpr size_t kBinderFlagOffset = 32;
    input.words.u32(kBinderFlagOffset, VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON | VIDEO_BINDER_MOTOR);
    // The general options and both status queries.
    constexpr size_t kFunctionMasks = 16;
    input.words.u32(kFunctionMasks, 0x4100).u32(kFunctionMasks + 4, 0x1);
    constexpr size_t kFormatCount = 34;
    input.caps.u8(kFormatCount, 2);
    board.part<TrafficFpga>()
        .setRegister(TrafficFpga::kPixelClock, 74250000)
        .setRegister(TrafficFpga::kFlashDelay, 0x12340102)
        .setRegister(TrafficFpga::kPixelActive, kActive2592x2048)
        .setRegister(TrafficFpga::kCaps, kPal25)
        .setRegister(TrafficFpga::kSyncLampCaps, kSyncLampRange)
        .setCommand(26, kPalStandard)
        .acceptLampCommands();
    board.node(kLampNode)
        .accept(kLampFps, sizeof(int32_t))
        .answer(kFlashCount, words({4}))
        .answer(kFlashKinds, words({2}))
        .answer(kStrobeKinds, words({1}))
        .answer(kConstantKinds, words({1}));
    board.node(kLampDriverNode)
        .answer(kLampConfig, Record{kLampConfigSize}.u32(0, 2).u32(4, 4).u32(128, 1).u32(256, 1).u32(260, 1))
        .accept(kLampState, kLampStateSize);
    board.writeFile("/var/custom/SysConfig", "Vnf3DState=1\nNsf3DState=1\nRotateMode=0\n");
    board.part<TrafficPeers>();
    // The video's exposure in microseconds and its gain, as the ISP publishes them.
    board.part<IspStatusBlock>().set(228, 40000).set(252, 32);
    return board;
}

} // namespace sim
