// The flash-lamp object: what the camera's FPGA says of its video timing and lamps, the flash-port mask, and the
// lamp counts that the lamp driver gives.
#include "peripherals/lamps/flash_lamp.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"
#include "core/product_settings.h"

#include <kel/object.h>
#include <kel/product.h>

#include <algorithm>
#include <fcntl.h>
#include <span>

using namespace kel;
using namespace kel::lamps;

static_assert(sizeof(FlashLampDesc) == 8);
static_assert(sizeof(FlashLampCaps) == 128 && offsetof(FlashLampCaps, individualLamp) == 2 &&
              offsetof(FlashLampCaps, maxDelayTime) == 4 && offsetof(FlashLampCaps, frequencyCount) == 12 &&
              offsetof(FlashLampCaps, frequencies) == 16 && offsetof(FlashLampCaps, minDelayTime) == 20);
static_assert(sizeof(FlashLampOptions) == 56 && offsetof(FlashLampOptions, dutyCycle) == 14 &&
              offsetof(FlashLampOptions, newFlashValue) == 16 && offsetof(FlashLampOptions, lampPolarity) == 20 &&
              offsetof(FlashLampOptions, lampIndex) == 52);
static_assert(sizeof(FlashLampState) == 128);
static_assert(offsetof(FlashLamp, workMode) == 8 * sizeof(void*) &&
              offsetof(FlashLamp, workModeEx) == 12 * sizeof(void*) && sizeof(FlashLamp) == 128 * sizeof(void*));
static_assert(offsetof(FlashLampPriv, caps) == 12 && offsetof(FlashLampPriv, pixelActHigh) == 140);

namespace {

constexpr uint8_t kCommandSocs[] = {35, 52, 45, 64};
constexpr uint8_t kIndividualSocs[] = {35, 52, 45};

// Registers of FPGAs that take no commands.
constexpr uint32_t kPixelActRegister = 249;
constexpr uint32_t kVideoCapsRegister = 255;
constexpr uint32_t kPixelClockRegister = 251;
constexpr uint32_t kSyncLampCapsRegister = 229;

constexpr uint32_t k60HzBit = 1U << 15;
constexpr float k50HzRates[] = {50, 25, 16.7F, 12.5F, 10, 8.3F};
constexpr float k60HzRates[] = {60, 30, 20, 15, 12, 10};

constexpr uint32_t kSyncIndividualBit = 1U << 24;
constexpr uint32_t kPulseIndividualBit = 1U << 20;

constexpr int32_t kCommandMaxDelay = 6000;
constexpr int32_t kCommandMinDelay = -3000;
constexpr int32_t kNoRangeMinDelay = -1000;
constexpr int32_t kDelayUnit = 100;

constexpr uint32_t kSyncMaxFlash = 6000;
constexpr uint32_t kPulseMaxFlash = 960;
constexpr uint32_t kStandard60Hz = 1;

constexpr char kLampNode[] = "/dev/kemlamp";
constexpr char kCountNode[] = "/dev/cap485";
/// Where this node exists, the lamp driver gives the counts.
constexpr char kSnapNode[] = "/dev/SnapKEM";

/// A frequency list: its entries, of which the first may be the frame rate, written at each create.
struct FrequencyList {
    uint32_t entries[4];
    uint32_t count;
    bool startsWithFps;
};

constinit FrequencyList dualRateList{{0, 100}, 2, true};
constinit FrequencyList standard60List{{0, 60, 120}, 3, true};
constinit FrequencyList standard50List{{0, 50, 100}, 3, true};
constinit FrequencyList fixedRateList{{100}, 1, false};
constinit FrequencyList multiList{{0, 25, 50, 100}, 4, false};

/// The process's one flash-port mask: bit p a sync port, with bit p+16 too a multi port, both clear a strobe port.
constinit uint32_t flashPortMask = 0;

/// The last object of each kind. An entry stays when its object goes: the registry's bit says whether it stands.
constinit FlashLamp* objects[FLASH_LAMP_KIND_COUNT] = {};
constinit Mutex createMutex;

std::atomic_ref<uint32_t> registryWord()
{
    return std::atomic_ref<uint32_t>{g_obj_created_libkel[OBJ_FAMILY_FLASH_LAMP]};
}

/// A bit of the 32-bit mask; none for positions beyond 31.
constexpr uint32_t bitAt(uint32_t position)
{
    return position < 32 ? 1U << position : 0;
}

int KEL_flashLampAddref(FlashLamp* thiz)
{
    FlashLampObject* self = checked(thiz, __func__);
    return self ? self->addRef() : -1;
}

int KEL_flashLampRelease(FlashLamp* thiz)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self)
        return -1;
    const Lock lock{createMutex};
    return self->release() == 0 ? 0 : KEL_FAIL("release error\n");
}

int KEL_flashLampGetcaps(FlashLamp* thiz, FlashLampCaps* caps)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self || !caps)
        return -1;
    *caps = self->priv().caps;
    return 0;
}

/// A word of the FPGA, by command where it takes commands and by register elsewhere.
bool readWord(FlashLampPriv& priv, uint32_t command, uint32_t address, uint32_t& value)
{
    value = 0;
    if (commandSoc())
        return KEL_fpgaGetConfig(priv.fpga, command, &value) == 0;
    return KEL_fpgaGetRegValue(priv.fpga, address, &value) == 0;
}

/// Reads what the FPGA says of its timing and lamps. A failed read ends it, and the fields read so far stay.
void readVideoCaps(FlashLampPriv& priv)
{
    const Caller caller{"flashLamp_getVideoCaps"};
    const bool commands = commandSoc();
    uint32_t word = 0;
    if (!readWord(priv, CMD_FPGA_PIXEL_ACT, kPixelActRegister, word)) {
        logError(caller, "get PIXEL_ACT_ADDR failed!\n");
        return;
    }
    priv.pixelActHigh = commands ? word >> 16 : (word >> 12) & 0x1FFF;
    priv.pixelActLow = commands ? word & 0xFFFF : word & 0xFFF;

    if (!readWord(priv, CMD_FPGA_VIDEO_CAP, kVideoCapsRegister, word)) {
        logError(caller, "get FPGA_CAPS_ADDR failed!\n");
        return;
    }
    const bool is60Hz = (word & k60HzBit) != 0;
    const uint32_t rate = (word >> 12) & 0x7;
    if (rate < std::size(k50HzRates))
        priv.fps = is60Hz ? k60HzRates[rate] : k50HzRates[rate];
    else
        logError(caller, is60Hz ? "unknow NTSC fps\n" : "unknow PAL fps\n");
    KEL_INFO("%s, fps %f\n", caller.function, static_cast<double>(priv.fps));

    if (!readWord(priv, CMD_FPGA_PIXEL_CLOCK, kPixelClockRegister, word)) {
        logError(caller, "get PIXEL_CLOCK_ADDR failed!\n");
        return;
    }
    priv.pixelClock = word / 1000;

    if (commands) {
        priv.caps.maxDelayTime = kCommandMaxDelay;
        priv.caps.minDelayTime = kCommandMinDelay;
    } else {
        word = 0;
        if (KEL_fpgaGetRegValue(priv.fpga, kSyncLampCapsRegister, &word) != 0) {
            logError(caller, "get SYNC_LAMP_CAPS_ADDR failed!\n");
            return;
        }
        // The upper field is a 12-bit negative number.
        priv.caps.maxDelayTime = word == 0 ? 0 : static_cast<int32_t>(word & 0xFFF) * kDelayUnit;
        priv.caps.minDelayTime =
            word == 0 ? kNoRangeMinDelay : (static_cast<int32_t>((word >> 12) & 0xFFF) - 4096) * kDelayUnit;
    }

    if (!individualSoc() || priv.type == FLASH_LAMP_CONSTANT)
        return;
    const bool pulse = priv.type == FLASH_LAMP_PULSE;
    word = 0;
    if (KEL_fpgaGetConfig(priv.fpga, pulse ? CMD_FPGA_GET_PULSE_FLASH_INDVDL_CAP : CMD_FPGA_GET_SYNC_FLASH_INDVDL_CAP,
                          &word) != 0) {
        logError(caller, "get CMD_FPGA_SYNCLAMPINDEP_CAP failed!\n");
        return;
    }
    priv.caps.individualLamp = (word & (pulse ? kPulseIndividualBit : kSyncIndividualBit)) != 0;
    KEL_INFO("Flash individual lamp[%d] cfg caps %d\n", priv.type, priv.caps.individualLamp);
}

/// The sync or multi kind's frequencies by product; null when the FPGA cannot say which standard it runs.
FrequencyList* chooseFrequencies(FlashLampPriv& priv)
{
    using namespace settings;
    if (productBeginsWith(kFlashDualRateModels))
        return &dualRateList;
    if (productBeginsWith(kFlashStandardRateModels)) {
        uint32_t standard = 0;
        if (KEL_fpgaGetConfig(priv.fpga, CMD_FPGA_GET_STAND, &standard) != 0)
            return nullptr;
        return standard == kStandard60Hz ? &standard60List : &standard50List;
    }
    if (productBeginsWith(kFlashFixedRateModels))
        return &fixedRateList;
    return priv.multi ? &multiList : &standard50List;
}

/// Fills what the kind has; false when the lamp cannot be made.
bool fillKind(FlashLampObject& object, Caller caller)
{
    FlashLamp& table = object.table;
    FlashLampPriv& priv = object.priv();
    switch (priv.type) {
    case FLASH_LAMP_SYNC:
    case FLASH_LAMP_MULTI: {
        priv.multi = priv.type == FLASH_LAMP_MULTI;
        KEL_INFO("maxDelayTime = %d, minDelayTime = %d\n", priv.caps.maxDelayTime, priv.caps.minDelayTime);
        priv.caps.maxFlashValue = kSyncMaxFlash;
        FrequencyList* list = chooseFrequencies(priv);
        if (!list)
            return false;
        if (list->startsWithFps)
            list->entries[0] = static_cast<uint32_t>(priv.fps);
        priv.caps.frequencyCount = list->count;
        priv.caps.frequencies = list->entries;
        table.workMode = KEL_synFlashWorkMode;
        table.setOption = KEL_synFlashSetOption;
        if (object.individual())
            table.workModeEx = KEL_synFlashWorkModeEx;
        return true;
    }
    case FLASH_LAMP_PULSE:
        priv.caps.maxFlashValue = kPulseMaxFlash;
        table.workMode = KEL_pulseFlashWorkMode;
        table.setOption = KEL_pulseFlashSetOption;
        table.setState = KEL_pluseFlashSetState;
        if (object.individual())
            table.workModeEx = KEL_pulseFlashWorkModeEx;
        if (exists(kLampNode)) {
            priv.lampFd = Descriptor::open(kLampNode, O_RDWR).release();
            if (priv.lampFd < 0)
                logError(caller, "Can't open %s \n", kLampNode);
        }
        return true;
    case FLASH_LAMP_CONSTANT:
        table.workMode = KEL_constantLampWorkMode;
        table.setOption = KEL_constantLampSetOption;
        return true;
    default:
        logError(caller, "desc->type:%d\n", priv.type);
        return false;
    }
}

/// One of the counts that the lamp driver gives, from /dev/cap485 or from the lamp driver's configuration.
struct LampCount {
    const char* name; ///< The function, which its lines name.
    uint32_t countRequest;
    const char* countFailure;
    size_t configOffset;
    const char* result;
};

/// What the lamp driver's configuration request fills.
struct LampConfig {
    uint8_t bytes[384];
};
constexpr Request<LampConfig> KEM_LAMP_GET_CONFIG{0xc0044c00};
constexpr size_t kConstantSupportOffset = 256;
constexpr uint32_t kConstantSupported = 1;

constexpr LampCount kFlashCount{"getFlashLampCount", 0x4004678b, "Warn: Fail to get Flash num\n", 4,
                                "getFlashLampCount %d\n"};
constexpr LampCount kFlashTypeCount{"getFlashLampTypeCount", 0x4004678a, "Warn: Fail to get Flash type num\n", 0,
                                    "getFlashLampTypeCount %d\n"};
constexpr LampCount kStrobeTypeCount{"getStroboscopicLampTypeCount", 0x4004678f, "Warn: Fail to get Flash type num\n",
                                     128, "getStroboscopicLampTypeCount %d\n"};
constexpr LampCount kConstantTypeCount{"getConstantLampTypeCount", 0x40046790, "Warn: Fail to get Flash type num\n",
                                       260, "getConstantLampTypeCount:%d\n"};

int readCount(const LampCount& count)
{
    const bool fromConfig = exists(kSnapNode);
    const char* path = fromConfig ? kLampNode : kCountNode;
    const Descriptor node = Descriptor::open(path, O_RDWR);
    if (!node) {
        KEL_INFO("Warn: Fail to open devices %s\n", path);
        return -1;
    }
    uint32_t value = 0;
    if (!fromConfig) {
        if (node.rawRequest(count.countRequest, &value) < 0) {
            KEL_INFO("%s", count.countFailure);
            return -1;
        }
    } else {
        LampConfig config{};
        if (node.request(KEM_LAMP_GET_CONFIG, config) < 0) {
            KEL_INFO("Warn: Fail to get Flash num\n");
            return -1;
        }
        if (&count == &kConstantTypeCount &&
            load<uint32_t>(config.bytes + kConstantSupportOffset) != kConstantSupported) {
            logError(Caller{count.name}, "Not support!Check out your KEM configuration.\n");
            return 0;
        }
        value = load<uint32_t>(config.bytes + count.configOffset);
    }
    KEL_INFO(count.result, static_cast<int>(value));
    return static_cast<int>(value);
}

} // namespace

namespace kel::lamps {

FlashLampObject::FlashLampObject(uint32_t kind)
{
    common.type = kind;
    common.lampFd = -1;
    table.priv = &common;
    table.addRef = KEL_flashLampAddref;
    table.release = KEL_flashLampRelease;
    table.getCaps = KEL_flashLampGetcaps;
    table.setFlashPort = KEL_setFlashPort;
}

FlashLampObject::~FlashLampObject()
{
    if (common.fd > 0)
        Descriptor{common.fd}.close();
    if (common.lampFd > 0)
        Descriptor{common.lampFd}.close();
    if (common.fpga)
        KEL_fpgaDelete(common.fpga);
    KEL_fpgaDeinit();
}

void FlashLampObject::retire()
{
    const uint32_t kind = common.type;
    delete this;
    registryWord().fetch_and(~bitAt(kind));
}

FlashLampObject* checked(FlashLamp* thiz, const char* name)
{
    return verify_para_comm(thiz, VERIFY_PRIVATE_DATA, name) == 0 ? FlashLampObject::of(thiz) : nullptr;
}

bool socIn(std::span<const uint8_t> socs)
{
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    return std::find(socs.begin(), socs.end(), soc) != socs.end();
}

bool commandSoc()
{
    return socIn(kCommandSocs);
}

bool individualSoc()
{
    return socIn(kIndividualSocs);
}

} // namespace kel::lamps

int createFlashLamp(FlashLampDesc* desc, FlashLamp** out)
{
    // Whatever fails, the caller is left holding no lamp.
    if (out)
        *out = nullptr;
    if (!desc || !out)
        return -1;
    if (KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_TRAFFIC_CAMERA)
        return 0;
    // The kind indexes the registry's word and the object table.
    if (desc->type >= FLASH_LAMP_KIND_COUNT)
        return KEL_FAIL("desc->type:%d\n", desc->type);

    const Lock lock{createMutex};
    if ((registryWord().load() & bitAt(desc->type)) != 0) {
        *out = objects[desc->type];
        return *out ? 0 : -1;
    }

    const Caller caller;
    std::unique_ptr<FlashLampObject> object = FlashLampObject::make(desc->type);
    if (!object)
        return fail(caller, "malloc(VideoInput) failed \n");
    FlashLampPriv& priv = object->priv();
    if (KEL_fpgaInit() != 0)
        return fail(caller, "Fail to init fpga!\n");
    if (KEL_fpgaCreate(nullptr, &priv.fpga) != 0) {
        priv.fpga = nullptr;
        KEL_INFO("Warn: Fail to create FPGA!\n");
        return -1;
    }
    readVideoCaps(priv);
    if (!fillKind(*object, caller))
        return -1;

    *out = &object.release()->table;
    objects[desc->type] = *out;
    registryWord().fetch_or(bitAt(desc->type));
    return 0;
}

int KEL_setFlashPort(FlashLamp* thiz, uint32_t kind, uint8_t* ports, uint32_t count)
{
    FlashLampObject* self = FlashLampObject::of(thiz);
    if (!self || !ports)
        return -1;
    if (count > 32)
        KEL_ERROR("Parameter dataArraySize is outsize!\n");
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t sync = bitAt(ports[i]);
        const uint32_t multi = bitAt(ports[i] + 16U);
        if (kind == FLASH_LAMP_SYNC)
            flashPortMask = (flashPortMask | sync) & ~multi;
        else if (kind == FLASH_LAMP_PULSE)
            flashPortMask &= ~(sync | multi);
        else if (kind == FLASH_LAMP_MULTI)
            flashPortMask |= sync | multi;
        else
            KEL_ERROR("Parameter FlashLampTyp error!\n");
    }
    KEL_INFO("setFlashPort value =0x%x\n", flashPortMask);
    uint32_t mask = flashPortMask;
    if (KEL_fpgaSetConfig(self->priv().fpga, CMD_MIX_FLASH_TYPE, &mask) != 0)
        return KEL_FAIL("KEL_fpgaSetConfig failed\n");
    return 0;
}

int getFlashLampCount()
{
    return readCount(kFlashCount);
}

int getFlashLampTypeCount()
{
    return readCount(kFlashTypeCount);
}

int getStroboscopicLampTypeCount()
{
    return readCount(kStrobeTypeCount);
}

int getConstantLampTypeCount()
{
    return readCount(kConstantTypeCount);
}
