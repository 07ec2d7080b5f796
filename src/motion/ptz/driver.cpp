#include "motion/ptz/driver.h"

namespace kel::ptz_driver {

bool MotorDriver::open()
{
    node_ = Descriptor::open(kPath, O_RDWR);
    return bool(node_);
}

int MotorDriver::getConfig(PtzDrvConfig& config) const
{
    config = {};
    return node_.request(PTZ_IOC_GET_CFG, config);
}

int MotorDriver::getStatus(PtzDrvStatus& status) const
{
    status = {};
    return node_.request(PTZ_IOC_GET_STATUS, status);
}

int MotorDriver::moveCon(uint32_t panDirection, uint32_t tiltDirection, uint32_t panSpeed, uint32_t tiltSpeed) const
{
    PtzDrvMoveCon move{};
    move.panDirection = panDirection;
    move.tiltDirection = tiltDirection;
    move.panSpeed = panSpeed;
    move.tiltSpeed = tiltSpeed;
    return node_.request(PTZ_IOC_MOVE_CON, move);
}

int MotorDriver::stop() const
{
    return moveCon(0, 0, 0, 0);
}

int MotorDriver::moveAbs(uint32_t panStep, uint32_t tiltStep, uint32_t panSpeed, uint32_t tiltSpeed, uint32_t flagA,
                         uint32_t flagB) const
{
    PtzDrvMoveAbs move{};
    move.panStep = panStep;
    move.tiltStep = tiltStep;
    move.panSpeed = panSpeed;
    move.tiltSpeed = tiltSpeed;
    move.flagA = flagA;
    move.flagB = flagB;
    return node_.request(PTZ_IOC_MOVE_ABS, move);
}

int MotorDriver::autoTest(uint32_t& error) const
{
    PtzDrvWords words{};
    const int result = node_.request(PTZ_IOC_AUTOTEST, words);
    error = words.words[0];
    return result;
}

int MotorDriver::setPosition(uint32_t panStep, uint32_t tiltStep) const
{
    PtzDrvPosition position{};
    position.panStep = panStep;
    position.tiltStep = tiltStep;
    return node_.request(PTZ_IOC_SET_POS, position);
}

int MotorDriver::setMask(bool on) const
{
    PtzDrvMask mask{};
    mask.on = on ? 1 : 0;
    return node_.request(PTZ_IOC_SET_MASK, mask);
}

int MotorDriver::setLimit(PtzDrvWords& words) const
{
    return node_.request(PTZ_IOC_SET_LIMIT, words);
}

int MotorDriver::checkEndStops(PtzDrvWords& words) const
{
    return node_.request(PTZ_IOC_OC_CHECK, words);
}

} // namespace kel::ptz_driver
