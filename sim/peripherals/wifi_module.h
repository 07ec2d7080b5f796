// The USB pipe driver behind /dev/usbcdev and the Wi-Fi collector module at the far end of its link.
#pragma once

#include "sim/board.h"

#include <optional>
#include <pthread.h>

namespace sim {

inline constexpr char kUsbPipeNode[] = "/dev/usbcdev";

/// Big-endian 32-bit words, as the module's packets carry them.
Bytes wireWords(std::initializer_list<uint32_t> values);
/// A whole packet: the token, the command, the payload's length and CRC, then the payload.
Bytes wifiPacket(uint32_t command, ByteView payload);

/// Where the module's packet goes, and what the driver says of it; unset fields are the true ones.
struct WifiDelivery {
    uint32_t region = 0;
    std::optional<uint32_t> offset{};
    std::optional<uint32_t> bytesUsed{};
};

/// The driver. The link set-up answers one or two buffer regions at page-aligned offsets of the node's file, which the
/// library maps; the module's packets are written there. A take waits, on the board's clock, until the module sends;
/// every give-back is checked against the descriptor of its take. A send reads the packet through its data address,
/// records it, and answers at once; the module's reply comes later through a take.
class UsbPipeDriver : public Node {
public:
    using Delivery = WifiDelivery;

    explicit UsbPipeDriver(const Board& board, const std::string& node = kUsbPipeNode);

    // The driver.
    /// The link says it is not ready this many times first.
    UsbPipeDriver& notReady(int times);
    UsbPipeDriver& regions(int count);
    /// Whether a pipe's create answer offers a mapping of its buffer.
    UsbPipeDriver& offerMapping(bool offer);
    UsbPipeDriver& refuseCreate(uint32_t pipe, bool refuse = true);
    UsbPipeDriver& refuseSetUp(bool refuse = true);
    /// What each send gives: 0, a negative errno, or a positive count.
    UsbPipeDriver& sendResult(int result);
    /// The node cannot be opened until this much board time has passed; -1 for good.
    UsbPipeDriver& absentFor(int64_t milliseconds);

    // The module.
    void send(ByteView packet, Delivery delivery = {});
    void sendPacket(uint32_t command, ByteView payload, Delivery delivery = {});
    void heartBeat() { sendPacket(2, {}); }
    /// The records payload that the module reports each time it is sent the collect chain; empty for none.
    UsbPipeDriver& reportOnChain(ByteView records);
    /// The answers to an upgrade's start and to its last data message; 0 answers nothing.
    UsbPipeDriver& answerUpgrade(uint32_t start, uint32_t last);

    /// The packets the library sent, one entry per send.
    const Journal& wire() const { return wire_; }
    int givenBack() const { return state_->givenBack; }
    int wrongGiveBacks() const { return state_->wrongGiveBacks; }
    int sent() const { return state_->queued; }
    /// Waits for the next give-back.
    void waitGivenBack() const { returned_.wait(); }
    /// Waits until the library has given back every packet the module sent.
    bool waitHandled(uint32_t milliseconds = 10'000) const;
    std::vector<uint32_t> createdPipes() const;
    std::vector<uint32_t> deletedPipes() const;

    int open(int fd, int flags) override;

    static constexpr uint32_t kRegionAt[2] = {0x10000, 0x400000};
    static constexpr uint32_t kRegionSize = 0x200000;
    static constexpr uint32_t kPipeBufferAt[2] = {0x800000, 0x900000}; // receive, send
    static constexpr uint32_t kPipeBufferSize = 0xC0000;

private:
    static constexpr int kQueued = 64;
    static constexpr size_t kMostReport = 4096;
    struct Taken {
        uint32_t region;
        uint32_t offset;
        uint32_t bytesUsed;
        uint32_t descriptor;
    };
    struct State {
        /// Robust and shared: a process of the board may end while one of its threads holds it.
        pthread_mutex_t lock;
        std::atomic<int> notReady;
        std::atomic<int> regions{1};
        std::atomic<bool> offersMapping{true};
        std::atomic<uint32_t> refusedPipes; ///< A bit for each pipe number.
        std::atomic<bool> refusesSetUp;
        std::atomic<int> sendResult;
        std::atomic<int64_t> absentUntilMs;
        std::atomic<uint32_t> startAnswer;
        std::atomic<uint32_t> lastAnswer;
        std::atomic<int> queued;
        std::atomic<int> taken;
        std::atomic<int> givenBack;
        std::atomic<int> wrongGiveBacks;
        std::atomic<uint32_t> cursor[2];
        Taken queue[kQueued];
        uint32_t reportLength;
        uint8_t report[kMostReport];
        Taken outstanding;
    };

    /// Holds the state's lock to the end of the scope.
    class Locked {
    public:
        explicit Locked(State& state);
        ~Locked() { pthread_mutex_unlock(&lock_); }
        Locked(const Locked&) = delete;

    private:
        pthread_mutex_t& lock_;
    };

    int takeFull(void* argument);
    int putEmpty(void* argument);
    int take(void* argument);
    void receive(ByteView packet);

    std::string file_;
    Shared<State> state_;
    Signal arrived_;
    Signal returned_;
    Journal wire_;
    Journal pipes_; ///< Tag 1 created, 2 deleted.
};

UsbPipeDriver& fitUsbPipeDriver(const Board& board, const std::string& node = kUsbPipeNode);
/// The driver that the board has at /dev/usbcdev.
UsbPipeDriver& usbPipeDriverOf(const Board& board);

} // namespace sim
