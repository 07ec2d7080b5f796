// The peripheral operations of a dome with a micro-controller that are one command each, and the state that the
// PTZ-control process publishes. The records pass through as the micro-controller's program lays them out.
#include "motion/ptz/mcu_command.h"
#include "motion/ptz/peripheral.h"

#include <osa.h>

#include <cstring>

using namespace kel;
using namespace kel::peripheral;
using dome::answer;
using dome::McuCommand;
using dome::params;

namespace {

constexpr int32_t kAnswered = dome::kAnswerTimeoutMs;
constexpr int32_t kQueued = dome::kQueuedTimeoutMs;
/// The loudspeaker's mode is asked for while audio runs, so it waits only briefly.
constexpr int32_t kSpeakerTimeoutMs = 500;
/// The state that the PTZ-control process publishes is read with these waits for its lock.
constexpr int kStateTimeoutMs = 20000;
constexpr int kSetStatusTimeoutMs = 10000;

// slot, name, command, answer wanted, time-out, parameter bytes, answer bytes (, answer copied whatever the send gave)
constexpr McuCommand kSetPtzHeaterParam{5, "Priph_setPtzHeaterParam", 125, false, kQueued, params(128), {}};
constexpr McuCommand kSetWsWiper{9, "Priph_setWsWiper", 112, false, kQueued, params(4), {}};
constexpr McuCommand kGetDistance{11, "Priph_getDistance", 139, true, kAnswered, {}, answer(4)};
constexpr McuCommand kSetSwitch{13, "Priph_setSwitch", 115, false, kQueued, params(128), {}};
constexpr McuCommand kSetSwitchResolution{14, "Priph_setSwitchResolution", 116, false, kQueued, params(128), {}};
constexpr McuCommand kGetAdcValue{15, "Priph_getAdcValue", 1, true, 5000, {}, answer(32)};
constexpr McuCommand kSubscribeGpsInfo{17, "Priph_subscribeGPSInfo", 120, false, kQueued, params(4), {}};
constexpr McuCommand kGetVoltageStatus{18, "Priph_getVoltageStatus", 121, true, kAnswered, {}, answer(1)};
constexpr McuCommand kSetLaserMove{19, "Priph_setLaserMove", 126, false, kQueued, params(32), {}};
constexpr McuCommand kSetFineStatus{20, "Priph_setFineStatus", 129, false, kQueued, params(32), {}};
constexpr McuCommand kSetPtzPowerLevel{21, "Priph_setPtzPowerLevel", 149, false, kQueued, params(32), {}};
constexpr McuCommand kSetPtzFanStatus{22, "Priph_setPtzFanStatus", 123, false, kQueued, params(32), {}};
constexpr McuCommand kGetMultiTemperature{
    24, "Priph_getMultiTemperatureValue", 128, true, kAnswered, params(2, 4), answer(36, 4)};
constexpr McuCommand kSetComParam{26, "Priph_setcomParam", 122, false, kQueued, params(32), {}};
constexpr McuCommand kSetVideoOutState{27, "Priph_setVideoOutState", 130, false, kQueued, params(4), {}};
constexpr McuCommand kGetPowerStatus{28, "Priph_getPowerStatus", 121, true, kAnswered, {}, answer(65)};
constexpr McuCommand kGetShakeStatus{29, "Priph_getShakeStatus", 137, true, kAnswered, {}, answer(1)};
constexpr McuCommand kSetShakeAttribute{30, "Priph_setShakeAttribute", 138, false, kQueued, params(32), {}};
constexpr McuCommand kGetRainSensorState{31, "Priph_getRainSensorState", 141, true, kAnswered, {}, answer(4)};
constexpr McuCommand kGetRainbrushPeriod{32, "Priph_getRainbrushPeriod", 142, true, kAnswered, {}, answer(4)};
constexpr McuCommand kSetPtz485Protocol{33, "Priph_setPtz485Protocol", 145, false, kQueued, params(16), {}};
constexpr McuCommand kGetStatus{34, "Priph_getStatus", 150, true, kAnswered, params(4), answer(3)};
constexpr McuCommand kSetSpkMode{35, "Priph_setSpkMode", 158, true, kSpeakerTimeoutMs, params(32), {}};
constexpr McuCommand kGetLightValue{36, "Priph_getLightValue", 159, true, kAnswered, {}, answer(128)};
constexpr McuCommand kSetLedScreenParam{37, "Priph_setLEDScreenParam", 162, false, kQueued, params(72), {}};
constexpr McuCommand kGetBatteryStatus{38, "Priph_getBatteryStatus", 168, true, kQueued, {}, answer(128), true};
constexpr McuCommand kUsbPowerManager{39, "Priph_USBPowerManager", 173, false, kQueued, params(32), {}};
constexpr McuCommand kSetMicMode{40, "Priph_setMicMode", 174, false, kQueued, params(32), {}};
constexpr McuCommand kSetPowerLightStatus{41, "Priph_setPowerLightStatus", 175, false, kQueued, params(32), {}};
constexpr McuCommand kSetWindowHeaterParam{42, "Priph_setWindowHeaterParam", 180, false, kQueued, params(32), {}};
constexpr McuCommand kGetWakeUpInfo{43, "Priph_getWakeUpInfo", 177, true, kQueued, {}, answer(32)};
constexpr McuCommand kGetLasterState{45, "Priph_getLasterState", 178, true, kQueued, {}, answer(1)};
constexpr McuCommand kGetMcuTime{46, "Priph_getMcuTime", 179, true, kAnswered, {}, answer(16)};
constexpr McuCommand kGetNetSwitchStatus{47, "Priph_getNetSwitchStatus", 181, true, kQueued, {}, answer(8), true};

/// How an operation treats a failed send.
enum class Failure {
    Code,     ///< Logged, and its code given back.
    MinusOne, ///< Logged, and -1 given back whatever the channel's code.
    Debug,    ///< Logged at debug level as the ADC reading's failure, and its code given back.
};

/// The channel's record, or null with the refusal logged under the operation's name.
PeripheralPriv* checked(Peripheral* thiz, const void* record, const McuCommand& row)
{
    if (!thiz || !record) {
        (void)fail(dome::callerOf(row), "pParam=%p thiz=%p para is NULL\n", record, static_cast<void*>(thiz));
        return nullptr;
    }
    return privOf(thiz, dome::callerOf(row));
}

/// Sends the command with `param` and copies the answer into `answer`.
int exchange(PeripheralPriv& priv, const McuCommand& row, const void* param, void* answer, Failure failure)
{
    const int result = dome::sendCommand(
        priv.command, row, param, answer,
        failure == Failure::Debug ? dome::SendFailure::Silent : dome::SendFailure::CodeOnly, dome::callerOf(row));
    if (result == 0)
        return 0;
    if (failure == Failure::Debug)
        KEL_DEBUG("CMD_GET_ADC_PARAMS error = %d\n", result);
    return failure == Failure::MinusOne ? OSA_EFAIL : result;
}

/// An operation that hands the caller's record to the micro-controller.
template <const McuCommand& row, class Record>
int sendParam(Peripheral* thiz, const Record* param)
{
    static_assert(sizeof(Record) == row.params.size);
    PeripheralPriv* priv = checked(thiz, param, row);
    return priv ? exchange(*priv, row, param, nullptr, Failure::Code) : OSA_EFAIL;
}

/// An operation that hands the micro-controller one word by value.
template <const McuCommand& row, class Value>
int sendValue(Peripheral* thiz, Value value)
{
    static_assert(sizeof(Value) == row.params.size);
    PeripheralPriv* priv = checked(thiz, &value, row);
    return priv ? exchange(*priv, row, &value, nullptr, Failure::Code) : OSA_EFAIL;
}

/// An operation that reads the micro-controller's answer into the caller's record.
template <const McuCommand& row, Failure failure = Failure::Code, class Record>
int readAnswer(Peripheral* thiz, Record* out)
{
    static_assert(sizeof(Record) >= row.answer.size);
    PeripheralPriv* priv = checked(thiz, out, row);
    return priv ? exchange(*priv, row, nullptr, out, failure) : OSA_EFAIL;
}

int Priph_subscribeGPSInfo(Peripheral* thiz, int32_t enable)
{
    KEL_INFO("MCU_PanTiltSubscribeGPSInfo: enable %d\n", static_cast<int>(enable));
    return sendValue<kSubscribeGpsInfo>(thiz, enable);
}

int Priph_getDistance(Peripheral* thiz, uint32_t, uint32_t* distance)
{
    return readAnswer<kGetDistance>(thiz, distance);
}

int Priph_getStatus(Peripheral* thiz, uint32_t type, uint8_t* status)
{
    PeripheralPriv* priv = checked(thiz, status, kGetStatus);
    return priv ? exchange(*priv, kGetStatus, &type, status, Failure::Code) : OSA_EFAIL;
}

int Priph_getLightValue(Peripheral* thiz, PeriphLightValue* value)
{
    const int result = readAnswer<kGetLightValue>(thiz, value);
    if (result == 0)
        KEL_INFO("nearLight %d\n", value->nearLight);
    return result;
}

/// The selector goes out at parameter bytes 4-5; the answer's temperature comes back at 4-5 and the sensors' values
/// from 8 on, into the caller's bytes 0-1 and 4-35.
int Priph_getMultiTemperatureValue(Peripheral* thiz, PeriphMultiTemperature* temperature)
{
    PeripheralPriv* priv = checked(thiz, temperature, kGetMultiTemperature);
    if (!priv)
        return OSA_EFAIL;
    uint8_t answer[kGetMultiTemperature.answer.size];
    const int result = exchange(*priv, kGetMultiTemperature, &temperature->selector, answer, Failure::Code);
    if (result != 0)
        return result;
    memcpy(&temperature->selector, answer, sizeof temperature->selector);
    memcpy(temperature->values, answer + 4, sizeof temperature->values);
    return 0;
}

int Priph_getPowerStatus(Peripheral* thiz, PeriphPowerStatus* status)
{
    PeripheralPriv* priv = checked(thiz, status, kGetPowerStatus);
    if (!priv)
        return OSA_EFAIL;
    uint8_t answer[kGetPowerStatus.answer.size];
    const int result = exchange(*priv, kGetPowerStatus, nullptr, answer, Failure::Code);
    if (result != 0)
        return result;
    status->status = answer[offsetof(PeriphPowerStatus, status)];
    status->extended = answer[offsetof(PeriphPowerStatus, extended)];
    return 0;
}

int Priph_getNetSwitchStatus(Peripheral* thiz, uint32_t* first, uint32_t* second)
{
    PeripheralPriv* priv = checked(thiz, first && second ? first : nullptr, kGetNetSwitchStatus);
    if (!priv)
        return OSA_EFAIL;
    uint32_t words[2];
    const int result = exchange(*priv, kGetNetSwitchStatus, nullptr, words, Failure::Code);
    *first = words[0];
    *second = words[1];
    return result;
}

/// A read of the state that the PTZ-control process publishes beside the command channel.
template <class Record>
int readState(Peripheral* thiz, Record* out, int (*read)(ViscaCommHandle*, Record*, int), const char* service,
              int timeoutMs, Caller caller)
{
    if (!thiz || !out)
        return fail(caller, "pParam=%p thiz=%p para is NULL\n", static_cast<void*>(out), static_cast<void*>(thiz));
    PeripheralPriv* priv = privOf(thiz, caller);
    if (!priv)
        return OSA_EFAIL;
    const int result = read(priv->command, out, timeoutMs);
    if (result != 0)
        logError(caller, "%s fail, ret=%d\n", service, result);
    return result;
}

int Priph_getSwitch(Peripheral* thiz, PtzSwitchStatus* status)
{
    return readState(thiz, status, KEL_getSwitchStatus, "KEL_getSwitchStatus", kStateTimeoutMs, {});
}

int Priph_getNorthPosition(Peripheral* thiz, PtzNorthPosition* position)
{
    return readState(thiz, position, KEL_getNorthPosition, "KEL_getNorthPosition", kStateTimeoutMs, {});
}

int Priph_getUpdataParam(Peripheral* thiz, PtzUpdateParam* param)
{
    return readState(thiz, param, KEL_getUpdataParam, "KEL_getUpdataParam", kStateTimeoutMs, {});
}

int Priph_getPtzSetStatus(Peripheral* thiz, PtzSetStatus* status)
{
    if (!thiz || !status)
        return KEL_FAIL("pParam=%p thiz=%p para is NULL\n", static_cast<void*>(status), static_cast<void*>(thiz));
    PeripheralPriv* priv = privOf(thiz);
    if (!priv)
        return OSA_EFAIL;
    if (const int result = KEL_getPtzSetStatus(priv->command, status, kSetStatusTimeoutMs); result != 0) {
        KEL_INFO("getPtzSetStatus fail,status=%d\n", result);
        return OSA_EFAIL;
    }
    return 0;
}

/// Each slot's place in the table is its entry's: a wrong field would not compile quietly.
#define KEL_PERIPHERAL_SLOT(field, row, ...)                                                                           \
    static_assert(offsetof(Peripheral, field) == (row).slot * sizeof(void*));                                          \
    object.field = __VA_ARGS__

} // namespace

void kel::peripheral::fillCommandSlots(Peripheral& object)
{
    KEL_PERIPHERAL_SLOT(setPtzHeaterParam, kSetPtzHeaterParam, sendParam<kSetPtzHeaterParam>);
    KEL_PERIPHERAL_SLOT(setWsWiper, kSetWsWiper, sendParam<kSetWsWiper>);
    KEL_PERIPHERAL_SLOT(getDistance, kGetDistance, Priph_getDistance);
    KEL_PERIPHERAL_SLOT(setSwitch, kSetSwitch, sendParam<kSetSwitch>);
    KEL_PERIPHERAL_SLOT(setSwitchResolution, kSetSwitchResolution, sendParam<kSetSwitchResolution>);
    KEL_PERIPHERAL_SLOT(getAdcValue, kGetAdcValue, readAnswer<kGetAdcValue, Failure::Debug>);
    KEL_PERIPHERAL_SLOT(subscribeGPSInfo, kSubscribeGpsInfo, Priph_subscribeGPSInfo);
    KEL_PERIPHERAL_SLOT(getVoltageStatus, kGetVoltageStatus, readAnswer<kGetVoltageStatus>);
    KEL_PERIPHERAL_SLOT(setLaserMove, kSetLaserMove, sendParam<kSetLaserMove>);
    KEL_PERIPHERAL_SLOT(setFineStatus, kSetFineStatus, sendParam<kSetFineStatus>);
    KEL_PERIPHERAL_SLOT(setPtzPowerLevel, kSetPtzPowerLevel, sendParam<kSetPtzPowerLevel>);
    KEL_PERIPHERAL_SLOT(setPtzFanStatus, kSetPtzFanStatus, sendParam<kSetPtzFanStatus>);
    KEL_PERIPHERAL_SLOT(getMultiTemperatureValue, kGetMultiTemperature, Priph_getMultiTemperatureValue);
    KEL_PERIPHERAL_SLOT(setcomParam, kSetComParam, sendParam<kSetComParam>);
    KEL_PERIPHERAL_SLOT(setVideoOutState, kSetVideoOutState, sendValue<kSetVideoOutState>);
    KEL_PERIPHERAL_SLOT(getPowerStatus, kGetPowerStatus, Priph_getPowerStatus);
    KEL_PERIPHERAL_SLOT(getShakeStatus, kGetShakeStatus, readAnswer<kGetShakeStatus>);
    KEL_PERIPHERAL_SLOT(setShakeAttribute, kSetShakeAttribute, sendParam<kSetShakeAttribute>);
    KEL_PERIPHERAL_SLOT(getRainSensorState, kGetRainSensorState, readAnswer<kGetRainSensorState>);
    KEL_PERIPHERAL_SLOT(getRainbrushPeriod, kGetRainbrushPeriod, readAnswer<kGetRainbrushPeriod>);
    KEL_PERIPHERAL_SLOT(setPtz485Protocol, kSetPtz485Protocol, sendParam<kSetPtz485Protocol>);
    KEL_PERIPHERAL_SLOT(getStatus, kGetStatus, Priph_getStatus);
    KEL_PERIPHERAL_SLOT(setSpkMode, kSetSpkMode, sendParam<kSetSpkMode>);
    KEL_PERIPHERAL_SLOT(getLightValue, kGetLightValue, Priph_getLightValue);
    KEL_PERIPHERAL_SLOT(setLEDScreenParam, kSetLedScreenParam, sendParam<kSetLedScreenParam>);
    KEL_PERIPHERAL_SLOT(getBatteryStatus, kGetBatteryStatus, readAnswer<kGetBatteryStatus>);
    KEL_PERIPHERAL_SLOT(usbPowerManager, kUsbPowerManager, sendParam<kUsbPowerManager>);
    KEL_PERIPHERAL_SLOT(setMicMode, kSetMicMode, sendParam<kSetMicMode>);
    KEL_PERIPHERAL_SLOT(setPowerLightStatus, kSetPowerLightStatus, sendParam<kSetPowerLightStatus>);
    KEL_PERIPHERAL_SLOT(setWindowHeaterParam, kSetWindowHeaterParam, sendParam<kSetWindowHeaterParam>);
    KEL_PERIPHERAL_SLOT(getWakeUpInfo, kGetWakeUpInfo, readAnswer<kGetWakeUpInfo, Failure::MinusOne>);
    KEL_PERIPHERAL_SLOT(getLasterState, kGetLasterState, readAnswer<kGetLasterState, Failure::MinusOne>);
    KEL_PERIPHERAL_SLOT(getMcuTime, kGetMcuTime, readAnswer<kGetMcuTime, Failure::MinusOne>);
    KEL_PERIPHERAL_SLOT(getNetSwitchStatus, kGetNetSwitchStatus, Priph_getNetSwitchStatus);
    object.getSwitch = Priph_getSwitch;
    object.getNorthPosition = Priph_getNorthPosition;
    object.getUpdataParam = Priph_getUpdataParam;
    object.getPtzSetStatus = Priph_getPtzSetStatus;
}
