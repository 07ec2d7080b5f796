// The smart-IR lamps: each IR channel set through the smart-IR driver or, where the lamps hang on the camera's
// micro-controller, as a command on the PTZ command channel; and the last brightness of each channel, which the lens
// and PTZ code read back.
#include "peripherals/lamps/smart_ir.h"

#include "base/log.h"
#include "base/sync.h"

#include <kel/peripheral_desc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>

using namespace kel;
using namespace kel::lamps;

// Sets the brightness of IR, laser and other lamps through a handle that holds the driver's node,
// a copy of the lamp configuration and, for lamps on the micro-controller, an open command
// channel. KEL_smartIrCreate fills the handle, and the setters then look at the configuration in
// it to choose between a driver request and sendToMcu. The brightness values belong to the
// process, not to a handle, so they outlive KEL_smartIrDelete. The asserts pin record layouts,
// since these structures cross to the driver or the micro-controller as raw bytes.
static_assert(sizeof(SmartIrCfg) == 44 && offsetof(SmartIrCfg, valid) == 28 &&
              offsetof(SmartIrCfg, secondChannelMask) == 33);
static_assert(sizeof(SmartIrParams) == 24 && offsetof(SmartIrParams, channel) == 8);
static_assert(sizeof(LampParams) == 32 && offsetof(LampParams, type) == 9);
static_assert(sizeof(LaserParams) == 32);
static_assert(sizeof(SmartIrSetRecord) == 24 && offsetof(SmartIrSetRecord, type) == 9 &&
              offsetof(SmartIrSetRecord, param2) == 10);
static_assert(sizeof(SmartIrLightValue) == 12 && offsetof(SmartIrLightValue, channel) == 6 &&
              offsetof(SmartIrLightValue, value) == 8);

// Stored in the readers' order, not by channel: brightness 80 for channel 1 lands in element 2.
// The array is plain, so the code here reaches it through atomic_ref.
constinit uint16_t gSmrtIrLightValue[3] = {};

struct SmartIrHandle {
    Descriptor node;
    ViscaCommHandle* channel = nullptr;
    SmartIrCfg cfg{};

    // Also runs when KEL_smartIrCreate gives up half-way, so the channel may still be null. The
    // node member is destroyed after this body.
    ~SmartIrHandle()
    {
        if (channel)
            KEL_commViscaDeInit(channel);
    }
    bool onMcu() const { return cfg.valid == kLampsOnMcu; }
};

namespace {

// These share sendToMcu with the mixed lamps' command, which has the value 4, so a new command
// here needs another number.
enum McuCommand : uint32_t { kSetIr = 0, kSetLaser = 2, kSetLamp = 3 };
constexpr int32_t kMcuTimeoutMs = 5000;
constexpr uint32_t kMaxLamps = MIX_LAMP_MAX;
/// The driver sets only these lamp types directly.
constexpr uint8_t kDriverLampTypes[] = {3, 4, 5};

/// The element of gSmrtIrLightValue that keeps each channel: its readers take channels 0, 2 and 1 in that order.
constexpr size_t kElementOfChannel[] = {0, 2, 1};

// The channel must be below 3: nothing is checked here, and KEL_smartIrSetLightValue tests it
// first.
std::atomic_ref<uint16_t> element(size_t channel)
{
    return std::atomic_ref<uint16_t>{gSmrtIrLightValue[kElementOfChannel[channel]]};
}

/// One request to the driver for a lamp; the record as the driver left it, or false after logging.
bool setThroughDriver(const SmartIrHandle& handle, SmartIrSetRecord& record, Caller caller)
{
    if (handle.node.request(KEM_SMARTIR_SET, record) < 0) {
        logError(caller, "Fail to ioctl smartIR !\n");
        return false;
    }
    return true;
}

} // namespace

namespace kel::lamps {

// Returns the result of KEL_commViscaSend unchanged, so callers pass on its failure codes as they
// are.
int sendToMcu(ViscaCommHandle* channel, uint32_t command, const void* params, size_t size)
{
    PtzCmdRecord record{};
    record.command = command;
    record.answerWanted = 0;
    record.timeoutMs = kMcuTimeoutMs;
    // Parameters longer than the record's space are cut without an error; shorter ones leave zeros
    // behind them.
    std::memcpy(record.params, params, std::min(size, sizeof record.params));
    return KEL_commViscaSend(channel, &record);
}

// Channels above 2 are dropped with a warning in KEL_smartIrSetLightValue, so a mixed lamp with
// index 3 or more leaves no stored brightness.
void keepLightValue(const SmartIrSetRecord& record)
{
    SmartIrLightValue value{};
    value.channel = record.channel;
    value.value = record.brightness;
    KEL_smartIrSetLightValue(&value);
}

} // namespace kel::lamps

// `out` is written only after every step has succeeded; on an earlier return the unique_ptr
// releases whatever was already opened.
int KEL_smartIrCreate(void*, SmartIrHandle** out)
{
    if (!out)
        return KEL_FAIL("The paramenter phSmartIr or reserved is NULL!\n");
    Descriptor node = Descriptor::open(kSmartIrNode, O_RDWR);
    if (!node)
        return KEL_FAIL("Can't open %s\n", kSmartIrNode);
    std::unique_ptr<SmartIrHandle> handle{new (std::nothrow) SmartIrHandle{}};
    if (!handle)
        return KEL_FAIL("Fail to malloc memory!\n");
    handle->node = std::move(node);
    if (handle->node.request(KEM_SMARTIR_GET_CFG, handle->cfg) < 0)
        return KEL_FAIL("Fail to ioctl smartIR, get smrtIrCfg fail!\n");
    // For lamps on the micro-controller the driver's record is replaced by the peripheral
    // description, and commands go out on channel 0.
    if (handle->onMcu()) {
        handle->cfg = {};
        if (KEL_getPeripheralIrType(&handle->cfg) != 0)
            return -1;
        const ViscaCommDesc desc{.createFlag = 1, .channel = 0, .reserved = {}};
        if (KEL_commViscaInit(&desc, &handle->channel) < 0) {
            // Keeps the destructor from closing a channel that never opened.
            handle->channel = nullptr;
            return KEL_FAIL("[%s] KEL_commViscaInit fail\n", __func__);
        }
    }
    *out = handle.release();
    return 0;
}

int KEL_smartIrDelete(SmartIrHandle* handle)
{
    if (!handle)
        return KEL_FAIL("The paramenter phSmartIr is NULL!\n");
    delete handle;
    return 0;
}

// Asks the driver afresh, but takes the choice of route from the handle's own copy. After a
// failure `cfg` may already have been written to.
int KEL_smartIrGetCfg(SmartIrHandle* handle, SmartIrCfg* cfg)
{
    if (!handle || !cfg)
        return KEL_FAIL("The paramenter phSmartIr or pSmrtIrParams is NULL!\n");
    if (handle->node.request(KEM_SMARTIR_GET_CFG, *cfg) < 0)
        return KEL_FAIL("Fail to ioctl smartIR !\n");
    if (handle->onMcu()) {
        cfg->valid = kLampsOnMcu;
        if (KEL_getPeripheralIrType(cfg) != 0)
            return -1;
    }
    // The driver's count is not bounded: the record has six lamps.
    for (uint32_t i = 0; i < std::min(cfg->ledCount, kMaxLamps); ++i)
        KEL_INFO("smartIr Type:%d\n", cfg->led[i]);
    return 0;
}

// On the micro-controller route the parameters go out as they stand, the brightness is not stored,
// and the send's own result is returned.
int KEL_smartIrSetParamsEx(SmartIrHandle* handle, SmartIrParams* params)
{
    if (!handle || !params)
        return KEL_FAIL("The paramenter phSmartIr or pSmrtIrParams is NULL!\n");
    if (handle->onMcu()) {
        const int result = sendToMcu(handle->channel, kSetIr, params, sizeof *params);
        if (result != 0)
            KEL_WARN("[%s] [%d] [ret=%d]KEL_commSend error\n", __func__, params->channel, result);
        return result;
    }
    SmartIrSetRecord record{};
    record.param0 = params->param0;
    record.brightness = params->brightness;
    record.channel = params->channel;
    if (!setThroughDriver(*handle, record, Caller{}))
        return -1;
    // Stored only once the driver has accepted the value, so a refused request leaves the previous
    // brightness readable.
    keepLightValue(record);
    return 0;
}

int KEL_smartIrSetParams(SmartIrHandle* handle, SmartIrParams* params)
{
    if (!handle || !params)
        return KEL_FAIL("The paramenter phSmartIr or pSmrtIrParams is NULL!\n");
    // Writes into the caller's structure, whose channel stays 0 afterwards.
    params->channel = 0;
    return KEL_smartIrSetParamsEx(handle, params);
}

// Returns 0 even for a null value or an invalid channel, so the result does not tell whether
// anything was stored.
int KEL_smartIrSetLightValue(const SmartIrLightValue* value)
{
    if (!value)
        return 0;
    if (value->channel >= std::size(kElementOfChannel)) {
        KEL_WARN("invalid channel! \n");
        return 0;
    }
    // Only the low 16 bits are kept: 65541 is stored as 5.
    element(value->channel).store(static_cast<uint16_t>(value->value));
    return 0;
}

// Values come out in element order: values[1] is channel 2 and values[2] is channel 1. Each load
// is atomic on its own, so a concurrent set can fall between two of them.
int KEL_smartIrGetLightValue(uint16_t values[3])
{
    if (!values)
        return 0;
    for (size_t i = 0; i < std::size(gSmrtIrLightValue); ++i)
        values[i] = std::atomic_ref<uint16_t>{gSmrtIrLightValue[i]}.load();
    return 0;
}

int KEL_laserSetParam(SmartIrHandle* handle, LaserParams* params)
{
    if (!handle || !params)
        return KEL_FAIL("The paramenter phSmartIr=%p or pSmrtIrParams=%p is NULL!\n", static_cast<void*>(handle),
                        static_cast<void*>(params));
    const SmartIrCfg& cfg = handle->cfg;
    // Must come before the search below, which would otherwise run past the six entries of `led`.
    if (cfg.ledCount > kMaxLamps) {
        KEL_WARN("the light number beyong  max bumber\n");
        return -1;
    }
    // Lasers have no driver route here, so other boards get -1.
    if (!handle->onMcu())
        return -1;
    const uint32_t* lamps = cfg.led;
    if (std::find(lamps, lamps + cfg.ledCount, static_cast<uint32_t>(LAMP_TYPE_LASER)) == lamps + cfg.ledCount) {
        KEL_INFO("don't support laser light\n");
        return -1;
    }
    const int result = sendToMcu(handle->channel, kSetLaser, params, sizeof *params);
    if (result != 0)
        KEL_WARN(" KEL_commSend error\n");
    return result;
}

int KEL_lampSetParams(SmartIrHandle* handle, LampParams* params)
{
    if (!handle || !params)
        return KEL_FAIL("The paramenter phSmartIr or pSmrtIrParams is NULL!\n");
    if (handle->onMcu()) {
        const int result = sendToMcu(handle->channel, kSetLamp, params, sizeof *params);
        if (result != 0)
            KEL_WARN("[%s] [%d] [ret=%d]KEL_commSend error\n", __func__, params->channel, result);
        return result;
    }
    // Other types count as success with nothing sent: type 2 returns 0 without a request.
    if (std::find(std::begin(kDriverLampTypes), std::end(kDriverLampTypes), params->type) == std::end(kDriverLampTypes))
        return 0;
    SmartIrSetRecord record{};
    record.param0 = params->param0;
    record.brightness = params->brightness;
    record.channel = params->channel;
    // Unlike KEL_smartIrSetParamsEx, this does not store the brightness for
    // KEL_smartIrGetLightValue.
    return setThroughDriver(*handle, record, Caller{}) ? 0 : -1;
}
