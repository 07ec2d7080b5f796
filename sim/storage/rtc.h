// The battery-backed clock, the SRAM files and the device record. Each is a Node, so a test can read its calls or
// make it refuse one.
#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr char kRtcNode[] = "/dev/kemRtc";
inline constexpr char kSramFileNode[] = "/dev/kemSramFile";
inline constexpr char kRecordNode[] = "/dev/kemRecord";

/// `board.part<Rtc>().sram[29] = 1`. Both spans are shared by all processes and last over a reboot.
class Rtc {
public:
    explicit Rtc(const Board& board);

    std::span<uint8_t> sram;
    std::span<uint8_t> time; ///< Seven words, which stand still.
};

/// An SRAM file's bytes are those of the board's plain file of the same name: use readFile() and writeFile().
void fitSramFiles(const Board& board);

/// Takes and records every request.
void fitDeviceRecord(const Board& board);

} // namespace sim
