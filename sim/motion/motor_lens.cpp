/*
 * Plays the motor process as two handlers on a BinderPeer: one follows commands, the other answers
 * requests, and both work on one State kept in the board's storage under a spin lock. No timer
 * runs: a command stores the end time of its move, and the next message, request or state() call
 * settles whatever has ended by then. The setters change the same State, so the next answer shows
 * them. sent() and types() read the peer's own record of messages and leave State alone.
 */
#include "sim/motion/motor_lens.h"

#include "sim/clock.h"
#include "sim/motion/spin_lock.h"
#include "sim/video/binder_peer.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr size_t kTypeAt = 4;
constexpr size_t kFieldsAt = 8;
// Eight header bytes and 76 status bytes; status offsets count from the end of the header, so the
// focal length at 48 lands at byte 56 of the message.
constexpr size_t kMotorMessageSize = 84;

// The status fields, by their offset in the 76 status bytes.
constexpr size_t kZoomPositionAt = 4;
constexpr size_t kFlagsAt = 8;
constexpr size_t kDZoomAt = 16;
constexpr size_t kZoomMaxStepAt = 40;
constexpr size_t kAfMaxStepAt = 42;
constexpr size_t kFocalLengthAt = 48;

// The fields of the lens commands, by word.
constexpr size_t kFocusSpeedWord = 0;
constexpr size_t kZoomWord = 1;
constexpr size_t kDigitalWord = 3;
constexpr size_t kDigitalTargetWord = 4;

float floatAt(ByteView bytes, size_t offset)
{
    float value = 0;
    if (offset + sizeof value <= bytes.size())
        memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

uint32_t wordAt(ByteView bytes, size_t offset)
{
    return offset + 4 <= bytes.size() ? u32At(bytes, offset) : 0;
}

/// A speed that makes a motor run: neither 0 nor "leave it" (−1.0).
bool runs(float speed)
{
    return speed != 0.0F && speed != -1.0F;
}

} // namespace

struct MotorLens::State {
    std::atomic<uint32_t> lock;
    MotorLensState lens;
    uint32_t moveTimeMs;
    Replies replies;
    uint32_t answerType; ///< 0: the query's own.
    /// The move under way: its end, and what it leaves.
    bool zoomMoves;
    uint64_t zoomEndsMs;
    float zoomTarget;
    bool digitalMoves;
    uint64_t digitalEndsMs;
    bool motorRuns;

    // Must run before the state is read or a command applied. With a move time of 500 ms, a zoom
    // to 0.5 sent at 1000 ends at 1500: a query at 1499 still gets the old position, one at 1500
    // gets 0.5.
    void update(uint64_t now)
    {
        if (zoomMoves && now >= zoomEndsMs) {
            zoomMoves = false;
            lens.zoomPosition = zoomTarget;
        }
        if (digitalMoves && now >= digitalEndsMs)
            digitalMoves = false;
    }
    uint32_t flags() const
    {
        // Flags from set() stay up whatever the motors do; with 1 set there and both moves under
        // way the answer is 0x119.
        uint32_t flags = lens.flags;
        if (zoomMoves || motorRuns)
            flags |= kLensMotorsRun;
        if (digitalMoves)
            flags |= kDigitalZoomMoves;
        return flags;
    }
    void hear(uint64_t now, ByteView message)
    {
        const uint32_t type = wordAt(message, kTypeAt);
        const auto field = [](size_t word) { return kFieldsAt + 4 * word; };
        if (type == kAdjustFocus) {
            const float zoom = floatAt(message, field(kZoomWord));
            // A negative zoom, such as −1.0, leaves the lens where it is, so a message can change
            // the digital zoom alone.
            if (zoom >= 0.0F) {
                zoomTarget = zoom;
                zoomMoves = moveTimeMs > 0;
                zoomEndsMs = now + moveTimeMs;
                if (!zoomMoves)
                    lens.zoomPosition = zoom;
            }
            if (wordAt(message, field(kDigitalWord)) == 1) {
                // Unlike the lens position, the digital zoom shows its target from the start of
                // the move; only the flag waits for the end.
                lens.dzoomPosition = wordAt(message, field(kDigitalTargetWord));
                digitalMoves = moveTimeMs > 0;
                digitalEndsMs = now + moveTimeMs;
            }
        } else if (type == kAdjustByMessage) {
            // Each such message replaces the run state, so one whose two speeds are both 0 or −1
            // stops the motors.
            motorRuns = runs(floatAt(message, field(kFocusSpeedWord))) || runs(floatAt(message, field(kZoomWord)));
        } else if (type == kStopFocus) {
            // A timed zoom move goes on: its flag falls at its own end.
            motorRuns = false;
        }
    }
    Bytes status() const
    {
        Record record{kMotorMessageSize - kFieldsAt};
        record.put(kZoomPositionAt, bytesAt(&lens.zoomPosition, 4))
            .u32(kFlagsAt, flags())
            .u32(kDZoomAt, lens.dzoomPosition)
            .u16(kZoomMaxStepAt, lens.zoomMaxStep)
            .u16(kAfMaxStepAt, lens.afMaxStep)
            .put(kFocalLengthAt, bytesAt(&lens.focalLength, 4));
        return record;
    }
};

MotorLens::MotorLens(const Board& board)
    : peer_{board.part<LensPeers>().motor}, state_{reinterpret_cast<State*>(
                                                board
                                                    .storage("motorLens", sizeof(State),
                                                             [](std::span<uint8_t> memory) {
                                                                 // The zeroed members mean that moves end at once,
                                                                 // queries are answered and the answer keeps the
                                                                 // query's type.
                                                                 new (memory.data()) State{};
                                                                 reinterpret_cast<State*>(memory.data())->lens =
                                                                     MotorLensState{};
                                                             })
                                                    .data())}
{
    // The handlers hold the storage pointer, not this, so they do not depend on the life of the
    // MotorLens object.
    State* state = state_;
    peer_.hear([state](ByteView message) {
        const SpinLock lock{state->lock};
        const uint64_t now = nowMs();
        state->update(now);
        state->hear(now, message);
    });
    peer_.answer([state](ByteView request) -> std::vector<BinderPeer::Answer> {
        const SpinLock lock{state->lock};
        state->update(nowMs());
        // Other requests are echoed even while reply() has the status query refused or left
        // silent.
        if (wordAt(request, kTypeAt) != kStatus)
            return {BinderPeer::echo(request)};
        switch (state->replies) {
        case Replies::Refuse:
            return {{.status = -1}};
        case Replies::Silent:
            return {};
        case Replies::Answer:
            break;
        }
        BinderPeer::Answer answer = BinderPeer::echo(request);
        answer.bytes.resize(kMotorMessageSize);
        if (state->answerType)
            memcpy(answer.bytes.data() + kTypeAt, &state->answerType, sizeof state->answerType);
        const Bytes status = state->status();
        std::ranges::copy(status, answer.bytes.begin() + kFieldsAt);
        return {answer};
    });
}

void MotorLens::set(const MotorLensState& lens) const
{
    const SpinLock lock{state_->lock};
    state_->lens = lens;
}

MotorLensState MotorLens::state() const
{
    const SpinLock lock{state_->lock};
    state_->update(nowMs());
    MotorLensState lens = state_->lens;
    // The returned flags include those of moves under way; handing them back to set() would make
    // them permanent.
    lens.flags = state_->flags();
    return lens;
}

void MotorLens::fitZoomLens(uint16_t zoomMaxStep, uint16_t afMaxStep) const
{
    const SpinLock lock{state_->lock};
    state_->lens.zoomMaxStep = zoomMaxStep;
    state_->lens.afMaxStep = afMaxStep;
}

void MotorLens::setMoveTime(uint32_t milliseconds) const
{
    const SpinLock lock{state_->lock};
    state_->moveTimeMs = milliseconds;
}

void MotorLens::reply(Replies replies) const
{
    const SpinLock lock{state_->lock};
    state_->replies = replies;
}

void MotorLens::answerAsType(uint32_t type) const
{
    const SpinLock lock{state_->lock};
    state_->answerType = type;
}

std::vector<Bytes> MotorLens::sent(uint32_t type) const
{
    std::vector<Bytes> fields;
    for (const Bytes& message : peer_.received()) {
        // The size check keeps the start from passing the end: messages too short for a type read
        // as 0 and would match a request for type 0.
        if (wordAt(message, kTypeAt) == type && message.size() >= kFieldsAt)
            fields.emplace_back(message.begin() + kFieldsAt, message.end());
    }
    return fields;
}

std::vector<uint32_t> MotorLens::types() const
{
    std::vector<uint32_t> list;
    for (const Bytes& message : peer_.received())
        list.push_back(wordAt(message, kTypeAt));
    return list;
}

} // namespace sim
