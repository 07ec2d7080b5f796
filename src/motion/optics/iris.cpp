// The iris devices behind /dev/kemIris, and the drivers, links and motors that move them.
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"

#include <kel/channel_map.h>
#include <kel/fpga.h>
#include <kel/iris.h>
#include <kel/lens_link.h>
#include <kel/lens_requests.h>
#include <kel/product.h>
#include <kel/video_config.h>

#include <algorithm>
#include <array>

using namespace kel;

namespace {

static_assert(sizeof(IrisDev) == 16 && sizeof(IrisCfgs) == 160 && offsetof(IrisCfgs, devices[1].irisType) == 20);

/// A step and the device that takes it, and a size for the same.
struct IndexedValue {
    uint32_t index;
    uint32_t value;
};
/// The stepper's range; word 2 names the device where the driver serves several.
struct StepRange {
    uint32_t min;
    uint32_t max;
    uint32_t index;
    uint32_t reserved[5];
};
/// A size for the DRV8835 and DRV41908 drivers.
struct DriverSize {
    uint32_t size;
    uint32_t reserved[7];
};
/// The driver's configuration of one iris; byte 22 is the lens channel of a hall iris.
struct IrisConfig {
    uint8_t reserved0[22];
    uint8_t lensChannel;
    uint8_t reserved23[137];
};
static_assert(sizeof(StepRange) == 32 && sizeof(DriverSize) == 32 && sizeof(IrisConfig) == 160);

constexpr Request<uint32_t> KEM_IRIS_IOCGET_DEVNUM{0xc0044905};
constexpr ValueRequest<uint32_t> KEM_IRIS_IOCSET_DEVICE{0xc0044904};
constexpr Request<uint32_t> KEM_IRIS_IOCGET_TYPE{0xc0044900};
constexpr Request<uint32_t> KEM_IRIS_IOCGET_DEVTYPE{0xc0044901};
constexpr Request<DriverSize> KEM_IRIS_IOCSET_DRIVER_SIZE{0xc0044903};
constexpr Request<IrisConfig> KEM_IRIS_IOCGET_CFG{0xc0044906};
constexpr Request<uint8_t> KEM_IRIS_IOCSET_ADJUST{0xc0014900};
constexpr uint32_t KEM_IRIS_IOCSET_PARA = 0xc0044902;
// On /dev/motorIris.
constexpr Request<uint32_t> MOTOR_IRIS_IOCSET_STEP{0xc0044901};
constexpr Request<uint32_t> MOTOR_IRIS_IOCSET_SIZE{0xc0044902};
constexpr Request<IndexedValue> MOTOR_IRIS_IOCSET_INDEXED_SIZE{0xc0044904};
constexpr Request<StepRange> MOTOR_IRIS_IOCGET_RANGE{0xc0204903};
constexpr Request<StepRange> MOTOR_IRIS_IOCGET_INDEXED_RANGE{0xc0204906};
constexpr Request<IndexedValue> MOTOR_IRIS_IOCSET_INDEXED_STEP{0xc0044907};

constexpr char kIrisNode[] = "/dev/kemIris";
constexpr char kMotorIrisNode[] = "/dev/motorIris";
constexpr char kLensDriverNode[] = "/dev/len_drv";

/// Device types with handling of their own.
constexpr uint32_t kMotorDevice = 4;
constexpr uint32_t kIndexedMotorDevice = 11;
constexpr uint32_t kDrv8835Device = 7;
constexpr uint32_t kDrv41908Device = 9;
constexpr uint32_t kDrv41908SecondDevice = 10;
constexpr uint32_t kPara257Device = 5;
constexpr uint32_t kPara258Device = 2;
/// The video input's channel word that says the lens is bound to the lens process.
constexpr uint32_t kBoundLensBit = 0x40;
/// The lens micro-controller's command that sets its iris, with the size in two bytes, high first.
constexpr uint8_t kLensIrisCommand = 18;
/// A stepper's sizes run over 0 to this.
constexpr uint32_t kFullSize = 10000;
/// The FPGA's motor modes: an adjustment, and a move, whose word opens with kOpening and closes with kClosing.
constexpr uint32_t kAdjustMotorMode = 16;
constexpr uint32_t kMoveMotorMode = 0x110;
constexpr uint32_t kOpening = 0x500000;
constexpr uint32_t kClosing = 0x300000;
constexpr uint32_t kStepBits = 0xfff;
/// The traffic cameras' SoCs whose iris parameters can change the iris's type.
constexpr int kParaSocs[] = {45, 52, 63, 64};

struct Module {
    bool started = false;
    bool boundLens = false;
    uint32_t count = 0;
    Descriptor iris;
    Descriptor step;
    Descriptor second;
    void* lensLink = nullptr;
    FpgaHandle fpga = nullptr;
    std::array<IrisDev, IRIS_MAX_DEVICES> devices{};
    IrisCfgs cfgs{};
};

constinit Mutex mutex;
constinit Lasting<Module> module;

bool isCategory(int category)
{
    return KEL_productGetHwidInfo(HWID_CATEGORY) == category;
}

bool known(const IrisDev* handle)
{
    const auto& devices = module->devices;
    return handle >= devices.data() && handle < devices.data() + devices.size();
}

/// Selects the device for the request that follows; a refusal counts only where there is a choice.
bool select(const Module& state, uint32_t index, Caller caller = {})
{
    if (state.iris.request(KEM_IRIS_IOCSET_DEVICE, index) >= 0 || state.count <= 1)
        return true;
    logError(caller, "set device err!\n");
    return false;
}

void scanBoundLens(Module& state)
{
    const unsigned channels = KEL_chnMapGetTotalNum();
    for (unsigned channel = 0; channel < channels; ++channel) {
        VinCfg* config = nullptr;
        if (KEL_videoGetConfigByChn(channel, &config) != 0 || config == nullptr) {
            logWarning(Caller{"KEL_irisInit"}, "Fail to get video config!\n");
            continue;
        }
        if (config->bndFlag & kBoundLensBit) {
            state.boundLens = true;
            KEL_INFO("KEL_irisInit has LenBndCaps!\n");
            return;
        }
    }
}

bool openOnce(Descriptor& descriptor, const char* path)
{
    if (!descriptor)
        descriptor = Descriptor::open(path, O_RDWR);
    return static_cast<bool>(descriptor);
}

bool KEL_irisDevInit(Module& state, uint32_t index)
{
    IrisDev& device = state.devices[index];
    if (!select(state, index))
        return false;
    // Each answer lands in a word of its own, which is all the driver may write.
    uint32_t irisType = 0;
    uint32_t devType = 0;
    if (state.iris.request(KEM_IRIS_IOCGET_TYPE, irisType) < 0) {
        KEL_ERROR("get %d type err!\n", int(index));
        return false;
    }
    if (state.iris.request(KEM_IRIS_IOCGET_DEVTYPE, devType) < 0) {
        KEL_ERROR("get %d dev type err!\n", int(index));
        return false;
    }
    device.irisType = irisType;
    device.devType = devType;
    state.cfgs.devices[index].irisType = device.irisType;
    switch (device.irisType) {
    case IRIS_TYPE_DRIVEN: {
        const bool motor = device.devType == kMotorDevice || device.devType == kIndexedMotorDevice;
        if (!motor && isCategory(PRODUCT_SPEED_DOME) && state.boundLens)
            return true;
        if (openOnce(state.second, motor ? kMotorIrisNode : kLensDriverNode))
            return true;
        KEL_ERROR("open devfd err! irisDevType = %d\n", int(device.devType));
        return false;
    }
    case IRIS_TYPE_LENS_MCU:
        return state.lensLink != nullptr || KEL_commlenCreate(nullptr, &state.lensLink) == 0;
    case IRIS_TYPE_STEPPER:
        if (openOnce(state.step, kMotorIrisNode))
            return true;
        KEL_ERROR("open irisStepFd err!\n");
        return false;
    case IRIS_TYPE_DC:
    case IRIS_TYPE_PLAIN:
        return true;
    default:
        KEL_WARN("irisType %d!\n", int(device.irisType));
        return true;
    }
}

void closeDrivers(Module& state)
{
    state.step.close();
    state.second.close();
    state.iris.close();
}

int KEL_irisInit()
{
    Module& state = *module;
    if (state.started)
        return 0;
    closeDrivers(state);
    state.boundLens = false;
    state.devices = {};
    state.cfgs = {};
    state.iris = Descriptor::open(kIrisNode, O_RDWR);
    if (!state.iris)
        return KEL_FAIL("Can't open %s\n", kIrisNode);
    uint32_t count = 0;
    if (state.iris.request(KEM_IRIS_IOCGET_DEVNUM, count) < 0) {
        KEL_ERROR("get devnum err!\n");
        count = 0;
    }
    if (count == 0)
        count = 1;
    if (count > IRIS_MAX_DEVICES) {
        KEL_WARN("iris devnum = %d > %d\n", int(count), int(IRIS_MAX_DEVICES));
        count = IRIS_MAX_DEVICES;
    }
    state.count = count;
    scanBoundLens(state);
    for (uint32_t index = 0; index < count; ++index) {
        if (!KEL_irisDevInit(state, index)) {
            KEL_ERROR("KEL_irisDevInit err!\n");
            closeDrivers(state);
            return -1;
        }
    }
    state.cfgs.devNum = count;
    state.started = true;
    return 0;
}

int nullHandle(Caller caller = {})
{
    return fail(caller, "Para: hIris is NULL!\n");
}

/// The FPGA that drives the iris motor, opened at its first use and kept.
FpgaHandle fpgaOf(Module& state, Caller caller)
{
    if (state.fpga != nullptr)
        return state.fpga;
    KEL_INFO("hFpga is NULL!\n");
    if (KEL_fpgaInit() != 0) {
        logError(caller, "Fail to init fpga!\n");
        return nullptr;
    }
    if (KEL_fpgaCreate(nullptr, &state.fpga) != 0) {
        state.fpga = nullptr;
        logError(caller, "Fail to create FPGA!\n");
    }
    return state.fpga;
}

int setStepperSize(const Module& state, const IrisDev& device, uint32_t size)
{
    const Caller caller{"KEL_irisSetSize"};
    if (!state.step) {
        logWarning(caller, "No driver for step iris!\n");
        return -1;
    }
    const bool indexed = device.devType == kIndexedMotorDevice;
    StepRange range{.min = 0, .max = 0, .index = device.index, .reserved = {}};
    if (state.step.request(indexed ? MOTOR_IRIS_IOCGET_INDEXED_RANGE : MOTOR_IRIS_IOCGET_RANGE, range) < 0)
        return fail(caller, "Fail to ioctl\n");
    if (size > kFullSize) {
        logWarning(caller, "iris size[%u] > max[%u]!\n", unsigned(size), unsigned(kFullSize));
        size = kFullSize;
    }
    // The driver's own arithmetic: unsigned 32 bits.
    uint32_t step = size == 0 ? 0 : range.min + size * (range.max - range.min) / kFullSize;
    IndexedValue indexedStep{.index = device.index, .value = step};
    const int result = indexed ? state.step.request(MOTOR_IRIS_IOCSET_INDEXED_STEP, indexedStep)
                               : state.step.request(MOTOR_IRIS_IOCSET_STEP, step);
    if (result < 0)
        return fail(caller, "Fail to set step!\n");
    return 0;
}

int setSecondDriverSize(const Module& state, const IrisDev& device, uint32_t size)
{
    const Caller caller{"KEL_irisSetSize"};
    int result = 0;
    if (device.devType == kMotorDevice) {
        result = state.second.request(MOTOR_IRIS_IOCSET_SIZE, size);
    } else if (device.devType == kIndexedMotorDevice) {
        KEL_INFO("size=[%d],channel=[%d]\n", int(size), int(device.index));
        IndexedValue indexed{.index = device.index, .value = size};
        result = state.second.request(MOTOR_IRIS_IOCSET_INDEXED_SIZE, indexed);
    } else {
        result = state.second.writeAll(bytesOf(size)) ? 0 : -1;
    }
    if (result < 0)
        return fail(caller, "Fail to set motor iris size!\n");
    return 0;
}

int setHallSize(const Module& state, const IrisDev& device, uint32_t size)
{
    const Caller caller{"KEL_irisSetSize"};
    if (!select(state, device.index, caller))
        return -1;
    IrisConfig config{};
    if (state.iris.request(KEM_IRIS_IOCGET_CFG, config) < 0)
        return fail(caller, "Fail to get iris cfg!\n");
    if (LensSetHallIrisValue(config.lensChannel, int32_t(size)) != 0)
        return fail(caller, "LensSetHallIrisValue Failed! chnl %d, size %d\n", int(device.index), int(size));
    return 0;
}

int setSize(const Module& state, const IrisDev& device, uint32_t size)
{
    const Caller caller{"KEL_irisSetSize"};
    const uint32_t type = device.irisType;
    const uint32_t devType = device.devType;
    if (type == IRIS_TYPE_LENS_MCU) {
        CommLenMsg message{.commandCode = kLensIrisCommand,
                           .length = 2,
                           .payload = {uint8_t(size >> 8), uint8_t(size)},
                           .timeoutMs = 0,
                           .answerWanted = 0};
        (void)KEL_commlenWrite(state.lensLink, &message);
        return 0;
    }
    const bool drv = devType == kDrv8835Device || devType == kDrv41908Device || devType == kDrv41908SecondDevice;
    if ((type == IRIS_TYPE_DRIVEN && drv) || (type == IRIS_TYPE_PARA_257 && devType == kPara257Device)) {
        if (!select(state, device.index, caller))
            return -1;
        DriverSize record{.size = size, .reserved = {}};
        if (state.iris.request(KEM_IRIS_IOCSET_DRIVER_SIZE, record) < 0)
            return fail(caller, "Fail to set KEM_IRIS_DEVTYPE_DRV8835 or DRV41908  iris size!\n");
        return 0;
    }
    if (type == IRIS_TYPE_STEPPER && isCategory(PRODUCT_IP_CAMERA))
        return setStepperSize(state, device, size);
    if (state.second.fd() > 0)
        return setSecondDriverSize(state, device, size);
    if (isCategory(PRODUCT_SPEED_DOME) && state.boundLens)
        return setHallSize(state, device, size);
    logWarning(caller, "KEL_irisSetSize fail\n");
    return -1;
}

} // namespace

int KEL_irisCreate(const IrisDesc* desc, IrisDev** handle)
{
    if (handle == nullptr)
        return KEL_FAIL("para: phIris is NULL\n");
    const uint32_t index = desc ? desc->index : 0;
    const Lock lock{mutex};
    if (KEL_irisInit() != 0)
        return KEL_FAIL("KEL_irisInit err!\n");
    Module& state = *module;
    if (index >= state.count)
        return KEL_FAIL("channel = %d > %d\n", int(index), int(state.count));
    IrisDev& device = state.devices[index];
    ++device.refCount;
    device.index = index;
    *handle = &device;
    return 0;
}

int KEL_irisDelete(IrisDev* handle)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    Module& state = *module;
    if (!state.started)
        return KEL_FAIL("iris init err!\n");
    if (handle->refCount == 0)
        return KEL_FAIL("iris detele err!\n");
    --handle->refCount;
    if (std::ranges::any_of(state.devices, [](const IrisDev& each) { return each.refCount != 0; }))
        return 0;
    // The lens link and the FPGA stay: both are the process's, and the next start finds them.
    closeDrivers(state);
    state.started = false;
    return 0;
}

int KEL_irisGetType(IrisDev* handle, uint32_t* type)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    if (type == nullptr)
        return -1;
    const Lock lock{mutex};
    uint32_t reported = handle->irisType;
    if (reported == IRIS_TYPE_STEPPER && isCategory(PRODUCT_IP_CAMERA))
        reported = IRIS_TYPE_DRIVEN;
    KEL_DEBUG("type is %s, %d\n", reported == IRIS_TYPE_DC ? "dc iris" : "hall iris", int(reported));
    *type = reported;
    return 0;
}

int KEL_irisGetRange(IrisDev* handle, IrisRange* range)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    if (range == nullptr)
        return -1;
    const Lock lock{mutex};
    *range = {};
    if (handle->irisType != IRIS_TYPE_STEPPER) {
        KEL_INFO("irisType not support\n");
        return 0;
    }
    const Module& state = *module;
    if (!state.step) {
        KEL_WARN("No driver for step iris!\n");
        return -1;
    }
    StepRange read{};
    if (state.step.request(MOTOR_IRIS_IOCGET_RANGE, read) < 0)
        return KEL_FAIL("Fail to ioctl\n");
    *range = {.min = read.min, .max = read.max};
    return 0;
}

int KEL_irisSetSize(IrisDev* handle, uint32_t size)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    return setSize(*module, *handle, size);
}

int KEL_irisAdjustSize(IrisDev* handle, uint8_t adjustment)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    Module& state = *module;
    int result = 0;
    if (state.fpga != nullptr) {
        uint32_t mode = kAdjustMotorMode;
        result = KEL_fpgaSetConfig(state.fpga, IOCTL_MOTOR_MODE_CTRL, &mode);
        if (result != 0)
            KEL_ERROR("CMD_MOTOR_MODE, failed\n");
    }
    if (!select(state, handle->index))
        return -1;
    if (state.iris.request(KEM_IRIS_IOCSET_ADJUST, adjustment) < 0)
        return KEL_FAIL("Fail to send adjust command\n");
    return result;
}

int KEL_autoIrisAdjustSize(IrisDev* handle, int32_t steps)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    const FpgaHandle fpga = fpgaOf(*module, Caller{});
    if (fpga == nullptr)
        return -1;
    uint32_t mode = kMoveMotorMode;
    if (KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_MODE_CTRL, &mode) != 0)
        return KEL_FAIL("CMD_MOTOR_MODE, failed\n");
    uint32_t word =
        steps > 0 ? kOpening + (uint32_t(steps) & kStepBits) : kClosing + ((0U - uint32_t(steps)) & kStepBits);
    const int result = KEL_fpgaSetConfig(fpga, IOCTL_MOTOR_CTRL, &word);
    if (result != 0)
        KEL_ERROR("CMD_MOTOR_SET, failed\n");
    return result;
}

int KEL_autoIrisGetStep(IrisDev* handle)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    (void)fpgaOf(*module, Caller{});
    KEL_INFO("KEL_autoIrisGetStep is NOP.\n");
    return 0;
}

int KEL_irisSetStep(IrisDev* handle, uint32_t step)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    const Lock lock{mutex};
    const Module& state = *module;
    if (!state.step) {
        KEL_WARN("No driver for step iris!\n");
        return -1;
    }
    if (state.step.request(MOTOR_IRIS_IOCSET_STEP, step) < 0)
        return KEL_FAIL("Fail to set step!\n");
    return 0;
}

int KEL_irisSetPara(IrisDev* handle, void* para)
{
    if (handle == nullptr || !known(handle))
        return nullHandle();
    if (para == nullptr)
        return -1;
    const Lock lock{mutex};
    const Module& state = *module;
    if (!state.iris) {
        KEL_WARN("No driver for set iris!\n");
        return -1;
    }
    if (!select(state, handle->index))
        return -1;
    // The record is the driver's: only it knows its length.
    if (state.iris.rawRequest(KEM_IRIS_IOCSET_PARA, para) < 0)
        return KEL_FAIL("Fail to set iris para.\n");
    if (!isCategory(PRODUCT_TRAFFIC_CAMERA) ||
        std::ranges::find(kParaSocs, KEL_productGetHwidInfo(HWID_SOC_TYPE)) == std::end(kParaSocs))
        return 0;
    uint32_t first = 0;
    memcpy(&first, para, sizeof first);
    if (first == IRIS_TYPE_PARA_257) {
        handle->irisType = IRIS_TYPE_PARA_257;
        handle->devType = kPara257Device;
    } else if (first == IRIS_TYPE_PARA_258) {
        handle->irisType = IRIS_TYPE_PARA_258;
        handle->devType = kPara258Device;
    }
    return 0;
}

int KEL_irisGetCfgs(const IrisCfgs** cfgs, uint32_t size)
{
    if (cfgs == nullptr)
        return -1;
    if (size != sizeof(IrisCfgs))
        return KEL_FAIL("cfgSize = %u, sizeof = %u\n", unsigned(size), unsigned(sizeof(IrisCfgs)));
    const Lock lock{mutex};
    if (KEL_irisInit() != 0)
        return KEL_FAIL("KEL_irisInit err \n");
    *cfgs = &module->cfgs;
    return 0;
}
