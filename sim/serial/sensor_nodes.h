// The iBeacon radio and the ultrasonic sensor, which the library upgrades through their driver nodes.
#pragma once

#include "sim/board.h"

#include <deque>
#include <mutex>

namespace sim {

inline constexpr char kIBeaconNode[] = "/dev/kemIBeacon";
inline constexpr char kUltrasonicNode[] = "/dev/kemultraSonic";

/// The iBeacon radio's node. Its upgrade start (0xc0045503) and end (0xc0045505) requests succeed and are recorded
/// with their value. It keeps what is written, one entry per write, and can be made to refuse writes. The node stays
/// scriptable: refuse a request to make it fail.
class IBeaconRadio : public Node {
public:
    IBeaconRadio();

    IBeaconRadio& refuseWrites(bool refuse = true);
    const Journal& wire() const { return wire_; }

    ssize_t write(int fd, ByteView from) override;

private:
    Shared<std::atomic<bool>> refusesWrites_;
    Journal wire_;
};

IBeaconRadio& fitIBeacon(const Board& board);

/// The ultrasonic sensor's node. Its upgrade start (0xc0045502) and end (0xc0045503) requests succeed and are recorded
/// with their value. It keeps what is written and answers each write with what the reply gives for it, after a delay
/// on the board's clock. A read waits for the first byte for as long as the driver does (no time at all unless set),
/// then takes the bytes that have arrived, and gives none when none came.
class UltrasonicSensor : public Node {
public:
    using Reply = std::function<Bytes(ByteView received)>;

    UltrasonicSensor();

    UltrasonicSensor& onReceive(Reply reply, uint32_t delayMs = 0);
    UltrasonicSensor& refuseWrites(bool refuse = true);
    UltrasonicSensor& readWait(uint32_t milliseconds);
    /// The sensor sends on its own, `afterMs` from now.
    void send(ByteView bytes, uint32_t afterMs = 0);
    /// The sensor drops what it has not sent yet.
    void forget();
    /// What the library wrote, one entry per write.
    const Journal& wire() const { return wire_; }

    ssize_t read(int fd, std::span<uint8_t> into) override;
    ssize_t write(int fd, ByteView from) override;

private:
    struct Arriving {
        uint64_t atMs;
        uint8_t byte;
    };

    std::mutex mutex_;
    Reply reply_;
    uint32_t delayMs_ = 0;
    uint32_t readWaitMs_ = 0;
    bool refusesWrites_ = false;
    std::deque<Arriving> input_;
    Journal wire_;
};

UltrasonicSensor& fitUltrasonic(const Board& board);

} // namespace sim
