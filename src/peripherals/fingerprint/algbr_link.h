// The link to the ALGBR fingerprint module behind the micro-controller: frames written and read through the driver's
// fingerprint node, and one byte FIFO per command code that the receive thread fills with the module's answers.
#pragma once

#include "base/bytes.h"
#include "base/log.h"

#include <kel/fifo.h>

#include <array>
#include <cstdint>
#include <optional>

namespace kel::algbr {

/// The longest frame that the module sends, and so the longest FIFO entry.
inline constexpr size_t kLongestFrame = 136;
/// The answer limit of every operation but find.
inline constexpr size_t kAnswerLimit = 32;

/// A frame's fields: byte 0 holds its number, bit 7 marks the last; byte 1 counts the bytes after it.
namespace frame {
inline constexpr size_t kNumber = 0;
inline constexpr size_t kCount = 1;
inline constexpr size_t kCode = 2;
inline constexpr size_t kData = 4;
/// In answers the data begin with the status, 0 for success.
inline constexpr size_t kStatus = 4;
inline constexpr size_t kAfterStatus = 6;
inline constexpr uint8_t kLast = 0x80;
inline constexpr uint8_t kNumberBits = 0x7f;
/// The count covers the code and the data.
inline constexpr size_t kCodeSize = 2;
} // namespace frame

/// A command of the table: its code and the FIFO of its answers (null when it could not be allocated).
struct Command {
    uint16_t code = 0;
    uint32_t fifoSize = 0;
    Fifo* fifo = nullptr;
};

/// One answer as it came, one FIFO entry.
struct Answer {
    std::array<uint8_t, kLongestFrame> bytes{};
    size_t size = 0;

    uint16_t u16At(size_t offset) const { return load<uint16_t>(bytes.data() + offset); }
    uint32_t u32At(size_t offset) const { return load<uint32_t>(bytes.data() + offset); }
    uint16_t status() const { return u16At(frame::kStatus); }
};

/// A request of one frame, as the module takes it.
class Request {
public:
    Request(uint16_t code, ConstBytes data);
    ConstBytes bytes() const { return {bytes_.data(), size_}; }

private:
    std::array<uint8_t, kLongestFrame> bytes_{};
    size_t size_ = 0;
};

/// The command of that code while the link runs; null otherwise.
Command* commandOf(uint16_t code);
/// Logs that the module has no such command, under the caller's name, and gives -1.
int notSupported(uint16_t code, Caller caller = {});

/// Empties the command's FIFO, so that a late answer to an earlier request is not taken for this one's.
void discardAnswers(Command& command);
/// Empties the FIFO and writes one frame. False, logged, when the driver took fewer bytes.
bool KEL_algbrMcuSend(Command& command, ConstBytes frame);
/// One answer, of at most `limit` bytes, off the command's FIFO; nothing when it is empty or the answer longer.
std::optional<Answer> KEL_algbrFifoGet(Command& command, size_t limit);
/// Polls the FIFO `polls` times, sleeping first, for an answer of `length` bytes; others are dropped.
std::optional<Answer> awaitAnswer(Command& command, size_t length, uint32_t polls, uint32_t sleepMs);

/// Whether the product takes short frames: the receive read asks for 64 bytes, find's answers are of up to 64 and
/// insertData's chunks of 24.
bool takesShortFrames();

} // namespace kel::algbr
