// The dome operations that are each one command to the micro-controller, through the PTZ command channel: one entry
// of a table per operation, and one sender for them all.
#pragma once

#include "base/log.h"

#include <kel/ptz_channel.h>

#include <cstddef>
#include <cstdint>

namespace kel::dome {

/// A run of bytes in the 648-byte command record: the parameters start at byte 16, the answer at byte 272.
struct RecordBytes {
    uint16_t at = 0;
    uint16_t size = 0; ///< 0: none.
};

constexpr uint16_t kParamsAt = offsetof(PtzCmdRecord, params);
constexpr uint16_t kAnswerAt = offsetof(PtzCmdRecord, answer);

/// Parameter bytes from byte 16 on.
constexpr RecordBytes params(uint16_t size, uint16_t from = 0)
{
    return {static_cast<uint16_t>(kParamsAt + from), size};
}
/// Answer bytes from byte 272 on.
constexpr RecordBytes answer(uint16_t size, uint16_t from = 0)
{
    return {static_cast<uint16_t>(kAnswerAt + from), size};
}

/// Time-outs that the micro-controller's program is given: those that answer, and those that are only queued.
constexpr int32_t kAnswerTimeoutMs = 10000;
constexpr int32_t kQueuedTimeoutMs = 20000;

/// One operation that is one command.
struct McuCommand {
    uint8_t slot;      ///< Its place in its object's table.
    const char* name;  ///< What its log lines name.
    uint32_t command;  ///< The micro-controller program's code.
    bool answerWanted; ///< The sender waits for the answer, up to the time-out.
    int32_t timeoutMs;
    RecordBytes params; ///< Where the caller's parameter record goes, copied whole.
    RecordBytes answer; ///< What goes back to the caller's answer record.
    /// Some callers read the answer bytes whatever the send gave: they get what the record holds then.
    bool answerOnFailure = false;
};

/// The zero-filled record of a command, with the caller's parameter bytes in place.
PtzCmdRecord commandRecord(const McuCommand& command, const void* params);

/// The line that a failed send logs; the objects of the dome word it each in their own way.
enum class SendFailure {
    WithCommand, ///< "KEL_commViscaSend fail, cmd=%d ret=%d\n"
    CodeOnly,    ///< "KEL_commViscaSend fail, ret=%d\n"
    Silent,      ///< The caller logs it.
};

/// Sends `record` on `channel`, and gives the send's code.
int sendRecord(ViscaCommHandle* channel, PtzCmdRecord& record, SendFailure failure, Caller caller);

/// Sends one command with the caller's parameter record and copies the answer bytes to `answer`, after a successful
/// send only unless the entry says otherwise. Gives the send's code.
int sendCommand(ViscaCommHandle* channel, const McuCommand& command, const void* params, void* answer,
                SendFailure failure, Caller caller);

/// The caller of an entry's log lines: its own name.
constexpr Caller callerOf(const McuCommand& command, int line = __builtin_LINE())
{
    return Caller{command.name, line};
}

} // namespace kel::dome
