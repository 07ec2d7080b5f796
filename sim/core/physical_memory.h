#pragma once

#include "sim/board.h"

namespace sim {

/// /dev/mem, a sparse file of the whole address space: `board.part<PhysicalMemory>().write(address, words({1}))`.
/// It lasts from one Board::run() to the next, as RAM does over a reboot.
class PhysicalMemory {
public:
    /// The reserved RAM that the misc node reports. The library's flags stand 4096 bytes into it.
    static constexpr uint32_t kReservedStart = 0x9ff00000;
    static constexpr uint32_t kReservedSize = 1 << 20;
    static constexpr uint32_t kReservedFlags = kReservedStart + 4096;

    explicit PhysicalMemory(const Board& board);

    Bytes read(uint32_t address, size_t size) const;
    void write(uint32_t address, ByteView bytes) const;
    /// When the fuzzer's input gives the memory's words (sim/fuzzed.h), these bytes read as it says, from here on.
    /// The library maps the memory, so a row calls it before the calls that read it.
    void answerFromInput(uint32_t address, size_t size) const;
    /// Clears it all. Not while a process has it mapped.
    void losePower() const;

private:
    Board board_;
};

} // namespace sim
