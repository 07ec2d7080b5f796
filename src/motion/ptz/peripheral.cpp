// The dome's peripheral object: one per channel, counted in the channel's record, made on network speed domes only.
#include "motion/ptz/peripheral.h"

#include "base/buffer.h"
#include "base/bytes.h"
#include "base/counted.h"
#include "motion/ptz/channel_registry.h"
#include "motion/ptz/mcu_command.h"
#include "unbuilt.h"

#include <kel/category.h>
#include <kel/channel_map.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/video_transport.h>

#include <osa.h>

#include <array>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>

using namespace kel;
using namespace kel::peripheral;

static_assert(sizeof(Peripheral) == 512 && offsetof(Peripheral, getNetSwitchStatus) == 47 * sizeof(void*));
static_assert(sizeof(PeripheralDesc) == 128 && sizeof(PeriphLightValue) == 128 && sizeof(PeriphHeaterParam) == 128);
static_assert(offsetof(PeriphLightValue, nextLight) == 6 && offsetof(PeriphLightValue, thirdLight) == 12);
static_assert(offsetof(PeriphPowerStatus, extended) == 64 && offsetof(PeriphMultiTemperature, values) == 4);

namespace {

/// What the hardware identity says of a network speed dome.
constexpr int kSpeedDome = PRODUCT_SPEED_DOME;
constexpr int kNetworkDome = 4;
/// PTZ flag of a dome whose head has no micro-controller.
constexpr uint32_t kNoMcuPtzFlag = 8;
constexpr char kPanTiltDriver[] = "/dev/motorPtz";

/// The count is the record's own signed word, which survives its object, so the record cannot be a `Counted`.
using Count = References<CountPolicy{.signedCount = true}>;

constinit dome::ChannelRegistry<Peripheral> gPeripherals;
constinit std::array<PeripheralPriv, dome::kChannels> gPeripheralPriv{};

/// The sensor configuration's entries.
constexpr size_t kTemperatureEntrySize = 184;
constexpr size_t kEntryChannelAt = 0;
constexpr size_t kEntrySourceAt = 4;
constexpr size_t kEntryMcuChannelAt = 16;
constexpr uint16_t kEntryFromMcu = 1;

/// The camera module hears the temperature: channel 0, its type, and the tenths.
constexpr uint32_t kTemperatureMessageType = 145;
struct TemperatureMessage {
    uint32_t channel;
    uint32_t type;
    int32_t tenths;
    uint8_t reserved[132];
};
static_assert(sizeof(TemperatureMessage) == 144);
constexpr int kViscaTimeoutMs = 10000;

constexpr dome::McuCommand kReadMcuTemperature{6,  "Priph_getTemperatureValue",     107, true, dome::kAnswerTimeoutMs,
                                               {}, dome::answer(sizeof(int32_t), 8)};

/// The device is a network speed dome: on two chips, some logical channel is one; on one, this chip is.
bool isNetworkDome(Caller caller)
{
    const auto qualifies = [](int category, int subCategory) {
        if (category == kSpeedDome && subCategory == kNetworkDome)
            return true;
        KEL_INFO("only SD using network need to create Peripheral.\n");
        return false;
    };
    ChipInfo chip{};
    KEL_getChipInfo(&chip);
    if (chip.count <= 1)
        return qualifies(KEL_productGetHwidInfo(HWID_CATEGORY), KEL_productGetHwidInfo(HWID_SUB_CATEGORY));
    const auto count = static_cast<int>(KEL_chnMapGetTotalNum());
    for (int channel = 0; channel < count; ++channel) {
        const auto logical = static_cast<unsigned>(channel);
        if (!qualifies(KEL_productGetHwidInfoByChn(logical, HWID_CATEGORY),
                       KEL_productGetHwidInfoByChn(logical, HWID_SUB_CATEGORY)))
            continue;
        const char* name = nullptr;
        if (System_getGateGoryByChn(logical, &name) == 0 && name && std::string_view{name} == "SD")
            return true;
    }
    logWarning(caller, "can't find a SD channel\n");
    return false;
}

bool openCommandChannel(uint32_t channel, ViscaCommHandle*& handle, const char* name, Caller caller)
{
    const ViscaCommDesc desc{.createFlag = 0, .channel = channel, .reserved = {}};
    if (KEL_commViscaInit(&desc, &handle) == 0)
        return true;
    handle = nullptr;
    logError(caller, "[%s] KEL_commViscaInit fail\n", name);
    return false;
}

/// Decides where the channel's temperature comes from. Nothing here fails the creation.
void createTemperatureValue(PeripheralPriv& priv)
{
    constexpr char kName[] = "Priph_createTemperatureValue";
    const Caller caller{kName, __LINE__};
    priv.temperatureSource = TemperatureSource::None;
    priv.temperatureCommand = nullptr;
    priv.temperatureSensor = nullptr;
    if (unbuilt::KEL_tempCreate(nullptr, &priv.temperatureSensor) != 0) {
        priv.temperatureSensor = nullptr;
        priv.temperatureSource = TemperatureSource::OtherMcu;
        openCommandChannel(priv.channel, priv.temperatureCommand, kName, caller);
        return;
    }
    uint16_t count = 0;
    if (unbuilt::KEL_tempGetCfgNum(priv.temperatureSensor, &count) != 0) {
        KEL_INFO("get temp cfg num failed\n");
        priv.temperatureSource = TemperatureSource::Sensor;
        return;
    }
    Buffer<uint8_t> entries(size_t{count} * kTemperatureEntrySize);
    if (!entries) {
        logError(caller, "malloc failed\n");
        return;
    }
    if (unbuilt::KEL_tempGetCfg(priv.temperatureSensor, entries.data()) != 0) {
        logError(caller, "get temp cfg failed\n");
        return;
    }
    for (size_t at = 0; at < entries.size(); at += kTemperatureEntrySize) {
        const uint8_t* entry = entries.data() + at;
        if (load<uint32_t>(entry + kEntryChannelAt) != priv.channel)
            continue;
        if (load<uint16_t>(entry + kEntrySourceAt) != kEntryFromMcu) {
            priv.temperatureSource = TemperatureSource::Sensor;
            return;
        }
        priv.temperatureSource = TemperatureSource::OtherMcu;
        openCommandChannel(load<uint32_t>(entry + kEntryMcuChannelAt), priv.temperatureCommand, kName, caller);
        return;
    }
    priv.temperatureSource = TemperatureSource::OtherMcu;
}

void releaseTemperature(PeripheralPriv& priv)
{
    if (priv.temperatureSource == TemperatureSource::Sensor && priv.temperatureSensor)
        unbuilt::KEL_tempDelete(priv.temperatureSensor);
    if (priv.temperatureSource == TemperatureSource::OtherMcu && priv.temperatureCommand)
        KEL_commViscaDeInit(priv.temperatureCommand);
}

int Priph_addRef(Peripheral* thiz)
{
    return thiz ? 0 : KEL_FAIL("thiz=%p para is NULL\n", static_cast<void*>(thiz));
}

int Priph_release(Peripheral* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz=%p para is NULL\n", static_cast<void*>(thiz));
    PeripheralPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    const Lock lock{gPeripherals.mutex()};
    return Count{priv->refCount}.release([priv, thiz] {
        KEL_INFO("release pPeripheralObj!\n");
        KEL_commViscaDeInit(priv->command);
        releaseTemperature(*priv);
        gPeripherals.clear(priv->channel, thiz);
        delete thiz;
        priv->refCount = 0;
    });
}

int checkInfo(Peripheral* thiz, void* info, Caller caller = {})
{
    if (!thiz || !info)
        return fail(caller, "pParam=%p thiz=%p para is NULL\n", info, static_cast<void*>(thiz));
    return 0;
}

int Priph_attachInfo(Peripheral* thiz, void* info)
{
    return checkInfo(thiz, info);
}

int Priph_detachInfo(Peripheral* thiz, void* info)
{
    return checkInfo(thiz, info);
}

/// Tells the camera module the temperature, which it does not answer. Its failure line names this function.
int KEL_updateTemperatureValue(int32_t tenths)
{
    TemperatureMessage message{.channel = 0, .type = kTemperatureMessageType, .tenths = tenths, .reserved = {}};
    uint32_t length = sizeof message;
    const int status = VISCA_sendMsg(&message, &length, kViscaTimeoutMs, 0);
    if (status != 0)
        KEL_ERROR("KEL_updateTemperatureValue VISCA_sendMsgNoack fail, status=%d\n", status);
    return status;
}

int Priph_getTemperatureValue(Peripheral* thiz, int32_t* temperature)
{
    if (!thiz || !temperature)
        return KEL_FAIL("pParam=%p thiz=%p para is NULL\n", static_cast<void*>(temperature), static_cast<void*>(thiz));
    PeripheralPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    switch (priv->temperatureSource) {
    case TemperatureSource::Sensor:
        if (const int result = sampleTemperature(priv->temperatureSensor, *temperature); result != 0)
            return result;
        return KEL_updateTemperatureValue(*temperature);
    case TemperatureSource::OtherMcu:
        return dome::sendCommand(priv->temperatureCommand, kReadMcuTemperature, nullptr, temperature,
                                 dome::SendFailure::CodeOnly, dome::callerOf(kReadMcuTemperature));
    case TemperatureSource::None:
        break;
    }
    return 0;
}

void fillMcuSlots(Peripheral& object)
{
    object.addRef = Priph_addRef;
    object.release = Priph_release;
    object.attachInfo = Priph_attachInfo;
    object.detachInfo = Priph_detachInfo;
    object.getTemperatureValue = Priph_getTemperatureValue;
    fillCommandSlots(object);
}

bool hasNoMcu()
{
    uint32_t flag = 0;
    if (KEL_getPeripheralPtzflag(&flag) != 0)
        KEL_WARN("KEL_getPeripheralPtzflag Failed!\n");
    const bool driverHead = access(kPanTiltDriver, F_OK) == 0 || flag == kNoMcuPtzFlag;
    return driverHead && KEL_productGetHwidInfo(HWID_CATEGORY) == kSpeedDome;
}

/// The channel's new object, with its variant's slots and handles; null when it cannot be had.
std::unique_ptr<Peripheral> makeObject(PeripheralPriv& priv, uint32_t channel, Caller caller)
{
    KEL_INFO("object not exit and create\n");
    std::unique_ptr<Peripheral> object{new (std::nothrow) Peripheral{}};
    if (!object) {
        logError(caller, "malloc(Peripheral) failed \n");
        return nullptr;
    }
    if (hasNoMcu()) {
        fillLocalSlots(*object);
        return object;
    }
    if (!openCommandChannel(channel, priv.command, "createPeripheral", caller))
        return nullptr;
    priv.channel = channel;
    createTemperatureValue(priv);
    fillMcuSlots(*object);
    return object;
}

} // namespace

PeripheralPriv* kel::peripheral::privOf(Peripheral* thiz, Caller caller)
{
    if (!thiz)
        return nullptr;
    if (!thiz->priv)
        logError(caller, "thiz->priv is NULL\n");
    return static_cast<PeripheralPriv*>(thiz->priv);
}

int kel::peripheral::sampleTemperature(void* sensor, int32_t& tenths)
{
    struct Sample {
        int32_t degrees;
        uint32_t reserved0;
        uint32_t sensor;
        uint32_t reserved1;
    } sample{};
    static_assert(sizeof(Sample) == 16);
    const int result = unbuilt::KEL_tempSample(sensor, &sample);
    tenths = result == 0 ? sample.degrees * 10 : -1000;
    return result;
}

int createPeripheral(const PeripheralDesc* desc, Peripheral** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or wrapper is NULL!\n");
    if (!dome::ChannelRegistry<Peripheral>::valid(desc->channel))
        return KEL_FAIL("desc->channel %d is so big !\n", static_cast<int>(desc->channel));
    if (static_cast<int>(KEL_chnMapGetTotalNum()) < 0) {
        KEL_WARN("can't find  channel num \n");
        return OSA_EFAIL;
    }
    if (!isNetworkDome({}))
        return OSA_EFAIL;
    uint32_t sellType = 1;
    KEL_getPeripheralSellType(&sellType);
    if (sellType == 0) {
        KEL_INFO("sell camera needn't to create Peripheral.\n");
        return OSA_EFAIL;
    }

    // Creation and release of a channel take the family's lock, so that two threads never make one channel twice.
    const Lock lock{gPeripherals.mutex()};
    PeripheralPriv& priv = gPeripheralPriv[desc->channel];
    if (Peripheral* existing = gPeripherals.find(desc->channel)) {
        if (priv.refCount > 0) {
            Count{priv.refCount}.share();
            KEL_INFO("object exit and add reference(%d) one time!\n", static_cast<int>(priv.refCount));
        } else {
            KEL_WARN("object exit and but reference=%d!\n", static_cast<int>(priv.refCount));
            Count{priv.refCount}.start();
        }
        *out = existing;
        return 0;
    }
    std::unique_ptr<Peripheral> object = makeObject(priv, desc->channel, {});
    if (!object)
        return OSA_EFAIL;
    priv.channel = desc->channel;
    Count{priv.refCount}.start();
    object->priv = &priv;
    gPeripherals.set(desc->channel, object.get());
    *out = object.release();
    return 0;
}

int Priph_PowerManager_4G(uint8_t first, uint8_t second)
{
    const PeripheralDesc desc{};
    Peripheral* periph = nullptr;
    if (createPeripheral(&desc, &periph) != 0 || !periph) {
        KEL_ERROR("createPeripheral failed!\n");
        if (!periph)
            KEL_ERROR("periph is NULL \n");
        return OSA_EFAIL;
    }
    if (!periph->usbPowerManager)
        return KEL_FAIL("periph->usbPowerManager is NULL \n");
    PeriphRecord32 record{};
    record.bytes[0] = first;
    record.bytes[1] = second;
    return periph->usbPowerManager(periph, &record);
}

int Priph_getSwitchStatus()
{
    const PeripheralDesc desc{};
    Peripheral* periph = nullptr;
    if (createPeripheral(&desc, &periph) != 0 || !periph)
        return KEL_FAIL("createPeripheral failed!\n");
    // A dome without the micro-controller's switch cannot say, and a failed answer says nothing of the link: both
    // are failures, never a link that is up.
    if (!periph->getNetSwitchStatus)
        return KEL_FAIL("periph->getNetSwitchStatus is NULL \n");
    uint32_t first = 0;
    uint32_t second = 0;
    if (periph->getNetSwitchStatus(periph, &first, &second) != 0)
        return KEL_FAIL("Priph_getNetSwitchStatus failed!\n");
    return (second & 1U) ? 0 : 1;
}
