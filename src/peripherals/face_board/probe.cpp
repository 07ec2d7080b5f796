// The face board's state probe: power adapters, the battery from its own node or the micro-controller, the voltage
// monitor and the USB error count.
#include "base/log.h"
#include "core/product_settings.h"
#include "peripherals/face_board/object.h"
#include "unbuilt.h"

#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

#include <cstdio>
#include <unistd.h>

using namespace kel;
using namespace kel::faceboard;

namespace {

constexpr uint32_t kMcuFaceBoardState = 0;
constexpr uint8_t kChargingBit = 0x01;
constexpr uint8_t kLevelBits = 0x7f;
constexpr uint32_t kPowerAdapterBit = 0x1;
constexpr uint32_t kUsbAdapterBit = 0x2;

/// The battery node's state record: the level, the charging flag and the status code in words 1 to 3.
struct BatteryState {
    uint32_t words[16];
};

/// The micro-controller's face-board state.
struct McuState {
    uint32_t whole;
    uint32_t hundredths;
    uint32_t reserved2[2];
    uint32_t batteryStatus;
    uint32_t level;
    uint32_t statusCode;
    uint32_t reserved7[33];
};

static_assert(sizeof(BatteryState) == 64 && sizeof(McuState) == 160);

/// Battery sources whose readings come from the micro-controller.
constexpr uint32_t kSampledByMcu = 0;
constexpr uint32_t kSampledByMcuToo = 2;

/// The two products whose micro-controller reports the value but whose battery level comes from the battery node.
bool levelFromBatteryNode(const ProductInfo& info)
{
    return info.words[0] == 7 && (info.words[1] == 12 || info.words[1] == 5);
}

void setBit(uint8_t& byte, uint8_t bit, bool set)
{
    byte = set ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void setBit(uint32_t& word, uint32_t bit, bool set)
{
    word = set ? word | bit : word & ~bit;
}

uint8_t levelOf(const BatteryState& battery)
{
    return static_cast<uint8_t>((battery.words[1] & kLevelBits) | (battery.words[0] & 1U) << 7);
}

int readBattery(void* handle, BatteryState& battery, Caller caller = {"FACEBOARD_probe"})
{
    battery = {};
    return unbuilt::KEL_getBatteryState(handle, &battery) == 0 ? 0 : fail(caller, "KEL_adcGetBatteryState failed\n");
}

/// The micro-controller's state. @return 0, 1 when the caller goes on without it, or -1.
int probeMcu(const FaceBoardPriv& priv, const ProductInfo& info, FaceBoardState& state, int& result,
             Caller caller = {"FACEBOARD_probe"})
{
    McuState mcu{};
    const bool read = KEL_McuGetInfo(priv.mcu, kMcuFaceBoardState, &mcu) == 0;
    if (levelFromBatteryNode(info)) {
        if (!read)
            return fail(caller, "CMD_FACEBOARD_SATE failed\n");
        state.value = static_cast<float>(mcu.whole) + static_cast<float>(mcu.hundredths) * 0.01F;
        // Status 2 charges; 0, 1, 3 and 4 do not; the controller's other codes leave the flag as it was.
        if (mcu.batteryStatus <= 4)
            setBit(state.charging, kChargingBit, mcu.batteryStatus == 2);
        BatteryState battery;
        if (readBattery(priv.battery, battery) != 0)
            return OSA_EFAIL;
        state.battery = levelOf(battery);
        return 0;
    }
    if (!read) {
        logError(caller, "CMD_FACEBOARD_SATE failed\n");
        uint32_t cfg[40]{};
        constexpr size_t kVolInUse = 7;
        if (!priv.vol || unbuilt::KEL_volGetCfg(priv.vol, cfg) != 0 || cfg[kVolInUse] != 0)
            return OSA_EFAIL;
        return 0;
    }
    state.value = static_cast<float>(mcu.whole) + static_cast<float>(mcu.hundredths) * 0.01F;
    const auto level = static_cast<uint8_t>(mcu.level & kLevelBits);
    switch (mcu.batteryStatus) {
    case 0:
        setBit(state.charging, kChargingBit, false);
        state.battery = 0x80;
        state.batteryStatus = static_cast<uint8_t>(mcu.statusCode);
        break;
    case 1:
        setBit(state.charging, kChargingBit, false);
        state.batteryStatus = static_cast<uint8_t>(mcu.statusCode);
        state.battery = level;
        break;
    case 2:
        state.batteryStatus = 2;
        state.battery = 0;
        setBit(state.charging, kChargingBit, true);
        break;
    case 4:
        state.batteryStatus = 2;
        setBit(state.charging, kChargingBit, true);
        state.battery = level;
        break;
    default:
        logError(caller, "Unknow batteryStatus\n");
        result = OSA_EFAIL;
        break;
    }
    return 0;
}

/// The USB error count, read anew: the driver rewrites the file, and a rewound stream would give its old text.
int readUsbErrors(int fd, int32_t& count, Caller caller = {"FACEBOARD_probe"})
{
    char text[128];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    text[length > 0 ? length : 0] = '\0';
    int value = 0;
    const int matched = sscanf(text, "usbErrCnt:%d", &value);
    if (matched == EOF)
        return fail(caller, "fscanf usbErrCnt failed!\n");
    if (matched == 1)
        count = value;
    return 0;
}

} // namespace

namespace kel::faceboard {

int FACEBOARD_probe(FaceBoard* thiz, FaceBoardState* state)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || !state)
        return KEL_FAIL("para: thiz or thiz->priv or pState is NULL\n");
    ProductInfo info{};
    if (KEL_productGetInfo(&info) != 0)
        return KEL_FAIL("Get Product info failed !\n");
    const FaceBoardPriv& priv = self->common;
    int result = 0;

    if (priv.powerAdapter == 1) {
        uint32_t status = 0;
        if (KEL_GetPowerAdapterStatus(&status) == 0)
            setBit(state->adapters, kPowerAdapterBit, status == 0);
        if (KEL_GetUsbAdapterStatus(&status) == 0)
            setBit(state->adapters, kUsbAdapterBit, status == 0);
    }

    bool useMcu = priv.mcu != nullptr;
    if (priv.battery) {
        uint32_t params[8]{};
        const bool known = unbuilt::KEL_getKEMBatterySampleParams(priv.battery, params) == 0;
        useMcu = priv.mcu && (!known || params[0] == kSampledByMcu || params[0] == kSampledByMcuToo);
        if (!useMcu) {
            BatteryState battery;
            if (readBattery(priv.battery, battery) != 0)
                return OSA_EFAIL;
            setBit(state->charging, kChargingBit, (battery.words[2] & 1U) != 0);
            state->battery = levelOf(battery);
            state->batteryStatus = static_cast<uint8_t>(battery.words[3]);
        }
    }
    if (useMcu && probeMcu(priv, info, *state, result) != 0)
        return OSA_EFAIL;

    if (settings::productIs(settings::kFaceBoardBareModels)) {
        BatteryState battery{};
        if (unbuilt::KEL_getBatteryStateByComm(&battery) != 0)
            return KEL_FAIL("KEL_getBatteryStateByComm failed\n");
        state->battery = levelOf(battery);
        return 0;
    }
    if (priv.vol) {
        uint32_t power = 0;
        if (unbuilt::KEL_volGetPowerState(priv.vol, &power) != 0)
            return KEL_FAIL("KEL_volGetPowerState failed!\n");
        state->powerState = static_cast<uint8_t>(power);
    }
    if (priv.usbState >= 0 && readUsbErrors(priv.usbState, state->usbErrCnt) != 0)
        return OSA_EFAIL;
    return result;
}

} // namespace kel::faceboard
