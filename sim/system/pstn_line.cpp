/*
 * Plays the line module's driver: a handler reads the command record, journals it with the data it
 * points at, and writes a result back into the same record. Tests choose results by code and read
 * the journal afterwards.
 */
#include "sim/system/pstn_line.h"

#include "sim/core/identity.h"

#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kCommandRequest = 0;
constexpr uint32_t kMiscLineCount = 0xc0044d3a;

/// The command record.
constexpr size_t kCommandSize = 24;
constexpr size_t kCodeWord = 0;
constexpr size_t kArgument2Word = 2;
constexpr size_t kResultAt = 12;

/// The commands that point at their data, and how much of it there is.
constexpr uint32_t kSendBell = 7;
constexpr size_t kBellRecordSize = 92;
constexpr uint32_t kUpDown = 9;
constexpr size_t kWordSize = 4;

uint32_t wordOf(const void* argument, size_t index)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const uint8_t*>(argument) + index * kWordSize, sizeof word);
    return word;
}

} // namespace

PstnLine::PstnLine()
{
    on(kCommandRequest, kCommandSize, [this](void* argument) {
        const uint32_t code = wordOf(argument, kCodeWord);
        // Copied before the result is written, so the journal shows bytes 12 to 15 as the caller
        // sent them.
        Bytes taken = bytesAt(argument, kCommandSize);
        const auto* data = reinterpret_cast<const void*>(static_cast<uintptr_t>(wordOf(argument, kArgument2Word)));
        if ((code == kSendBell || code == kUpDown) && data) {
            // A bell command is journaled as 24 + 92 = 116 bytes, command 9 as 28; with a null
            // pointer just the 24 remain.
            taken = join({taken, bytesAt(data, code == kSendBell ? kBellRecordSize : kWordSize)});
        }
        commands_.append(code, taken);
        // Guards the results against a setResult() from another thread.
        const std::lock_guard lock{mutex_};
        const auto set = results_.find(code);
        const int32_t result = set == results_.end() ? 0 : set->second;
        memcpy(static_cast<uint8_t*>(argument) + kResultAt, &result, sizeof result);
        return 0;
    });
}

void PstnLine::setResult(uint32_t code, int32_t result)
{
    const std::lock_guard lock{mutex_};
    results_[code] = result;
}

PstnLine& fitPstnLine(const Board& board, uint32_t lines)
{
    board.node(kMiscNode).answer(kMiscLineCount, words({lines}));
    return board.attach<PstnLine>(kPstnNode);
}

PstnLine& pstnLine(const Board& board)
{
    // The reference cast throws std::bad_cast if another kind of node stands there.
    return dynamic_cast<PstnLine&>(board.node(kPstnNode));
}

} // namespace sim
