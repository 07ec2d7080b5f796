// The focus and zoom motor process of a zoom camera, at the other end of "motorIOBnd".
#pragma once

#include "sim/board.h"

#include <cstdint>

namespace sim {

/// What the motor process reports of its lens.
struct MotorProcessLens {
    float zoomRatio = 0.5F;    ///< Of the zoom's step range: the zoom position is their product.
    uint16_t stepRange = 1000; ///< The zoom's steps.
    float focalLength = 4.8F;  ///< In millimetres.
};

/// Runs the motor process on the board: it answers each status query with the lens's zoom and focal length, and any
/// other request that wants a reply with the request's own bytes.
void runMotorProcess(const Board& board, const MotorProcessLens& lens = {});

} // namespace sim
