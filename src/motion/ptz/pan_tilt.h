// The pan-tilt object: one block per channel, the private part in front of the operation table that callers hold.
#pragma once

#include "base/log.h"
#include "motion/ptz/driver.h"

#include <kel/pan_tilt.h>
#include <kel/ptz_channel.h>

#include <cstddef>

namespace kel::pan_tilt {

/// The calibration that another process writes to /var/tmp/3A/pt_cfg.bin: 32 words, of which these are read.
struct PanTiltCfg {
    int32_t panMax; ///< Degrees.
    int32_t panMin;
    int32_t tiltMax;
    int32_t tiltMin;
    int32_t panSpeedRatio;
    int32_t tiltSpeedRatio;
    int32_t speedMultiplier;
    int32_t speedDivisor;
    int32_t panInverted; ///< Not 0: the pan direction is inverted.
    int32_t tiltInverted;
    int32_t reserved[22];
};
static_assert(sizeof(PanTiltCfg) == 128);

struct PanTiltPriv {
    uint32_t refCount;
    uint32_t channel;
    ViscaCommHandle* command;      ///< The micro-controller variant's.
    ptz_driver::MotorDriver motor; ///< The driver variant's node.
    PanTiltCfg cfg;
    int32_t panMaxSteps;
    int32_t panMinSteps;
    int32_t tiltMaxSteps;
    int32_t tiltMinSteps;
};

struct PanTiltBlock {
    PanTiltPriv priv;
    KEL_PanTiltObj table;
};
static_assert(sizeof(ptz_driver::MotorDriver) == 4 && offsetof(PanTiltPriv, cfg) == 16 && sizeof(PanTiltPriv) == 160 &&
              offsetof(PanTiltBlock, table) == sizeof(PanTiltPriv));

/// The block behind a caller's table; null for a null table.
inline PanTiltBlock* blockOf(KEL_PanTiltObj* thiz)
{
    return thiz ? reinterpret_cast<PanTiltBlock*>(reinterpret_cast<char*>(thiz) - offsetof(PanTiltBlock, table))
                : nullptr;
}

/// Each fills the slots of its variant, but `release`.
void fillMcuSlots(KEL_PanTiltObj& table);
void fillMotorSlots(KEL_PanTiltObj& table);

/// The micro-controller variant's absolute move.
int mcuMoveAbs(KEL_PanTiltObj* thiz, const PtMoveAbsParam* param);

/// Reads the calibration and opens the driver node, with the driver's step counts. False after logging under
/// @p caller's name, with the node closed.
[[nodiscard]] bool openMotor(PanTiltPriv& priv, Caller caller);

/// Logs "para is NULL" under @p caller's name, and gives -1.
[[gnu::cold]] int refuseNull(Caller caller = {});

} // namespace kel::pan_tilt
