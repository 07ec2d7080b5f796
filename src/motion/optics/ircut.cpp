// The IR-cut filters behind /dev/kemIRCut, and those on the lens micro-controller.
#include "base/buffer.h"
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "core/product_settings.h"

#include <kel/boot_env.h>
#include <kel/ircut.h>
#include <kel/lens_link.h>
#include <kel/product.h>

#include <algorithm>
#include <cstring>

using namespace kel;

namespace {

static_assert(sizeof(IcrDev) == 20 && offsetof(IcrDev, aewType) == 16);
static_assert(sizeof(IcrCfgs) == 128);

constexpr Request<uint32_t> KEM_ICR_IOCGET_DEVNUM{0xc0045204};
constexpr ValueRequest<uint32_t> KEM_ICR_IOCSET_DEVICE{0xc0045205};
constexpr Request<uint32_t> KEM_ICR_IOCGET_TYPE{0xc0045203};
constexpr Request<uint32_t> KEM_ICR_IOCSET_REVERSE{0xc0045202};
constexpr ValueRequest<uint32_t> KEM_ICR_IOCSET_STATE{0xc0045200};
/// The status is one byte, but the request carries a 32-bit word like the others: the byte is its first.
constexpr Request<uint32_t> KEM_ICR_IOCGET_STATUS{0xc0045201};

constexpr char kNode[] = "/dev/kemIRCut";
/// The lens micro-controller's command that switches its filter; one data byte, the state.
constexpr uint8_t kLensFilterCommand = 19;
/// States up to this one are filter positions, which the filter then holds.
constexpr uint32_t kHighestHeldState = 3;
constexpr uint32_t kHighestAewType = 51;
/// The hardware identity's bytes that name the exposure type, and its second choice.
constexpr unsigned kAewTypeByte = 1;
constexpr unsigned kSecondAewTypeByte = 9;
/// The boot parameter's value is short: "1" and little more.
constexpr int kReverseValueSize = 4;
/// A driver reporting more filters than any board carries is not believed.
constexpr uint32_t kMostDevices = 256;

/// The handle's count: a record of the public header, so it counts over its own word.
constexpr CountPolicy kHandleCount{.firstCount = 0};

struct Module {
    bool started = false;
    Descriptor node;
    void* lensLink = nullptr;
    Buffer<IcrDev> devices;
    IcrCfgs cfgs{};
};

constinit Mutex mutex;
constinit Lasting<Module> icr;

/// The index of a handle of the running module's table; -1 for any other pointer.
int indexOf(const IcrDev* handle)
{
    const Buffer<IcrDev>& devices = icr->devices;
    if (handle < devices.begin() || handle >= devices.end())
        return -1;
    return int(handle - devices.begin());
}

uint32_t readReverse()
{
    char value[kReverseValueSize] = {};
    const bool reverse = getBootParameter("icrtype", value, sizeof value) == 0 && value[0] == '1';
    KEL_INFO("[ICR]isReverse = %d\n", reverse ? 1 : 0);
    return reverse ? 1 : 0;
}

uint32_t readAewType(Caller caller = {})
{
    uint8_t type = 0;
    if (KEL_getHwidExInfo(kAewTypeByte, &type) != 0)
        type = 0;
    if (type > kHighestAewType) {
        logWarning(caller, "Invalid type %d\n", int(type));
        type = 0;
    }
    KEL_INFO("[ICR]aewType = %d\n", int(type));
    return type;
}

bool startDevices(Module& module, uint32_t reverse, uint32_t aewType, Caller caller)
{
    const FileRef node = module.node;
    for (uint32_t index = 0; index < module.devices.size(); ++index) {
        IcrDev& device = module.devices[index];
        (void)node.request(KEM_ICR_IOCSET_DEVICE, index);
        // The answer lands in a word of its own, which is all the driver may write.
        uint32_t type = 0;
        if (node.request(KEM_ICR_IOCGET_TYPE, type) < 0) {
            logError(caller, "Can't Get icr type \n");
            return false;
        }
        device.type = type;
        if (device.type == ICR_TYPE_LENS_MCU && module.lensLink == nullptr &&
            KEL_commlenCreate(nullptr, &module.lensLink) != 0) {
            logError(caller, "Can't Create comm len \n");
            return false;
        }
        uint32_t sense = reverse;
        if (node.request(KEM_ICR_IOCSET_REVERSE, sense) < 0) {
            logError(caller, "Can't Set icr type \n");
            return false;
        }
        device.reverse = reverse;
        device.aewType = aewType;
        if (node.request(KEM_ICR_IOCSET_STATE, ICR_STATE_DAY) < 0) {
            logError(caller, "Can't Set icr state \n");
            return false;
        }
        device.state = ICR_STATE_DAY;
        References<kHandleCount>{device.refCount}.forget();
    }
    return true;
}

int KEL_ircutInit()
{
    Module& module = *icr;
    if (module.started) {
        KEL_WARN("Icr has been Inited !\n");
        return 0;
    }
    const uint32_t reverse = readReverse();
    const uint32_t aewType = readAewType();
    Descriptor node = Descriptor::open(kNode, O_RDWR);
    if (!node)
        return KEL_FAIL("Can't open %s \n", kNode);
    uint32_t count = 1;
    if (node.request(KEM_ICR_IOCGET_DEVNUM, count) < 0)
        count = 1;
    KEL_INFO("[ICR]nDevNum = %d\n", int(count));
    Buffer<IcrDev> devices{count <= kMostDevices ? count : 0};
    if (!devices || devices.size() != count)
        return KEL_FAIL("Can't Malloc icr memory \n");

    module.node = std::move(node);
    module.devices = std::move(devices);
    if (!startDevices(module, reverse, aewType, Caller{})) {
        module.devices = {};
        module.node.close();
        return -1;
    }
    module.cfgs = {};
    module.cfgs.devNum = count;
    module.started = true;
    return 0;
}

int notStarted(Caller caller = {})
{
    return fail(caller, "icr has not been inited!\n");
}

/// Selects the handle's device and sets the state; the OR of both results.
int setOne(FileRef node, uint32_t index, uint32_t state)
{
    return node.request(KEM_ICR_IOCSET_DEVICE, index) | node.request(KEM_ICR_IOCSET_STATE, state);
}

/// Whether the product switches all its filters together.
bool switchesAllFilters()
{
    const char* name = nullptr;
    if (KEL_productGetName(&name) != 0 || name == nullptr) {
        logWarning(Caller{"KEL_ircutSetState"}, "Failed to get product name!\n");
        return false;
    }
    if (strcmp(name, settings::kAllFiltersTogetherModel) == 0)
        return true;
    return std::ranges::any_of(settings::kAllFiltersTogetherFragments,
                               [&](const char* fragment) { return strstr(name, fragment) != nullptr; });
}

int sendState(Module& module, int index, uint32_t state)
{
    const Caller caller{"KEL_ircutSetState"};
    if (module.devices[index].type == ICR_TYPE_LENS_MCU) {
        CommLenMsg message{.commandCode = kLensFilterCommand,
                           .length = 1,
                           .payload = {uint8_t(state)},
                           .timeoutMs = 0,
                           .answerWanted = 0};
        (void)KEL_commlenWrite(module.lensLink, &message);
        return 0;
    }
    if (!switchesAllFilters()) {
        const int result = setOne(module.node, index, state);
        if (result != 0)
            logError(caller, "Can't Set icr state \n");
        return result;
    }
    for (uint32_t each = 0; each < module.devices.size(); ++each) {
        if (const int result = setOne(module.node, each, state); result != 0) {
            logError(caller, "Can't Set icr state \n");
            return result;
        }
    }
    return 0;
}

} // namespace

int KEL_ircutCreate(const IcrDesc* desc, IcrDev** handle)
{
    if (handle == nullptr)
        return KEL_FAIL("The params is NULL!\n");
    const uint32_t index = desc ? desc->index : 0;
    const Lock lock{mutex};
    if (const int result = KEL_ircutInit(); result != 0) {
        KEL_ERROR("KEL_ircutInit err \n");
        return result;
    }
    if (index >= icr->devices.size())
        return KEL_FAIL("channel is invaild %d\n", int(index));
    IcrDev& device = icr->devices[index];
    (void)References<kHandleCount>{device.refCount}.addRef();
    *handle = &device;
    return 0;
}

int KEL_ircutDelete(IcrDev* handle)
{
    if (handle == nullptr)
        return KEL_FAIL("The paramenter hIcr is NULL!\n");
    const Lock lock{mutex};
    Module& module = *icr;
    if (!module.started || indexOf(handle) < 0)
        return notStarted();
    switch (References<kHandleCount>{handle->refCount}.drop()) {
    case Dropped::TooMany:
        return KEL_FAIL("icr has not been create!\n");
    case Dropped::Held:
        return 0;
    case Dropped::Last:
        break;
    }
    if (std::ranges::any_of(module.devices, [](const IcrDev& each) { return each.refCount != 0; }))
        return 0;
    // The handles go with the table: the next create starts the module afresh.
    module.devices = {};
    module.node.close();
    module.lensLink = nullptr;
    module.cfgs = {};
    module.started = false;
    return 0;
}

int KEL_ircutGetType(IcrDev* handle, uint32_t* type)
{
    if (handle == nullptr || type == nullptr)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!icr->started || indexOf(handle) < 0)
        return notStarted();
    *type = handle->type;
    return 0;
}

int KEL_ircutGetState(IcrDev* handle, uint32_t* state)
{
    if (handle == nullptr || state == nullptr)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    if (!icr->started || indexOf(handle) < 0)
        return notStarted();
    *state = handle->state;
    return 0;
}

int KEL_ircutGetStatus(IcrDev* handle, uint8_t* status)
{
    if (handle == nullptr || status == nullptr)
        return KEL_FAIL("The params is NULL!\n");
    const Lock lock{mutex};
    const int index = icr->started ? indexOf(handle) : -1;
    if (index < 0)
        return notStarted();
    const FileRef node = icr->node;
    // The driver fills the request's whole word, which the caller's byte could not hold.
    uint32_t word = 0;
    const int result = node.request(KEM_ICR_IOCSET_DEVICE, uint32_t(index)) | node.request(KEM_ICR_IOCGET_STATUS, word);
    *status = uint8_t(word);
    return result;
}

int KEL_ircutSetState(IcrDev* handle, uint32_t state)
{
    if (handle == nullptr || state > ICR_STATE_HIGHEST)
        return KEL_FAIL("KEL IRcut error state!\n");
    const Lock lock{mutex};
    Module& module = *icr;
    const int index = module.started ? indexOf(handle) : -1;
    if (index < 0)
        return notStarted();
    if (const int result = sendState(module, index, state); result != 0)
        return result;
    // The driver's actions above the filter positions leave the filter where it was.
    if (state <= kHighestHeldState)
        handle->state = state;
    return 0;
}

int KEL_icrAewType(void*, uint32_t* type)
{
    if (type == nullptr)
        return KEL_FAIL("The params is NULL!\n");
    uint8_t value = 0;
    if (KEL_getHwidExInfo(kAewTypeByte, &value) != 0) {
        *type = 0;
        return -1;
    }
    if (value > kHighestAewType)
        KEL_WARN("Invalid type %d\n", int(value));
    *type = value;
    KEL_INFO("pIcrAewType = %d\n", int(*type));
    return 0;
}

int KEL_icrAewTypeEx(const uint32_t* mode, uint32_t* type)
{
    if (mode == nullptr || type == nullptr)
        return KEL_FAIL("The paramenter is NULL!\n");
    *type = 0;
    uint8_t value = 0;
    if (KEL_getHwidExInfo(kAewTypeByte, &value) != 0)
        return -1;
    *type = value;
    uint8_t second = 0;
    if (*mode == 1 && KEL_getHwidExInfo(kSecondAewTypeByte, &second) == 0 && second != 0)
        *type = second;
    KEL_INFO("pIcrAewType = %d\n", int(*type));
    return 0;
}

int KEL_ircutGetCfgs(const IcrCfgs** cfgs, uint32_t size)
{
    if (cfgs == nullptr)
        return KEL_FAIL("ppCfgs is NULL!\n");
    if (size != sizeof(IcrCfgs))
        return KEL_FAIL("cfgSize = %u, sizeof = %u\n", unsigned(size), unsigned(sizeof(IcrCfgs)));
    const Lock lock{mutex};
    if (const int result = KEL_ircutInit(); result != 0)
        return result;
    *cfgs = &icr->cfgs;
    return 0;
}
