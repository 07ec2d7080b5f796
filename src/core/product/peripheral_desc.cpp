// The boot parameter "peripheral", which production writes.
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/peripheral_desc.h>

#include <osa.h>

#include <algorithm>
#include <cstdlib>

using namespace kel;

static_assert(sizeof(SmartIrCfg) == 44 && offsetof(SmartIrCfg, valid) == 28 && offsetof(SmartIrCfg, ledAbility) == 32);
static_assert(sizeof(MixLampEntry) == 16 && offsetof(MixLampCfgs, lamps) == 4);
static_assert(sizeof(LightingControlCaps) == 64 && offsetof(LightingControlCaps, middleLightNumber) == 32);

namespace {

constexpr size_t kTextSize = 128;

enum Field : uint32_t {
    kPresence = 0,
    kLampId = 1,
    kCvbsType = 2,
    kSellType = 8,
    kPtzFlag = 8,
    kAlarms = 9,
    kUsbFlag = 13,
    kCustomerFlag = 16,
};

class PeripheralDesc {
public:
    PeripheralDesc() : exists_{getBootParameter("peripheral", text_, sizeof text_) == 0} {}

    bool exists() const { return exists_; }
    bool isValid() const { return field(kPresence) > 0; }
    int field(uint32_t number, uint32_t base = 16) const
    {
        return KEL_peripheralParserByBase(text_, sizeof text_, number, base);
    }

private:
    char text_[kTextSize]{};
    bool exists_;
};

struct IrLayout {
    uint8_t count;
    uint8_t leds[3];
    uint8_t ability;
};

constexpr IrLayout kDefaultIrLayout{2, {5, 3}, 0};
/// By IR type.
constexpr IrLayout kIrLayouts[] = {
    {}, {3, {5, 3, 4}, 0}, {3, {5, 3, 4}, 0}, {1, {6}, 0}, {3, {7, 8, 9}, 0}, {1, {6}, 0}, {3, {5, 3, 2}, 1},
};

constexpr int kTwoChannelLamps = 0x151;
constexpr int kOneChannelLamps = 0x181;

/// The three lamps of a lamp id. The micro-controller drives them all, and all are of one kind.
struct LampPlace {
    uint8_t subKind;
    uint8_t commandChannel;
};
constexpr uint8_t kLampKind = 3;
constexpr LampPlace kTwoChannelPlaces[] = {{0, 0}, {0, 1}, {2, 1}};
constexpr LampPlace kOneChannelPlaces[] = {{2, 0}, {1, 0}, {0, 0}};

constexpr char kNullArgument[] = "Input Param is NULL\n";
constexpr char kUnknownId[] = "Can't match id %d !\n";

/// A lamp id holds the IR type in its second or third byte.
uint32_t irTypeOf(uint32_t value)
{
    if (value <= 0xf)
        return value;
    const uint8_t second = value >> 8;
    return second < std::size(kIrLayouts) ? second : static_cast<uint8_t>(value >> 16);
}

void apply(const IrLayout& layout, SmartIrCfg& cfg)
{
    cfg.ledCount = layout.count;
    std::copy_n(layout.leds, layout.count, cfg.led);
    cfg.valid = 1;
    cfg.ledAbility = layout.ability;
}

int getField(uint32_t field, uint32_t* value, Caller caller = {})
{
    if (!value)
        return fail(caller, kNullArgument);
    const PeripheralDesc desc;
    if (!desc.exists())
        return fail(caller, "Get peripheral Failed! \r\n");
    if (desc.isValid())
        *value = desc.field(field);
    return 0;
}

/// For the fields that count without a valid description. False without the parameter.
bool getFlag(Field field, uint32_t base, uint32_t& value)
{
    const PeripheralDesc desc;
    if (desc.exists())
        value = desc.field(field, base);
    return desc.exists();
}

int getLampId(int& id, Caller caller = {})
{
    const PeripheralDesc desc;
    if (!desc.exists())
        return fail(caller, "getBootParameter err !\n");
    if (!desc.isValid())
        return fail(caller, "KEL_peripheralParser bit0 err !\n");
    id = desc.field(kLampId);
    return 0;
}

} // namespace

int KEL_peripheralParserByBase(const char* text, uint32_t length, uint32_t field, uint32_t base)
{
    if (!text || length == 0)
        return 0;
    std::string_view rest{text, strnlen(text, length - 1)};
    std::string_view token = nextToken(rest, ":");
    for (; field > 0 && !token.empty(); --field)
        token = nextToken(rest, ":");

    char number[kTextSize];
    copyText(number, token);
    return strtol(number, nullptr, static_cast<int>(base));
}

int KEL_getPeripheralType(uint32_t field, uint32_t* value)
{
    return getField(field, value);
}

int KEL_getPeripheralSellType(uint32_t* value)
{
    return getField(kSellType, value);
}

int KEL_getCvbsType(uint32_t* value)
{
    return getField(kCvbsType, value);
}

int KEL_getPeripheralAlarm(uint32_t* inputs, uint32_t* outputs)
{
    if (!inputs || !outputs)
        return KEL_FAIL(kNullArgument);
    const PeripheralDesc desc;
    if (!desc.isValid())
        return 0;
    const uint32_t alarms = desc.field(kAlarms);
    *inputs = (alarms >> 4) & 0xf;
    *outputs = alarms & 0xf;
    KEL_INFO("alarm %x\n", alarms);
    return 0;
}

int KEL_getPeripheralIrType(SmartIrCfg* cfg)
{
    if (!cfg)
        return KEL_FAIL(kNullArgument);
    cfg->ledAbility = 0;
    const PeripheralDesc desc;
    if (!desc.exists()) {
        apply(kDefaultIrLayout, *cfg);
    } else if (desc.isValid()) {
        const uint32_t type = irTypeOf(desc.field(kLampId));
        apply(type < std::size(kIrLayouts) ? kIrLayouts[type] : IrLayout{}, *cfg);
        KEL_INFO("type=%d ledCount=%d , ledAbility = %d\n", type, cfg->ledCount, cfg->ledAbility);
    }
    return 0;
}

int KEL_getPeripheralLampCaps(uint32_t channel, LightingControlCaps* caps)
{
    if (!caps)
        return KEL_FAIL(kNullArgument);
    *caps = {};
    int id = 0;
    if (getLampId(id) != 0)
        return OSA_EFAIL;
    if (id != kTwoChannelLamps)
        return KEL_FAIL(kUnknownId, id);

    if (channel == 0)
        *caps = {.support = 1, .nearLightNumber = 1, .modeWords = {3, 25}};
    else if (channel == 1)
        *caps = {.support = 1, .nearLightNumber = 1, .farLightNumber = 1, .modeWords = {1, 27}};
    else
        return KEL_FAIL("Can't match Chn %d !\n", channel);
    return 0;
}

int KEL_getPeripheralLampType(MixLampCfgs* cfgs)
{
    if (!cfgs)
        return KEL_FAIL(kNullArgument);
    int id = 0;
    if (getLampId(id) != 0)
        return OSA_EFAIL;
    if (id != kTwoChannelLamps && id != kOneChannelLamps)
        return KEL_FAIL(kUnknownId, id);

    cfgs->count = 0;
    for (const LampPlace& place : id == kTwoChannelLamps ? kTwoChannelPlaces : kOneChannelPlaces) {
        MixLampEntry& lamp = cfgs->lamps[cfgs->count++];
        lamp.onMcu = 1;
        lamp.kind = kLampKind;
        lamp.subKind = place.subKind;
        lamp.commandChannel = place.commandChannel;
    }
    return 0;
}

int KEL_getPeripheralPtzflag(uint32_t* value)
{
    if (!value)
        return KEL_FAIL(kNullArgument);
    if (getFlag(kPtzFlag, 16, *value))
        KEL_INFO("ptz_flag is %u \n", *value);
    return 0;
}

int KEL_getPeripheralTamoflag(uint32_t* value)
{
    if (!value)
        return KEL_FAIL(kNullArgument);
    getFlag(kCustomerFlag, 16, *value);
    return 0;
}

int KEL_getPeripheralUsbflag(uint32_t* value)
{
    if (!value)
        return KEL_FAIL(kNullArgument);
    if (getFlag(kUsbFlag, 10, *value))
        KEL_WARN("usb_flag is %u \n", *value);
    return 0;
}
