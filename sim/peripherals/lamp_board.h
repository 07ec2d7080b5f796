// The lamp board that calibrates a camera's illuminator, on serial port 0, and the program that locks its result files.
#pragma once

#include "sim/board.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

/// What the lamp board sends back for a request frame that it took, by the frame's unescaped payload; nothing for a
/// silent board. It answers inside the library's write.
using LampBoardScript = std::function<Bytes(ByteView payload)>;

/// Puts the lamp board on port 0 of the ready-made boards' serial map (/dev/ttyS0). It reads the frames with a framing
/// of its own, and records their payloads. When a fuzzer's input gives LampBoardFrames (sim/fuzzed.h), it sends the
/// input's next frame for each frame that it takes, in place of the script's answer; after the noise that it sends for
/// a handshake comes "SYCOK".
void fitLampBoard(const Board& board, LampBoardScript script);
/// The payloads of the frames that the board took, in order.
std::vector<Bytes> lampBoardRequests(const Board& board);

/// A frame as the board sends it: 0xFC, "COMFIX", the kind, the length, the escaped payload and its CRC-8 (or this
/// CRC).
Bytes lampBoardFrame(char kind, ByteView payload, std::optional<uint8_t> crc = {});
/// The board's CRC-8: polynomial 0x07 from 0, bit by bit.
uint8_t lampBoardCrc(ByteView bytes);

/// Puts a /bin/chattr of the board's own in place: it records each run's arguments, one line each; or, not runnable,
/// a file without execute rights.
void fitChattr(const Board& board, bool runnable = true);
std::vector<std::string> chattrRuns(const Board& board);

} // namespace sim
