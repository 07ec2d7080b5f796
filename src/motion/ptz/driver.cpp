#include "motion/ptz/driver.h"

namespace kel::ptz_driver {

bool MotorDriver::open()
{
    node_ = Descriptor::open(kPath, O_RDWR);
    return bool(node_);
}

namespace {

/// The driver writes back the 128 bytes of a record that reads, whatever size the request's number gives: a record of
/// its own, so that nothing beside the caller's copy can be reached.
template <class Record>
int readRecord(const FileRef& node, Request<Record> request, Record& into)
{
    Record record{};
    const int result = node.request(request, record);
    into = record;
    return result;
}

} // namespace

int MotorDriver::getConfig(PtzDrvConfig& config) const
{
    return readRecord(node_, PTZ_IOC_GET_CFG, config);
}

int MotorDriver::getStatus(PtzDrvStatus& status) const
{
    return readRecord(node_, PTZ_IOC_GET_STATUS, status);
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
