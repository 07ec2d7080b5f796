// The focus and zoom motor process at the other end of "motorIOBnd": the one model of it that every board and test
// takes, whose lens state follows the messages it is sent and what the test sets.
#pragma once

#include "sim/board.h"
#include "sim/motion/lens_boards.h"

#include <cstdint>
#include <vector>

namespace sim {

/// The lens status fields that the motor process answers, at their places in its 76 status bytes.
struct MotorLensState {
    float zoomPosition = 0.0F;    ///< Word 1: 0.0 to 1.0.
    uint32_t flags = 0;           ///< Word 2: bit 0 the lens flag, 0x18 a lens motor runs, 0x100 the zoom moves.
    uint32_t dzoomPosition = 100; ///< Word 4: the digital zoom in hundredths.
    uint16_t zoomMaxStep = 0;     ///< Byte 40.
    uint16_t afMaxStep = 0;       ///< Byte 42.
    float focalLength = 4.0F;     ///< Word 12, in millimetres.
};

/// The motor flags that the motor process raises while a move lasts.
inline constexpr uint32_t kLensMotorsRun = 0x18;
inline constexpr uint32_t kDigitalZoomMoves = 0x100;

/// The focus and zoom motor process of channel 0, on "motorIOBnd": `board.part<MotorLens>()`. It answers the status
/// query (type 258) with its lens state, and follows what it is sent: type 255 with word 1 at or above 0 moves the
/// lens to that zoom position, raising kLensMotorsRun for the lens's move time; with word 3 = 1 it takes word 4 as
/// the digital zoom, raising kDigitalZoomMoves for the same time; type 257 with a speed other than 0 and −1 in word 0
/// or 1 runs a motor (kLensMotorsRun) until a 257 without one or a 260 (stop focusing). It serves the channel through
/// `board.part<LensPeers>().motor`, whose `received()` holds each message whole.
class MotorLens {
public:
    explicit MotorLens(const Board& board);

    /// The state it answers from now on.
    void set(const MotorLensState& state) const;
    MotorLensState state() const;
    /// A zoom head: its zoom and focus motors have step ranges.
    void fitZoomLens(uint16_t zoomMaxStep = 3000, uint16_t afMaxStep = 2000) const;
    /// How long a lens or digital zoom move lasts; 0 ends it at once.
    void setMoveTime(uint32_t milliseconds) const;

    enum class Replies { Answer, Refuse, Silent };
    /// The status query is answered, refused with status -1, or left without an answer (the sender's wait ends).
    void reply(Replies replies) const;
    /// The status answer names this message type in place of the query's, as a process that answers another message
    /// would; 0 names the query's own.
    void answerAsType(uint32_t type) const;

    /// The 76 field bytes of each message of that type that reached it, in order.
    std::vector<Bytes> sent(uint32_t type) const;
    /// The types of all messages that reached it, in order.
    std::vector<uint32_t> types() const;

    static constexpr uint32_t kAdjustFocus = 255;
    static constexpr uint32_t kAdjustByMessage = 257;
    static constexpr uint32_t kStatus = 258;
    static constexpr uint32_t kStopFocus = 260;

private:
    struct State;

    const BinderPeer& peer_;
    State* state_;
};

} // namespace sim
