// The pan-tilt motor driver /dev/motorPtz: its requests and their 128-byte records. The motor PTZ and the pan-tilt
// object's motor variant both drive the head through it.
#pragma once

#include "base/descriptor.h"

#include <cstdint>

namespace kel::ptz_driver {

/// Every request passes 32 words, whatever its number says of the size; the words a request does not set are 0.
constexpr size_t kRecordWords = 32;

/// The head's configuration.
struct PtzDrvConfig {
    uint32_t panMinSteps; ///< At the minimum angle.
    uint32_t panMaxSteps;
    uint32_t tiltMinSteps;
    uint32_t tiltMaxSteps;
    uint32_t panSpeedMin;
    uint32_t panSpeedMax;
    uint32_t tiltSpeedMin;
    uint32_t tiltSpeedMax;
    uint32_t startUpMode; ///< 0 return to the virtual point; 1 run the self test first.
    uint32_t homePan;     ///< Steps of the home position.
    uint32_t homeTilt;
    uint32_t endStopCheck[2]; ///< For the pan-tilt object.
    uint32_t reserved[19];
};

/// The driver's motion codes.
enum MotionCode : uint32_t {
    kStopped = 0,
    kMoving = 1, ///< Also while the self test runs.
    kThirdState = 0x100,
};

struct PtzDrvStatus {
    uint32_t panStep;
    uint32_t tiltStep;
    uint32_t reserved0[2];
    uint32_t motion; ///< A MotionCode, or any other value, which counts as moving.
    uint32_t reserved1[27];
};

/// A continuous move. Directions: pan 0 none, 1 right, 2 left; tilt 0 none, 1 up, 2 down.
struct PtzDrvMoveCon {
    uint32_t panDirection;
    uint32_t tiltDirection;
    uint32_t panSpeed;
    uint32_t tiltSpeed;
    uint32_t reserved[28];
};

struct PtzDrvMoveAbs {
    uint32_t panStep;
    uint32_t tiltStep;
    uint32_t panSpeed;
    uint32_t tiltSpeed;
    uint32_t flagA;
    uint32_t flagB;
    uint32_t reserved[26];
};

/// The self test, and the requests of the pan-tilt object whose words the motor PTZ does not set.
struct PtzDrvWords {
    uint32_t words[kRecordWords]; ///< The self test gives an error number in word 0.
};

/// The current position, declared without moving.
struct PtzDrvPosition {
    uint32_t panStep;
    uint32_t tiltStep;
    uint32_t reserved[30];
};

struct PtzDrvMask {
    uint32_t on; ///< 1 sets the command mask, 0 clears it.
    uint32_t reserved[31];
};

static_assert(sizeof(PtzDrvConfig) == 128 && sizeof(PtzDrvStatus) == 128 && sizeof(PtzDrvMoveCon) == 128 &&
              sizeof(PtzDrvMoveAbs) == 128 && sizeof(PtzDrvWords) == 128 && sizeof(PtzDrvPosition) == 128 &&
              sizeof(PtzDrvMask) == 128);

constexpr Request<PtzDrvConfig> PTZ_IOC_GET_CFG{0x80045000};
constexpr Request<PtzDrvStatus> PTZ_IOC_GET_STATUS{0x80045001};
constexpr Request<PtzDrvMoveCon> PTZ_IOC_MOVE_CON{0x40045002};
constexpr Request<PtzDrvMoveAbs> PTZ_IOC_MOVE_ABS{0x40045003};
constexpr Request<PtzDrvWords> PTZ_IOC_AUTOTEST{0xC0045004};
constexpr Request<PtzDrvPosition> PTZ_IOC_SET_POS{0x40045005};
constexpr Request<PtzDrvWords> PTZ_IOC_SET_LIMIT{0x40045006};
constexpr Request<PtzDrvMask> PTZ_IOC_SET_MASK{0x40045007};
constexpr Request<PtzDrvWords> PTZ_IOC_OC_CHECK{0x40045008};

/// The node, open for as long as its owner lives. Each call is one request; -1 while closed, else ioctl()'s result.
class MotorDriver {
public:
    static constexpr const char* kPath = "/dev/motorPtz";

    [[nodiscard]] bool open();
    explicit operator bool() const { return bool(node_); }
    int fd() const { return node_.fd(); }

    int getConfig(PtzDrvConfig& config) const;
    int getStatus(PtzDrvStatus& status) const;
    int moveCon(uint32_t panDirection, uint32_t tiltDirection, uint32_t panSpeed, uint32_t tiltSpeed) const;
    /// Stops both axes: a zeroed record.
    int stop() const;
    int moveAbs(uint32_t panStep, uint32_t tiltStep, uint32_t panSpeed, uint32_t tiltSpeed, uint32_t flagA,
                uint32_t flagB) const;
    /// Runs the self test, which the driver reports as motion code 1 while it lasts. @p error receives word 0.
    int autoTest(uint32_t& error) const;
    int setPosition(uint32_t panStep, uint32_t tiltStep) const;
    int setMask(bool on) const;
    /// For the pan-tilt object, whose record words these are.
    int setLimit(PtzDrvWords& words) const;
    int checkEndStops(PtzDrvWords& words) const;

private:
    Descriptor node_;
};

} // namespace kel::ptz_driver
