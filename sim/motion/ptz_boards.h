// The motor PTZ's boards: the pan-tilt head behind "/dev/motorPtz", whose steps move over the board's time; the
// geometry file that another component writes at each start; and the ready-made "motor-dome", whose lens the motor
// process of sim/motion/motor_lens.h drives.
#pragma once

#include "sim/board.h"
#include "sim/motion/lens_boards.h"
#include "sim/motion/motor_lens.h"

#include <array>
#include <cerrno>
#include <optional>

namespace sim {

/// The head's requests, each with a 128-byte record of words.
inline constexpr uint32_t kPtzGetConfig = 0x80045000;
inline constexpr uint32_t kPtzGetStatus = 0x80045001;
inline constexpr uint32_t kPtzMoveContinuous = 0x40045002;
inline constexpr uint32_t kPtzMoveAbsolute = 0x40045003;
inline constexpr uint32_t kPtzSelfTest = 0xC0045004;
inline constexpr uint32_t kPtzSetPosition = 0x40045005;
inline constexpr uint32_t kPtzSetLimit = 0x40045006;
inline constexpr uint32_t kPtzSetMask = 0x40045007;
inline constexpr uint32_t kPtzEndStopCheck = 0x40045008;
inline constexpr size_t kPtzRecordSize = 128;

/// The words of the head's configuration record.
struct PtzHeadConfig {
    uint32_t panMinSteps = 0;      ///< 0: pan steps at the minimum angle.
    uint32_t panMaxSteps = 36000;  ///< 1: at the maximum angle, a whole turn from the minimum.
    uint32_t tiltMinSteps = 2000;  ///< 2
    uint32_t tiltMaxSteps = 11000; ///< 3: 90 degrees above the minimum.
    uint32_t panSpeedMin = 100;    ///< 4
    uint32_t panSpeedMax = 610;    ///< 5
    uint32_t tiltSpeedMin = 50;    ///< 6
    uint32_t tiltSpeedMax = 305;   ///< 7
    uint32_t startUpMode = 0;      ///< 8
    uint32_t homePan = 0;          ///< 9
    uint32_t homeTilt = 2000;      ///< 10
    uint32_t endStopChecks[2]{};   ///< 11 and 12.

    /// The 128 bytes.
    Bytes bytes() const;
};

/// Where the head's steps stand.
struct PtzSteps {
    uint32_t pan;
    uint32_t tilt;

    bool operator==(const PtzSteps&) const = default;
};

/// The pan-tilt head behind "/dev/motorPtz": `board.part<MotorPtzHead>()`. Each axis moves toward its target at its
/// speed × 10 steps a second of the board's time, and the status says motion code 1 while one does. A continuous move
/// goes until a record with both directions 0: pan 1 raises the pan steps and wraps at a whole turn, tilt 1 (up) raises
/// the tilt steps and stops at the configuration's limits. The self test lasts its set time, or until endSelfTest(),
/// and leaves the head at its home position. The head's place lasts over a reboot, as a motor's does. Every request is
/// recorded whole (`node().calls(kPtzMoveAbsolute)`).
class MotorPtzHead {
public:
    explicit MotorPtzHead(const Board& board);

    Node& node() const { return node_; }

    /// The configuration record it hands out.
    void configure(const PtzHeadConfig& config) const;
    /// Puts the head there, at rest.
    void place(PtzSteps steps) const;
    /// Where it stands now on the board's clock.
    PtzSteps position() const;
    /// True while an axis moves or the self test runs.
    bool moving() const;

    /// How long each self test lasts, in milliseconds of the board's time; kEndless for one that ends only by
    /// endSelfTest().
    static constexpr uint32_t kEndless = UINT32_MAX;
    void setSelfTestLength(uint32_t milliseconds) const;
    void endSelfTest() const;
    /// Starts the self test, as a head does on its own at power-on.
    void startSelfTest() const;
    uint32_t selfTests() const;

    /// The status reports this motion code, whatever the head does (0x100 for its third state); none to report its own.
    void reportMotion(std::optional<uint32_t> code) const;
    /// The request fails with this errno until allow().
    void refuse(uint32_t request, int error = EIO) const;
    void allow(uint32_t request) const;

    /// The mask word of the last mask request.
    uint32_t mask() const;

private:
    struct State;

    Node& node_;
    State* state_;
};

/// The geometry configuration "/var/tmp/ptz_cfg.bin", which another component writes at each start of the board, and
/// the calibration table "/var/tmp/ptz_cal.bin" beside it when one is set: `board.part<PtzGeometryFiles>()`.
class PtzGeometryFiles {
public:
    explicit PtzGeometryFiles(const Board& board);

    /// The 128 bytes of the configuration, from the next start on; absent, no file.
    void setConfig(std::optional<Bytes> bytes) const;
    void setCalibration(std::optional<Bytes> bytes) const;

    /// A configuration: focal length 4.0, pixels 0.0029 square on a 1920 × 1080 image, pan 0 at step 0 and 360 degrees
    /// at step 36000, tilt 0 at step 2000 and 90 degrees at step 11000, and this count of user presets (byte 48).
    static Bytes config(uint32_t userPresets = 25);

    static constexpr char kConfigFile[] = "/var/tmp/ptz_cfg.bin";
    static constexpr char kCalibrationFile[] = "/var/tmp/ptz_cal.bin";
    static constexpr size_t kMostCalibration = 4 + 64 * 24;

private:
    struct State;

    State* state_;
};

/// Byte 22 of the product information, which selects the head's way of reversing its moves.
void setProductCode(const Board& board, uint16_t code);

/// The serial port of the motor dome's PTZ board, on the SPI bus.
inline constexpr uint32_t kMotorDomePtzPort = 1;

/// The ready-made "motor-dome": channel 0's video input with its ISP, video daemon and motor process (a zoom lens),
/// the head behind "/dev/motorPtz", the PTZ port (1) on the SPI bus and the geometry file with 25 user presets.
Board motorDome();

} // namespace sim
