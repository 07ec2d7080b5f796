#pragma once

#include "sim/board.h"

namespace sim {

/// A serial EEPROM behind the driver's node: "/dev/kemEEPROM" for chip 0, "/dev/kemEEPROM1" and so on for the
/// others. Its bytes last over a reboot. Any read or write can be made to fail, and any write to be the last
/// before a power cut, which then stores only the first half of its bytes.
class Eeprom {
public:
    struct Shape {
        uint32_t pageSize = 64;
        uint32_t capacity = 8192;
        uint8_t blank = 0xff; ///< What a new chip holds.
    };
    static constexpr uint32_t kInfo0 = 0x24c64; ///< The attribute word that getCaps reports.

    /// Fits the chip; call once for each chip before the board starts.
    Eeprom(const Board& board, uint32_t chip, Shape shape);

    uint32_t capacity() const { return shape_.capacity; }
    Bytes read(uint32_t address, size_t size) const;
    Bytes image() const { return read(0, shape_.capacity); }
    void write(uint32_t address, ByteView bytes) const;

    /// The next `times` reads, or writes, fail.
    void failReads(int times) const { *failingReads_ = times; }
    /// Every read that covers the address fails, until called with the capacity.
    void failReadsOf(uint32_t address) const { *failingAddress_ = static_cast<int>(address); }
    void failWrites(int times) const { *failingWrites_ = times; }
    /// The Nth write from now fails, and `times` writes from there on. 0 for never.
    void failWriteAt(int write, int times = 1) const
    {
        *untilFailure_ = write;
        *failuresThen_ = times;
    }
    /// The Nth write from now is cut short by a power cut. 0 for never.
    void cutPowerAt(int write) const { *untilPowerCut_ = write; }

    /// "read ADDRESS LENGTH" and "write ADDRESS LENGTH", in hexadecimal, in order.
    std::vector<std::string> requests() const;
    int writes() const { return *writes_; }
    /// Requests that reached beyond the chip. The driver refuses them.
    int requestsOutside() const { return *outside_; }

private:
    class Node;

    Shape shape_;
    std::span<uint8_t> cells_; ///< Inverted when the chip is blank with 0xff, so that new storage is blank.
    Journal requests_;
    SharedCounter failingReads_;
    SharedCounter failingWrites_;
    SharedCounter failingAddress_;
    SharedCounter untilFailure_;
    SharedCounter failuresThen_;
    SharedCounter untilPowerCut_;
    SharedCounter writes_;
    SharedCounter outside_;
};

} // namespace sim
