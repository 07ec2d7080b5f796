// What the pan-tilt and PTZ-control tests share: the dome, its controller's commands, and the objects.
#pragma once

#include "sim/clock.h"
#include "sim/process.h"
#include "sim/serial/ptz_controller.h"
#include "sim/video/binder_peer.h"
#include "tests/test.h"

#include <kel/pan_tilt.h>

inline KEL_PanTiltObj* panTiltOf(uint32_t channel)
{
    const PanTiltDesc desc{.channel = channel, .reserved = {}};
    KEL_PanTiltObj* object = nullptr;
    return createPanTilt(&desc, &object) == 0 ? object : nullptr;
}

/// The command record that the controller takes: header and parameters, with the answer area clear.
inline Record commandOf(uint32_t command, bool answerWanted, uint32_t timeoutMs, ByteView params = {})
{
    Record record{648};
    record.u32(0, command).u32(4, answerWanted ? 1 : 0).u32(8, timeoutMs).put(16, params);
    return record;
}

/// The controller's commands once it has taken `count`: a command sent without waiting arrives a little later.
inline std::vector<Bytes> commandsTaken(const Board& board, size_t count)
{
    const PtzController& controller = board.part<PtzController>();
    waitUntil([&] { return controller.commands().size() >= count; });
    return controller.commands();
}

/// Bytes first, first + 1, ...
inline Bytes counting(size_t size, uint8_t first = 1)
{
    Bytes bytes(size);
    for (size_t at = 0; at < size; ++at)
        bytes[at] = static_cast<uint8_t>(first + at);
    return bytes;
}
