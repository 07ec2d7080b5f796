// What the tests of the frames and moves share: the literal records and lens commands they expect, and what reached
// the head, the motor process and the reply queue.
#pragma once

#include "tests/motion/ptz_test.h"

#include <bit>
#include <map>

/// A driver record: these words, then zeros to 128 bytes.
inline Bytes driverRecord(std::initializer_list<uint32_t> values)
{
    Bytes record = words(values);
    record.resize(kPtzRecordSize);
    return record;
}

inline uint32_t bitsOf(float value)
{
    return std::bit_cast<uint32_t>(value);
}

/// The 76 field bytes of a lens command: five words, then zeros.
inline Bytes lensFields(float focus, float zoom, uint32_t apply = 0, uint32_t dzoom = 0)
{
    Bytes fields = words({bitsOf(focus), bitsOf(zoom), 0, apply, dzoom});
    fields.resize(76);
    return fields;
}
/// A stop of the focusing carries whatever the channel's motor message held: only its type counts.
inline const Bytes kStopFocus;

/// The requests that move or set the head; the status and configuration reads are left out.
inline std::vector<Call> headCommands(const Board& board)
{
    std::vector<Call> commands;
    for (const Call& call : board.node(kMotorPtzNode).calls()) {
        if (call.request != kPtzGetStatus && call.request != kPtzGetConfig)
            commands.push_back(call);
    }
    return commands;
}

/// The lens commands from the `from`-th message on; the status queries are left out.
inline std::vector<std::pair<uint32_t, Bytes>> lensCommands(const MotorLens& lens, size_t from)
{
    std::vector<std::pair<uint32_t, Bytes>> commands;
    const std::vector<uint32_t> types = lens.types();
    std::map<uint32_t, size_t> seen;
    for (size_t index = 0; index < types.size(); ++index) {
        const uint32_t type = types[index];
        const size_t nth = seen[type]++;
        if (index >= from && type != MotorLens::kStatus)
            commands.emplace_back(type, type == MotorLens::kStopFocus ? Bytes{} : lens.sent(type).at(nth));
    }
    return commands;
}

inline std::vector<Bytes> allReplies(PtzHandle handle)
{
    std::vector<Bytes> replies;
    for (Bytes reply = readReply(handle); !reply.empty(); reply = readReply(handle))
        replies.push_back(reply);
    return replies;
}

inline int writeFrame(PtzHandle handle, Bytes frame)
{
    PtzData data{frame.data(), uint32_t(frame.size())};
    return KEL_ptzWrite(handle, &data);
}
