// The pan-tilt objects: one per channel, made by the variant that drives the dome's head, and the log-only variant of
// a dome without a head of its own.
#include "motion/ptz/pan_tilt.h"

#include "base/counted.h"
#include "base/sync.h"
#include "motion/ptz/channel_registry.h"

#include <kel/peripheral_desc.h>

#include <memory>
#include <new>

namespace kel::pan_tilt {
namespace {

/// The PTZ flag of a dome whose head nothing in this process drives.
constexpr uint32_t kLogOnlyPtzFlag = 8;
// Creation, sharing and release must all count under this one policy, as they work on the same
// refCount.
constexpr CountPolicy kPolicy{};

// One block per channel. Its mutex also guards the blocks' reference counts, so a lookup and the
// count change that follows it are one step.
constinit dome::ChannelRegistry<PanTiltBlock> registry;

// The lock spans the count and the teardown, so createPanTilt cannot find and share a block that
// is being deleted. The block leaves the registry before its memory goes.
int PanTiltRelease(KEL_PanTiltObj* thiz)
{
    PanTiltBlock* block = blockOf(thiz);
    if (!block)
        return refuseNull();
    const Lock lock{registry.mutex()};
    return References<kPolicy>{block->priv.refCount}.release([block] {
        registry.clear(block->priv.channel, block);
        // Null for a head driven through the motor node, which has no command channel.
        if (block->priv.command)
            KEL_commViscaDeInit(block->priv.command);
        delete block;
    });
}

// The log-only variant stays for the life of the process, whatever its count says.
int MeanlessPanTiltRelease(KEL_PanTiltObj* thiz)
{
    return thiz ? 0 : refuseNull();
}

// The request is checked for null and then dropped: callers see success although nothing moves.
int MeanlessPanTiltMoveAbs(KEL_PanTiltObj* thiz, const PtMoveAbsParam* param)
{
    return thiz && param ? 0 : refuseNull();
}

// Reports position zero, so the caller does not read an uninitialised record.
int MeanlessPanTiltGetAbsPos(KEL_PanTiltObj* thiz, PtPosition* position)
{
    if (!thiz || !position)
        return refuseNull();
    *position = {};
    return 0;
}

int MeanlessPanTiltMoveContinue(KEL_PanTiltObj* thiz, const PtMoveContinueParam* param)
{
    return thiz && param ? 0 : refuseNull();
}

int MeanlessPanTiltGetMaxSpeed(KEL_PanTiltObj* thiz, PtMaxSpeed* speed)
{
    if (!thiz || !speed)
        return refuseNull();
    *speed = {};
    return 0;
}

int MeanlessPanTiltRestartPtz(KEL_PanTiltObj* thiz, uint32_t* errorNo)
{
    return thiz && errorNo ? 0 : refuseNull();
}

int MeanlessPanTiltGetState(KEL_PanTiltObj* thiz, uint32_t* state)
{
    if (!thiz || !state)
        return refuseNull();
    *state = 0;
    return 0;
}

int MeanlessPanTiltSetAngleLimit(KEL_PanTiltObj* thiz, const PtAngleLimit* limit)
{
    return thiz && limit ? 0 : refuseNull();
}

// Fills eight slots. The others keep the null that the value-initialised block gave them, so a
// caller has to test a slot such as getPtzVersion before using it.
void fillLogOnlySlots(KEL_PanTiltObj& table)
{
    table.release = MeanlessPanTiltRelease;
    table.moveAbs = MeanlessPanTiltMoveAbs;
    table.getAbsPos = MeanlessPanTiltGetAbsPos;
    table.moveContinue = MeanlessPanTiltMoveContinue;
    table.getMaxSpeed = MeanlessPanTiltGetMaxSpeed;
    table.restartPtz = MeanlessPanTiltRestartPtz;
    table.getState = MeanlessPanTiltGetState;
    table.setAngleLimit = MeanlessPanTiltSetAngleLimit;
}

bool logOnly()
{
    uint32_t flag = 0;
    // A failed query counts as a head to be driven, so creation goes on to look for the hardware.
    return KEL_getPeripheralPtzflag(&flag) == 0 && flag == kLogOnlyPtzFlag;
}

/// Opens what the chosen variant drives, and fills its slots. False after logging under @p caller's name, the
/// creation's, with nothing left open.
bool openVariant(PanTiltBlock& block, Caller caller)
{
    if (logOnly()) {
        fillLogOnlySlots(block.table);
        return true;
    }
    // Set here because neither fillMotorSlots nor fillMcuSlots touches this slot.
    block.table.release = PanTiltRelease;
    // The node's presence decides the variant. If it exists but cannot be opened, creation fails
    // and does not fall back to the micro-controller.
    if (exists("/dev/motorPtz")) {
        if (!openMotor(block.priv, caller))
            return false;
        fillMotorSlots(block.table);
        return true;
    }
    const ViscaCommDesc desc{.createFlag = 0, .channel = block.priv.channel};
    if (KEL_commViscaInit(&desc, &block.priv.command) != 0) {
        // A failed initialisation may still have produced a handle, which is closed here because
        // the block is about to be dropped without going through PanTiltRelease.
        if (block.priv.command)
            KEL_commViscaDeInit(block.priv.command);
        logError(caller, "KEL_commViscaInit fail\n");
        return false;
    }
    fillMcuSlots(block.table);
    return true;
}

} // namespace

int refuseNull(Caller caller)
{
    return fail(caller, "para is NULL\n");
}

} // namespace kel::pan_tilt

using namespace kel;
using namespace kel::pan_tilt;

int createPanTilt(const PanTiltDesc* desc, KEL_PanTiltObj** panTilt)
{
    if (!desc || !panTilt)
        return KEL_FAIL("Parameter desc or panTilt is NULL!\n");
    if (!registry.valid(desc->channel))
        return KEL_FAIL("Parameter desc channel err!\n");
    // Held until the block is registered, opening included; otherwise two creations for one
    // channel could both find it empty and open the hardware twice.
    const Lock lock{registry.mutex()};
    if (PanTiltBlock* existing = registry.find(desc->channel)) {
        // Every creation that finds the block adds a holder and needs a release of its own.
        References<kPolicy>{existing->priv.refCount}.share();
        *panTilt = &existing->table;
        return 0;
    }

    std::unique_ptr<PanTiltBlock> block{new (std::nothrow) PanTiltBlock{}};
    if (!block)
        return KEL_FAIL("malloc(KEL_PanTiltObj) failed \n");
    block->priv.channel = desc->channel;
    if (!openVariant(*block, Caller{}))
        return OSA_EFAIL;
    // Counted and registered once the variant is open, so a failure above leaves the channel free
    // for another attempt.
    References<kPolicy>{block->priv.refCount}.start();
    registry.set(desc->channel, block.get());
    *panTilt = &block.release()->table;
    return 0;
}

// Moves the head by channel number, for callers that hold no pan-tilt object. It creates none:
// without one on the channel the call fails.
int KEL_SetMCUMoveAbs(uint32_t channel, const PtMoveAbsParam* request)
{
    if (!request)
        return refuseNull();
    KEL_PanTiltObj* object = nullptr;
    {
        const Lock lock{registry.mutex()};
        PanTiltBlock* block = registry.find(channel);
        // A block of the motor or log-only variant has no command channel and is refused too.
        if (!block || !block->priv.command)
            return OSA_EFAIL;
        object = &block->table;
    }
    // Only the five fields travel, whatever else the caller's record holds.
    const PtMoveAbsParam move{.PositionP = request->PositionP,
                              .PositionT = request->PositionT,
                              .SpeedP = request->SpeedP,
                              .SpeedT = request->SpeedT,
                              .directionP = request->directionP,
                              .reserved = {}};
    // Calls the micro-controller move directly; for a block with a command channel this is the
    // function in its moveAbs slot.
    return mcuMoveAbs(object, &move);
}
