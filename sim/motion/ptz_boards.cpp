/*
 * Models the pan-tilt head behind its driver node and the files that hold its geometry, and builds
 * the motor dome from them. Each request to the node passes through State::serve, which takes the
 * lock, checks for a refusal, settles a self test whose time is up and then calls the request's
 * handler. Positions are computed from the clock when asked for, so no thread moves the axes. The
 * methods that tests call work on the same State under the same lock. The geometry files are kept
 * in board storage and written by a peer when the board starts.
 */
#include "sim/motion/ptz_boards.h"

#include "sim/clock.h"
#include "sim/core/identity.h"
#include "sim/core/video_config.h"
#include "sim/motion/spin_lock.h"
#include "sim/ready_made.h"
#include "sim/serial/serial_ports.h"

#include <kel/product.h>
#include <kel/serial_map.h>
#include <kel/video_transport.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <sched.h>

namespace sim {
namespace {

// The head's records, by word.
constexpr size_t kWords = kPtzRecordSize / 4;
constexpr size_t kStatusPan = 0;
constexpr size_t kStatusTilt = 1;
constexpr size_t kStatusMotion = 4;
constexpr size_t kPanDirection = 0;
constexpr size_t kTiltDirection = 1;
constexpr size_t kPanSpeed = 2;
constexpr size_t kTiltSpeed = 3;
constexpr size_t kTargetPan = 0;
constexpr size_t kTargetTilt = 1;
constexpr size_t kAbsolutePanSpeed = 2;
constexpr size_t kAbsoluteTiltSpeed = 3;

constexpr uint32_t kMotionStopped = 0;
constexpr uint32_t kMotionMoving = 1;
/// A speed unit moves an axis this many steps a second.
constexpr int64_t kStepsPerSpeedUnit = 10;
// A target that a continuous pan does not reach in practice: at speed 100, which is 1000 steps a
// second, it is over 30 years away.
constexpr int64_t kFarAway = int64_t{1} << 40;

using Words = std::array<uint32_t, kWords>;

Words wordsOf(const void* argument)
{
    Words words{};
    memcpy(words.data(), argument, sizeof words);
    return words;
}

void putWords(void* argument, const Words& words)
{
    memcpy(argument, words.data(), sizeof words);
}

} // namespace

// The order is the layout that State::config is read by: words 0 and 1 are the pan range, 2 and 3
// the tilt range, 9 and 10 the home position. Moving a value here moves it for those readers.
Bytes PtzHeadConfig::bytes() const
{
    Record record{kPtzRecordSize};
    const uint32_t values[] = {panMinSteps, panMaxSteps,      tiltMinSteps,    tiltMaxSteps, panSpeedMin,
                               panSpeedMax, tiltSpeedMin,     tiltSpeedMax,    startUpMode,  homePan,
                               homeTilt,    endStopChecks[0], endStopChecks[1]};
    for (size_t index = 0; index < std::size(values); ++index)
        record.u32(4 * index, values[index]);
    return record;
}

/// One axis: it goes from `from` toward `to`, starting at `startMs`, at `rate` steps a second.
struct Axis {
    int64_t from = 0;
    int64_t to = 0;
    uint64_t startMs = 0;
    int64_t rate = 0;

    // Going from 1000 to 4000 at 500 steps a second, the axis is at 2250 after 2500 ms and stays
    // at 4000 from 6000 ms on. A rate of 0 means that it is already at its target.
    int64_t at(uint64_t nowMs) const
    {
        if (rate <= 0 || to == from)
            return to;
        const int64_t travelled = rate * int64_t(nowMs - startMs) / 1000;
        const int64_t distance = to > from ? to - from : from - to;
        if (travelled >= distance)
            return to;
        return to > from ? from + travelled : from - travelled;
    }
    bool moving(uint64_t nowMs) const { return at(nowMs) != to; }
    void go(uint64_t nowMs, int64_t target, int64_t stepsPerSecond)
    {
        // Read first: at() needs the old target, start and rate, which the next lines replace.
        from = at(nowMs);
        to = target;
        startMs = nowMs;
        rate = stepsPerSecond;
    }
    void stand(int64_t steps)
    {
        from = to = steps;
        rate = 0;
    }
};

struct MotorPtzHead::State {
    std::atomic<uint32_t> lock;
    Words config;
    Axis pan;
    Axis tilt;
    uint32_t selfTestLengthMs;
    bool selfTestRuns;
    uint64_t selfTestEndsMs;
    uint32_t selfTests;
    bool overridden;
    uint32_t motionCode;
    // Errors by the low byte of the request number, 0 to 8; an entry of 0 serves the request.
    int refused[9];
    uint32_t mask;

    // An empty or reversed range gives 0 instead of a wrapped unsigned difference, and panAt()
    // then skips the modulo.
    uint32_t panSpan() const { return config[1] > config[0] ? config[1] - config[0] : 0; }
    /// The pan steps wrap at a whole turn.
    uint32_t panAt(uint64_t now) const
    {
        const int64_t steps = pan.at(now);
        const int64_t span = panSpan();
        if (span == 0)
            return uint32_t(steps);
        // The remainder takes the sign of its left side, hence the added span: in a range of 0 to
        // 36000, −500 becomes 35500, 36500 becomes 500 and 36000 becomes 0.
        const int64_t offset = ((steps - config[0]) % span + span) % span;
        return uint32_t(config[0] + offset);
    }
    uint32_t tiltAt(uint64_t now) const { return uint32_t(tilt.at(now)); }

    /// Ends a self test whose time is up.
    void update(uint64_t now)
    {
        // An endless test ends only through endSelfTest().
        if (selfTestRuns && selfTestLengthMs != kEndless && now >= selfTestEndsMs)
            finishSelfTest();
    }
    void finishSelfTest()
    {
        selfTestRuns = false;
        // Home comes from the configuration of this moment, and a move sent during the test is
        // dropped.
        pan.stand(config[9]);
        tilt.stand(config[10]);
    }
    // Starting again during a test sets a new end and counts as another test. The axes are left
    // alone until it ends.
    void startSelfTest(uint64_t now)
    {
        selfTestRuns = true;
        selfTestEndsMs = now + selfTestLengthMs;
        ++selfTests;
    }
    uint32_t motion(uint64_t now) const
    {
        // A reported code wins over the computed one in the status answer; moving() ignores it.
        if (overridden)
            return motionCode;
        return selfTestRuns || pan.moving(now) || tilt.moving(now) ? kMotionMoving : kMotionStopped;
    }
    int refusal(uint32_t request) const
    {
        const uint32_t index = request & 0xFF;
        return index < std::size(refused) ? refused[index] : 0;
    }

    using Body = int (State::*)(uint64_t now, void* argument);
    /// A request: refused when the test says so, else served under the lock on the board's clock.
    int serve(uint32_t request, void* argument, Body body)
    {
        const SpinLock held{lock};
        // A refused request changes nothing, not even a self test that is due to end.
        if (const int error = refusal(request))
            return -error;
        // Read under the lock: a time taken before waiting could lie before the startMs that
        // another thread has just set, and the axis would be placed behind its start.
        const uint64_t now = nowMs();
        update(now);
        // Body's signature picks the overloads that take a void pointer; they unpack the record
        // for the ones that do the move.
        return (this->*body)(now, argument);
    }
    int giveConfig(uint64_t, void* argument)
    {
        putWords(argument, config);
        return 0;
    }
    int giveStatus(uint64_t now, void* argument)
    {
        Words words{};
        words[kStatusPan] = panAt(now);
        words[kStatusTilt] = tiltAt(now);
        words[kStatusMotion] = motion(now);
        putWords(argument, words);
        return 0;
    }
    int moveContinuously(uint64_t now, void* argument)
    {
        moveContinuously(now, wordsOf(argument));
        return 0;
    }
    int moveAbsolutely(uint64_t now, void* argument)
    {
        moveAbsolutely(now, wordsOf(argument));
        return 0;
    }
    int runSelfTest(uint64_t now, void* argument)
    {
        startSelfTest(now);
        putWords(argument, Words{});
        return 0;
    }
    int setPosition(uint64_t, void* argument)
    {
        const Words record = wordsOf(argument);
        pan.stand(record[0]);
        tilt.stand(record[1]);
        return 0;
    }
    int setMask(uint64_t, void* argument)
    {
        mask = wordsOf(argument)[0];
        return 0;
    }
    int take(uint64_t, void*) { return 0; }

    void moveContinuously(uint64_t now, const Words& record)
    {
        // Widened before multiplying, so a large speed word does not overflow 32 bits. Speed 50
        // gives 500 steps a second.
        const int64_t panRate = int64_t(record[kPanSpeed]) * kStepsPerSpeedUnit;
        const int64_t tiltRate = int64_t(record[kTiltSpeed]) * kStepsPerSpeedUnit;
        const int64_t panHere = pan.at(now);
        switch (record[kPanDirection]) {
        case 1:
            pan.go(now, panHere + kFarAway, panRate);
            break;
        case 2:
            pan.go(now, panHere - kFarAway, panRate);
            break;
        default:
            // A stop folds the count back into the pan range: with 0 to 36000, 36500 becomes 500
            // and later moves start from there.
            pan.stand(panAt(now));
        }
        const int64_t tiltHere = tilt.at(now);
        switch (record[kTiltDirection]) {
        case 1:
            // An axis already past its limit gets its own position as target and stands still: at
            // 9500 with a limit of 9000 it stays at 9500 rather than running back.
            tilt.go(now, std::max<int64_t>(tiltHere, config[3]), tiltRate);
            break;
        case 2:
            tilt.go(now, std::min<int64_t>(tiltHere, config[2]), tiltRate);
            break;
        default:
            tilt.stand(tiltHere);
        }
    }
    void moveAbsolutely(uint64_t now, const Words& record)
    {
        // Turns made before must not count: with a range of 0 to 36000, 73000 becomes 1000, and a
        // target of 2000 is 1000 steps away. The way is not shortened over the turn: 35000 to 1000
        // is 34000 steps back.
        pan.stand(panAt(now));
        // At least 1, since at() takes a rate of 0 as arrived and the axis would jump to its
        // target.
        const int64_t panRate = std::max<int64_t>(record[kAbsolutePanSpeed], 1) * kStepsPerSpeedUnit;
        const int64_t tiltRate = std::max<int64_t>(record[kAbsoluteTiltSpeed], 1) * kStepsPerSpeedUnit;
        pan.go(now, record[kTargetPan], panRate);
        tilt.go(now, record[kTargetTilt], tiltRate);
    }
};

MotorPtzHead::MotorPtzHead(const Board& board)
    : node_{board.node(kMotorPtzNode)}, state_{reinterpret_cast<State*>(
                                            board
                                                .storage("motorPtzHead", sizeof(State),
                                                         [](std::span<uint8_t> memory) {
                                                             auto* state = reinterpret_cast<State*>(memory.data());
                                                             const Bytes config = PtzHeadConfig{}.bytes();
                                                             memcpy(state->config.data(), config.data(), config.size());
                                                             state->pan.stand(state->config[9]);
                                                             state->tilt.stand(state->config[10]);
                                                         })
                                                .data())}
{
    // Each handler holds one pointer, which a std::function keeps without an allocation: the library's everyday calls
    // are measured for allocations, the board's among them.
    State* state = state_;
    node_.on(kPtzGetConfig, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzGetConfig, argument, &State::giveConfig); });
    node_.on(kPtzGetStatus, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzGetStatus, argument, &State::giveStatus); });
    node_.on(kPtzMoveContinuous, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzMoveContinuous, argument, &State::moveContinuously); });
    node_.on(kPtzMoveAbsolute, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzMoveAbsolute, argument, &State::moveAbsolutely); });
    node_.on(kPtzSelfTest, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzSelfTest, argument, &State::runSelfTest); });
    node_.on(kPtzSetPosition, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzSetPosition, argument, &State::setPosition); });
    node_.on(kPtzSetMask, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzSetMask, argument, &State::setMask); });
    node_.on(kPtzSetLimit, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzSetLimit, argument, &State::take); });
    node_.on(kPtzEndStopCheck, kPtzRecordSize,
             [state](void* argument) { return state->serve(kPtzEndStopCheck, argument, &State::take); });
}

void MotorPtzHead::configure(const PtzHeadConfig& config) const
{
    const Bytes bytes = config.bytes();
    const SpinLock lock{state_->lock};
    // The axes stay where they are; a new home counts when the next self test ends.
    memcpy(state_->config.data(), bytes.data(), bytes.size());
}

void MotorPtzHead::place(PtzSteps steps) const
{
    const SpinLock lock{state_->lock};
    // Ends a move under way, but a running self test still finishes at home.
    state_->pan.stand(steps.pan);
    state_->tilt.stand(steps.tilt);
}

PtzSteps MotorPtzHead::position() const
{
    const SpinLock lock{state_->lock};
    const uint64_t now = nowMs();
    // Settles a finished self test first, so the answer is home and not the place before the test.
    state_->update(now);
    return {state_->panAt(now), state_->tiltAt(now)};
}

bool MotorPtzHead::moving() const
{
    const SpinLock lock{state_->lock};
    const uint64_t now = nowMs();
    state_->update(now);
    return state_->selfTestRuns || state_->pan.moving(now) || state_->tilt.moving(now);
}

void MotorPtzHead::setSelfTestLength(uint32_t milliseconds) const
{
    const SpinLock lock{state_->lock};
    // Set this before the test starts: its end time is worked out at the start.
    state_->selfTestLengthMs = milliseconds;
}

void MotorPtzHead::endSelfTest() const
{
    const SpinLock lock{state_->lock};
    if (state_->selfTestRuns)
        state_->finishSelfTest();
}

void MotorPtzHead::startSelfTest() const
{
    const SpinLock lock{state_->lock};
    state_->startSelfTest(nowMs());
}

uint32_t MotorPtzHead::selfTests() const
{
    const SpinLock lock{state_->lock};
    return state_->selfTests;
}

void MotorPtzHead::reportMotion(std::optional<uint32_t> code) const
{
    const SpinLock lock{state_->lock};
    state_->overridden = code.has_value();
    state_->motionCode = code.value_or(0);
}

void MotorPtzHead::refuse(uint32_t request, int error) const
{
    const SpinLock lock{state_->lock};
    const uint32_t index = request & 0xFF;
    // A request whose low byte is 9 or more is ignored here and stays served.
    if (index < std::size(state_->refused))
        state_->refused[index] = error;
}

void MotorPtzHead::allow(uint32_t request) const
{
    refuse(request, 0);
}

uint32_t MotorPtzHead::mask() const
{
    const SpinLock lock{state_->lock};
    return state_->mask;
}

// The geometry files.

struct PtzGeometryFiles::State {
    uint32_t configSize; ///< 0: no file.
    uint8_t config[kPtzRecordSize];
    uint32_t calibrationSize;
    uint8_t calibration[kMostCalibration];
};

PtzGeometryFiles::PtzGeometryFiles(const Board& board)
    : state_{reinterpret_cast<State*>(board.storage("ptzGeometryFiles", sizeof(State)).data())}
{
    State* state = state_;
    // The component that writes them runs before the library starts, at every start of the board.
    board.addPeer("ptzGeometry", [board, state] {
        // The sizes are read at each start, so contents set after a start reach the files at the
        // next one.
        if (state->configSize)
            board.writeFile(kConfigFile, ByteView{state->config, state->configSize});
        if (state->calibrationSize)
            board.writeFile(kCalibrationFile, ByteView{state->calibration, state->calibrationSize});
    });
}

void PtzGeometryFiles::setConfig(std::optional<Bytes> bytes) const
{
    // Longer contents are cut to the buffer, and empty ones count as no file, like nullopt.
    const size_t size = bytes ? std::min(bytes->size(), sizeof state_->config) : 0;
    if (bytes)
        memcpy(state_->config, bytes->data(), size);
    state_->configSize = uint32_t(size);
}

void PtzGeometryFiles::setCalibration(std::optional<Bytes> bytes) const
{
    const size_t size = bytes ? std::min(bytes->size(), sizeof state_->calibration) : 0;
    if (bytes)
        memcpy(state_->calibration, bytes->data(), size);
    state_->calibrationSize = uint32_t(size);
}

Bytes PtzGeometryFiles::config(uint32_t userPresets)
{
    const double focalLength = 4.0;
    const double pixelSize = 0.0029;
    Record record{kPtzRecordSize};
    // Three doubles as their 8-byte patterns, then seven words from 24 on, ending at byte 52.
    record.u64(0, std::bit_cast<uint64_t>(focalLength))
        .u64(8, std::bit_cast<uint64_t>(pixelSize))
        .u64(16, std::bit_cast<uint64_t>(pixelSize))
        .u32(24, 1920)
        .u32(28, 1080)
        .u32(32, 0)
        .u32(36, 36000)
        .u32(40, 2000)
        .u32(44, 11000)
        .u32(48, userPresets);
    return record;
}

void setProductCode(const Board& board, uint16_t code)
{
    constexpr size_t kCodeAt = offsetof(HwidInfo, productInfo) + 22;
    board.part<Identity>().record.u16(kCodeAt, code);
}

Board motorDome()
{
    const Board board = chipOf("DEMO-MOTOR-DOME", PRODUCT_SPEED_DOME, kMasterSoc);
    setChannelMap(board, {{0, 0, kMasterSoc, 0, PRODUCT_SPEED_DOME}});
    constexpr size_t kBinderFlagAt = 32;
    board.part<VideoConfig>().input(0).words.u32(kBinderFlagAt,
                                                 VIDEO_BINDER_ISP | VIDEO_BINDER_VIDEO_DAEMON | VIDEO_BINDER_MOTOR);
    setSerialMap(board,
                 {{.port = 0}, {.port = kMotorDomePtzPort, .function = COM_FUNCTION_PTZ, .busType = COM_BUS_SPI_PTZ}});
    // Asked for its constructor, which registers the head's requests on the node.
    board.part<MotorPtzHead>();
    board.part<MotorLens>().fitZoomLens();
    // No calibration is set here, so the peer writes just the configuration file unless a test
    // adds one.
    board.part<PtzGeometryFiles>().setConfig(PtzGeometryFiles::config());
    // Where the head keeps its presets.
    board.makeFolder("/mnt/mtd/Config");
    return board;
}

} // namespace sim
