// The lamp-setting operations of the flash-lamp object: the caller's options, checked against what the lamp can do,
// as FPGA commands, and a strobe's state for the lamp driver.
#include "base/descriptor.h"
#include "base/log.h"
#include "core/product_settings.h"
#include "peripherals/lamps/flash_lamp.h"

#include <kel/product.h>

#include <algorithm>
#include <optional>
#include <span>

using namespace kel;
using namespace kel::lamps;

namespace {

/// The FPGA commands of one kind of sync flash, by setting.
struct SyncCommands {
    uint32_t mode;
    uint32_t begin;
    uint32_t time;
    uint32_t polarity;
};

constexpr SyncCommands kSyncCommands{CMD_SYNC_FLASH_MODE, CMD_SYNC_FLASH_BEGIN, CMD_SYNC_FLASH_TIME,
                                     CMD_SYNC_FLASH_POLARITY};
constexpr SyncCommands kMultiCommands{CMD_MULTI_FLASH_MODE, CMD_MULTI_FLASH_BEGIN, CMD_MULTI_FLASH_TIME,
                                      CMD_MULTI_FLASH_POLARITY};
/// Where each lamp takes its own settings: sync and multi flash alike, on the record {lamp index, value}.
constexpr SyncCommands kIndividualCommands{CMD_SYNC_FLASH_MODE_INDVDL_CFG, CMD_SYNC_FLASH_BEGIN_INDVDL_CFG,
                                           CMD_SYNC_FLASH_TIME_INDVDL_CFG, CMD_SYNC_FLASH_POLARITY_INDVDL_CFG};

/// FPGAs that report the frequency itself take 10000 over the frequency as the mode.
constexpr uint32_t kFrequencyModeBit = 1U << 22;
constexpr uint32_t kModeScale = 10000;
constexpr uint32_t kSyncFixedMode = 2;
constexpr uint32_t kSync50At50Mode = 1;
constexpr uint32_t k50Hz = 50;
constexpr int32_t kDelayUnit = 100;
constexpr uint32_t kFlashUnit = 100;

/// A strobe's FPGA of the new generation takes its values with this bit; an old one its pulse time by index.
constexpr uint32_t kNewGenerationBit = 1U << 23;
constexpr uint8_t kNewBeginSocs[] = {35, 52, 45, 63, 64, 77};
constexpr uint8_t kNewValueSocs[] = {35, 52, 45, 63, 64};
constexpr uint32_t kPulseTimeCount = 16;
constexpr uint32_t kPulseTimeStep = 64;

constexpr Request<FlashLampState> KEM_LAMP_SET_STATE{0xc0044c01};

/// The FPGA's version word: 0 where the driver does not give it.
bool readVersion(FlashLampPriv& priv, uint32_t& version, Caller caller)
{
    version = 0;
    if (KEL_fpgaGetConfig(priv.fpga, IOCTL_GET_FPAG_VERSION, &version) != 0) {
        logError(caller, "KEL_fpgaGetConfig failed\n");
        return false;
    }
    return true;
}

/// Sends a value with the kind's command, or with the lamp's own where each lamp takes its settings. Logs a refusal.
bool send(FlashLampObject& self, uint32_t command, uint32_t individualCommand, uint32_t lampIndex, uint32_t value,
          Caller caller)
{
    int result = 0;
    if (self.individual()) {
        FpgaPortValue record{lampIndex, value};
        result = KEL_fpgaSetConfig(self.priv().fpga, individualCommand, &record);
    } else {
        result = KEL_fpgaSetConfig(self.priv().fpga, command, &value);
    }
    if (result != 0)
        logError(caller, "KEL_fpgaSetConfig failed\n");
    return result == 0;
}

/// The mode that a frequency of the lamp's list stands for; -1 when the list lacks it.
int64_t modeOf(const FlashLampCaps& caps, uint32_t frequency)
{
    if (!caps.frequencies)
        return -1;
    const std::span<const uint32_t> list{caps.frequencies, caps.frequencyCount};
    const auto found = std::find(list.begin(), list.end(), frequency);
    if (found == list.end())
        return -1;
    const uint32_t index = static_cast<uint32_t>(found - list.begin());
    // A list of the frame rate and 100 Hz: the FPGA's mode for 100 Hz is the third list's.
    return list.size() == 2 && index == 1 ? 2 : index;
}

/// Switches a lamp off with a value of 0; other modes leave it.
int switchOff(FlashLampObject& self, uint32_t command, uint32_t mode)
{
    if (mode != 0)
        return 0;
    uint32_t value = 0;
    return KEL_fpgaSetConfig(self.priv().fpga, command, &value);
}

int switchOffLamp(FlashLampObject& self, uint32_t command, uint32_t lampIndex, uint32_t mode)
{
    if (mode != 0)
        return 0;
    FpgaPortValue record{lampIndex, 0};
    return KEL_fpgaSetConfig(self.priv().fpga, command, &record);
}

/// A work-mode call: logs the mode under its label, then switches the whole lamp, or the one of several that `lamp`
/// names, off with the call's command when the mode is 0.
int setWorkMode(FlashLamp* thiz, const char* caller, const char* label, uint32_t command, std::optional<uint32_t> lamp,
                uint32_t mode)
{
    FlashLampObject* self = checked(thiz, caller);
    if (!self)
        return -1;
    KEL_INFO("%s = %d\n", label, mode);
    return lamp ? switchOffLamp(*self, command, *lamp, mode) : switchOff(*self, command, mode);
}

} // namespace

namespace kel::lamps {

int KEL_synFlashSetOption(FlashLamp* thiz, FlashLampOptions* options)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self || !options)
        return -1;
    const Caller caller;
    FlashLampPriv& priv = self->priv();
    uint32_t version = 0;
    if (!readVersion(priv, version, caller))
        return -1;

    const int64_t listed = modeOf(priv.caps, options->frequency);
    if (listed < 0)
        return KEL_FAIL("options->frequency invalid\n");
    uint32_t mode = static_cast<uint32_t>(listed);
    if ((version & kFrequencyModeBit) != 0) {
        if (options->frequency == 0)
            return KEL_FAIL("frequency = 0 is invalid\n");
        mode = kModeScale / options->frequency;
    }

    const SyncCommands& commands = priv.multi ? kMultiCommands : kSyncCommands;
    const uint32_t lamp = options->lampIndex;
    // A refused command is logged and the others still go; the call then fails.
    bool sent = true;
    if (priv.multi) {
        if (mode == 0)
            options->flashValue = 0;
        else
            sent &= send(*self, commands.mode, kIndividualCommands.mode, lamp, mode - 1, caller);
    } else {
        if (options->frequency == k50Hz && priv.fps == static_cast<float>(k50Hz))
            mode = kSync50At50Mode;
        if (settings::productBeginsWith(settings::kFlashFixedRateModels))
            mode = kSyncFixedMode;
        sent &= send(*self, commands.mode, kIndividualCommands.mode, lamp, mode, caller);
    }

    if (options->delayTime > priv.caps.maxDelayTime)
        return KEL_FAIL("options->delayTime invalid\n");
    // Without a delay range the FPGA takes the delay's size, negated in 32 bits as the device does: the most
    // negative delay stays as it is.
    const int32_t size = priv.caps.maxDelayTime != 0
                             ? options->delayTime
                             : static_cast<int32_t>(0U - static_cast<uint32_t>(options->delayTime));
    const int32_t begin = size / kDelayUnit;
    KEL_INFO("options->delayTime = %d, syncFlashBegin=%d\n", options->delayTime, begin);
    sent &= send(*self, commands.begin, kIndividualCommands.begin, lamp, static_cast<uint32_t>(begin), caller);

    if (options->flashValue > priv.caps.maxFlashValue)
        return KEL_FAIL("options->flashValue invalid\n");
    KEL_INFO("options->flashValue = %d\n", options->flashValue);
    sent &= send(*self, commands.time, kIndividualCommands.time, lamp, options->flashValue / kFlashUnit, caller);

    if (options->lampPolarity > 1)
        return KEL_FAIL("options->lampPolarity invalid\n");
    KEL_INFO("options->lampPolarity = %d\n", options->lampPolarity);
    sent &= send(*self, commands.polarity, kIndividualCommands.polarity, lamp, options->lampPolarity, caller);
    return sent ? 0 : -1;
}

int KEL_pulseFlashSetOption(FlashLamp* thiz, FlashLampOptions* options)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self || !options)
        return -1;
    const Caller caller;
    FlashLampPriv& priv = self->priv();
    uint32_t version = 0;
    if (!readVersion(priv, version, caller))
        return -1;
    const bool newVersion = (version & kNewGenerationBit) != 0;
    const uint32_t lamp = options->lampIndex;

    if (newVersion || socIn(kNewBeginSocs)) {
        KEL_INFO("new fpgaVersion = 0x%x\n", version);
        const uint32_t begin = static_cast<uint32_t>(options->delayTime) | kNewGenerationBit;
        if (!send(*self, CMD_PULSE_FLASH_BEGIN, CMD_PULSE_FLASH_BEGIN_INDVDL_CFG, lamp, begin, caller))
            return -1;
    }

    uint32_t value = 0;
    if (!newVersion && !socIn(kNewValueSocs)) {
        if (options->flashValue == FLASH_USE_NEW_VALUE)
            return KEL_FAIL("device  FPGA  is not suitable\n");
        if (options->flashValue >= kPulseTimeCount)
            return KEL_FAIL("options->flashVlaue invalid\n");
        // The pulse time in pixel clocks of the active line.
        const uint32_t pulseTime = kPulseTimeStep * options->flashValue;
        value = priv.pixelActHigh == 0 ? 0 : priv.pixelClock * pulseTime / priv.pixelActHigh;
    } else if (options->flashValue == FLASH_USE_NEW_VALUE) {
        KEL_INFO("user new version options->newFlashValue = %d\n", options->newFlashValue);
        value = options->newFlashValue | kNewGenerationBit;
    } else {
        value = options->flashValue | kNewGenerationBit;
    }
    KEL_INFO("options->flashValue = %d\n", value);
    return send(*self, CMD_PLUSE_FLASH_TIME, CMD_PLUSE_FLASH_TIME_INDVDL_CFG, lamp, value, caller) ? 0 : -1;
}

int KEL_constantLampSetOption(FlashLamp* thiz, FlashLampOptions* options)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self)
        return -1;
    if (!options)
        return KEL_FAIL("options is NULL.\n");
    KEL_INFO("%s, options->dutyCycle = %d\n", __func__, options->dutyCycle);
    uint32_t value = options->dutyCycle;
    if (KEL_fpgaSetConfig(self->priv().fpga, IOCTL_SET_LAMP_LUM, &value) != 0)
        return KEL_FAIL("set CMD_LAMP_LUM failed!\n");
    KEL_INFO("%s, constantLampValue = %d\n", __func__, value);
    return 0;
}

int KEL_synFlashWorkMode(FlashLamp* thiz, uint32_t mode)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self)
        return -1;
    const bool multi = self->priv().multi != 0;
    KEL_INFO(multi ? "%s, multiFlashMode = %d\n" : "%s, syncFlashMode = %d\n", __func__, mode);
    return switchOff(*self, multi ? CMD_MULTI_FLASH_TIME : CMD_SYNC_FLASH_TIME, mode);
}

int KEL_synFlashWorkModeEx(FlashLamp* thiz, uint32_t lampIndex, uint32_t mode)
{
    return setWorkMode(thiz, __func__, "synFlashModeEx", CMD_SYNC_FLASH_TIME_INDVDL_CFG, lampIndex, mode);
}

int KEL_pulseFlashWorkMode(FlashLamp* thiz, uint32_t mode)
{
    return setWorkMode(thiz, __func__, "pulesFlashMode", CMD_PLUSE_FLASH_TIME, std::nullopt, mode);
}

int KEL_pulseFlashWorkModeEx(FlashLamp* thiz, uint32_t lampIndex, uint32_t mode)
{
    return setWorkMode(thiz, __func__, "pulesFlashModeEx", CMD_PLUSE_FLASH_TIME_INDVDL_CFG, lampIndex, mode);
}

int KEL_constantLampWorkMode(FlashLamp* thiz, uint32_t mode)
{
    return setWorkMode(thiz, __func__, "constantLampMode", IOCTL_SET_LAMP_LUM, std::nullopt, mode);
}

int KEL_pluseFlashSetState(FlashLamp* thiz, FlashLampState* state)
{
    FlashLampObject* self = checked(thiz, __func__);
    if (!self || !state)
        return -1;
    FlashLampState copy = *state;
    const FileRef lamp{self->priv().lampFd};
    if (!lamp || lamp.request(KEM_LAMP_SET_STATE, copy) < 0)
        return -1;
    return 0;
}

} // namespace kel::lamps
