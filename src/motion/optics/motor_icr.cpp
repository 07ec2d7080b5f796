// The motorised IR-cut: one object per process over the FPGA's motor, or over the filter driver where the board has it.
#include "base/buffer.h"
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/fpga.h>
#include <kel/ircut.h>

#include <algorithm>
#include <utility>

using namespace kel;

namespace {

static_assert(sizeof(MotorICR) == 256 && offsetof(MotorICR, getStus) == 24);
static_assert(sizeof(MotorICRCaps) == 128 && sizeof(MotorICRStep) == 12);

constexpr char kFilterNode[] = "/dev/kemIRCut";
/// The FPGA's motor mode for the filter, and the bit of each move's mode in the motor word.
constexpr uint32_t kFilterMotorMode = 0x100;
constexpr uint32_t kModeBits[] = {0x800000, 0x400000, 0x200000};
constexpr unsigned kFirstShift = 12;
/// The FPGA's motor status record names its kind first.
constexpr uint32_t kMotorStatusKind = 9;
/// The limits: the FPGA's motor word takes 8 and 12 bits; the filter driver knows one move.
constexpr MotorICRCaps kFpgaCaps{.maxFirst = 255, .maxSteps = 4095, .reserved = {}};
constexpr MotorICRCaps kFilterCaps{.maxFirst = 1, .maxSteps = 1, .reserved = {}};
/// Filter-driver moves: mode 1 is day, mode 2 night.
constexpr uint32_t kDayMode = 1;
constexpr uint32_t kNightMode = 2;

/// The object starts at 0 references: a holder that is to release it takes one first.
constexpr CountPolicy kMotorIcrCount{.firstCount = 0, .signedCount = true};

struct MotorIcrModule {
    Mutex mutex;
    uint32_t count = 0;
    MotorICRCaps caps{};
    FpgaHandle fpga = nullptr;
    IcrDev* filter = nullptr;
    MotorICR* object = nullptr;
};

constinit MotorIcrModule gMotorICRObj;

References<kMotorIcrCount> references()
{
    return References<kMotorIcrCount>{gMotorICRObj.count};
}

/// The process's live object, and none other.
bool isLive(const MotorICR* thiz)
{
    return thiz != nullptr && thiz == gMotorICRObj.object;
}

int addRef(MotorICR* thiz)
{
    const Lock lock{gMotorICRObj.mutex};
    if (!isLive(thiz))
        return -1;
    return references().addRef();
}

/// Gives back what the object opened. Under the module's lock.
void closeAll()
{
    MotorIcrModule& module = gMotorICRObj;
    if (module.fpga != nullptr) {
        (void)KEL_fpgaDelete(module.fpga);
        (void)KEL_fpgaDeinit();
    }
    if (module.filter != nullptr)
        (void)KEL_ircutDelete(module.filter);
    module.fpga = nullptr;
    module.filter = nullptr;
    module.caps = {};
}

int release(MotorICR* thiz)
{
    const Lock lock{gMotorICRObj.mutex};
    if (!isLive(thiz))
        return -1;
    return references().release([] {
        closeAll();
        OSA_memUFree(std::exchange(gMotorICRObj.object, nullptr));
    });
}

int getCaps(MotorICR* thiz, MotorICRCaps* caps)
{
    if (thiz == nullptr || caps == nullptr)
        return -1;
    *caps = gMotorICRObj.caps;
    return 0;
}

int checkMode(MotorICR* thiz, uint32_t value)
{
    return thiz != nullptr && value == 0 ? 0 : -1;
}

int moveMotor(FpgaHandle fpga, const MotorICRStep& step, Caller caller = {})
{
    uint32_t mode = kFilterMotorMode;
    if (KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_MODE_CTRL, &mode) != 0)
        return fail(caller, "CMD_MOTOR_MODE, failed\n");
    if (step.mode >= std::size(kModeBits))
        return -1;
    uint32_t word = uint32_t(step.steps) | uint32_t(step.first) << kFirstShift | kModeBits[step.mode];
    if (KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_CTRL, &word) != 0)
        return fail(caller, "CMD_MOTOR_SET, failed\n");
    return 0;
}

int moveFilter(IcrDev* filter, const MotorICRStep& step, Caller caller = {})
{
    if (step.mode == kDayMode) {
        if (KEL_ircutSetState(filter, ICR_STATE_DAY) != 0)
            return fail(caller, "KEL_ircutSetState day failed\n");
        return 0;
    }
    if (step.mode == kNightMode) {
        if (KEL_ircutSetState(filter, ICR_STATE_NIGHT) != 0)
            return fail(caller, "KEL_ircutSetState night failed\n");
        return 0;
    }
    return -1;
}

int KEL_motorICRsetStep(MotorICR* thiz, MotorICRStep step)
{
    const MotorIcrModule& module = gMotorICRObj;
    if (thiz == nullptr)
        return -1;
    // A negative parameter would reach the mode bits of the motor word.
    if (step.first < 0 || step.steps < 0 || step.first > module.caps.maxFirst || step.steps > module.caps.maxSteps)
        return -1;
    if (module.fpga != nullptr)
        return moveMotor(module.fpga, step);
    return moveFilter(module.filter, step);
}

int KEL_motorICRgetStus(MotorICR* thiz, uint32_t status[3])
{
    if (thiz == nullptr || status == nullptr)
        return -1;
    uint32_t record[4] = {};
    if (KEL_fpgaGetConfig(gMotorICRObj.fpga, IOCTL_GET_MOTOR_STATUS, record) != 0)
        return KEL_FAIL("KEL_motorICRgetStus failed\n");
    if (record[0] != kMotorStatusKind)
        return KEL_FAIL("motorSta.paramType failed\n");
    std::copy(record + 1, record + 4, status);
    return 0;
}

/// Opens the motor, or the filter where the board has its driver.
int openMover(MotorIcrModule& module, MotorICR& object, Caller caller)
{
    if (!exists(kFilterNode)) {
        if (KEL_fpgaCreate(nullptr, &module.fpga) != 0) {
            module.fpga = nullptr;
            return fail(caller, "Fail to create FPGA!\n");
        }
        module.caps = kFpgaCaps;
        object.getStus = KEL_motorICRgetStus;
        return 0;
    }
    if (KEL_ircutCreate(nullptr, &module.filter) != 0) {
        module.filter = nullptr;
        return fail(caller, "Fail to create IRCut!\n");
    }
    module.caps = kFilterCaps;
    return 0;
}

} // namespace

int createMotorICR(const void* desc, MotorICR** object)
{
    if (desc == nullptr || object == nullptr)
        return -1;
    MotorIcrModule& module = gMotorICRObj;
    const Lock lock{module.mutex};
    // One object per process: a second create must not take the live one's handles from under it.
    if (module.object != nullptr) {
        *object = module.object;
        return 0;
    }
    Buffer<MotorICR> made{1};
    if (!made) {
        *object = nullptr;
        return KEL_FAIL("malloc(MotorICR) failed \n");
    }
    made->addRef = addRef;
    made->release = release;
    made->getCaps = getCaps;
    made->checkMode = checkMode;
    made->setStep = KEL_motorICRsetStep;
    if (openMover(module, *made, Caller{}) != 0) {
        *object = nullptr;
        return -1;
    }
    references().forget();
    module.object = made.release();
    *object = module.object;
    (void)module.object->checkMode(module.object, module.fpga != nullptr ? 0 : 1);
    return 0;
}
