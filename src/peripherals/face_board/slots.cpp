// The face board's slots that reach one device each: sensors, fan, card reader, door, power lines, LEDs, coil
// inputs, mixed alarms, heating, keys, the self-test result, external synchronisation and the PIR detector.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "peripherals/face_board/object.h"
#include "unbuilt.h"

#include <kel/front_panel.h>
#include <kel/misc.h>

#include <osa.h>

#include <cstdio>
#include <cstring>

using namespace kel;
using namespace kel::faceboard;

namespace {

constexpr uint32_t KEM_MISC_IOCSET_DOOR = 0xc0044d16;
constexpr uint32_t KEM_MISC_IOCSET_PARKING_LIGHT = 0xc0044d18;
constexpr uint32_t KEM_MISC_IOCGET_KEYCFG = 0xc0044d33;
constexpr uint32_t KEM_MISC_IOCSET_EXTSYNC = 0xc0044d3d;

/// The card reader's record: the count of the card number's bytes, and the bytes.
struct CardRecord {
    uint32_t reserved0[2];
    uint32_t length;
    uint8_t number[44];
};
static_assert(sizeof(CardRecord) == 56 && offsetof(CardRecord, number) == 12);

constexpr Request<CardRecord> KEM_RFCARD_READ{0xc0045200};
constexpr Request<uint32_t[32]> KEM_COIL_TRIGGERIOMASK{0xc0044305};
constexpr uint32_t kCardPollMs = 50;
constexpr uint32_t kNoReaderMs = 5000;
constexpr uint32_t kMcuDiskHeat = 11;
constexpr int kDone = 4;

constexpr char kNoSensorRecord[] = "para:thiz or\xa2thiz->priv or state  is NULL\n";

/// Face-board devices and their power lines.
constexpr struct {
    uint32_t device;
    uint32_t line;
} kPowerLines[] = {
    {1, 2},   {2, 12},  {5, 11},  {6, 21},  {7, 22},  {8, 23},  {9, 27},  {10, 24}, {11, 25}, {12, 26},
    {13, 17}, {14, 29}, {15, 18}, {16, 31}, {17, 32}, {18, 33}, {19, 34}, {22, 38}, {23, 39}, {24, 257},
};

/// The configuration's count of a kind of sensor, and whether the index is below it.
bool sensorIndexFits(int index, size_t countAt, const char* range, Caller caller = {})
{
    FaceboardCfg* cfg = nullptr;
    if (KEL_getFaceboardCfg(&cfg) != 0 || !cfg) {
        logError(caller, "Fail to get FaceboardCfg!\n");
        return false;
    }
    const int count = reinterpret_cast<const uint8_t*>(cfg)[countAt];
    if (index >= 0 && index < count)
        return true;
    logError(caller, range, index, count);
    return false;
}

constexpr size_t kTemperatureCountAt = 7;
constexpr size_t kHumidityCountAt = 26;
constexpr size_t kAirQualityCountAt = 27;
constexpr char kTemperatureRange[] = "Para:tempDevIndex:%d,temperatureCount:%d\n";

} // namespace

namespace kel::faceboard {

int FACEBOARD_getTemperatureState(FaceBoard* thiz, int index, FaceBoardTemperature* state)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || !state)
        return KEL_FAIL(kNoSensorRecord);
    if (!sensorIndexFits(index, kTemperatureCountAt, kTemperatureRange))
        return OSA_EFAIL;
    uint32_t sample[4] = {0, 0, static_cast<uint32_t>(index), 0};
    if (const int status = unbuilt::KEL_tempSample(self->common.temp, sample); status != 0) {
        KEL_INFO("KEL_tempCreate, status = %d\n", status);
        return OSA_EFAIL;
    }
    constexpr uint32_t kTemperatureKind = 16;
    state->kind = kTemperatureKind;
    state->degrees = static_cast<float>(sample[0]) + static_cast<float>(sample[1]) * 0.001F;
    return 0;
}

int FACEBOARD_getHumidityState(FaceBoard* thiz, int index, uint32_t* humidity)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || !humidity)
        return KEL_FAIL(kNoSensorRecord);
    if (!sensorIndexFits(index, kHumidityCountAt, kTemperatureRange))
        return OSA_EFAIL;
    // The driver has one humidity sensor: the index is checked and not sent.
    uint32_t sample[4]{};
    if (const int status = unbuilt::KEL_humiditySample(self->common.temp, sample); status != 0) {
        KEL_INFO("KEL_humidityCreate, status = %d\n", status);
        return OSA_EFAIL;
    }
    *humidity = sample[1] + 100 * sample[0];
    return 0;
}

int FACEBOARD_getAirQualityState(FaceBoard* thiz, int index, uint32_t readings[2])
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || !readings)
        return KEL_FAIL(kNoSensorRecord);
    if (!sensorIndexFits(index, kAirQualityCountAt, "Para:AirQualityDevIndex:%d,AirQualityCount:%d\n"))
        return OSA_EFAIL;
    AirQualitySample sample{};
    if (const int status = KEL_airQualitySample(self->common.airQuality, &sample); status != 0) {
        KEL_INFO("airQuality sample failed with %d\n", status);
        return OSA_EFAIL;
    }
    readings[0] = 100 * sample.firstWhole + sample.firstHundredths;
    readings[1] = 100 * sample.secondWhole + sample.secondHundredths;
    return 0;
}

int FACEBOARD_setFanSpeed(FaceBoard* thiz, uint32_t first, uint32_t second)
{
    FaceBoardObject* self = objectOf(thiz, "para err\n");
    if (!self)
        return OSA_EFAIL;
    if (!self->common.fpga) {
        KEL_INFO("Nonsupport setFanSpeed.\n");
        return OSA_EFAIL;
    }
    uint32_t record[32] = {first, second};
    return KEL_fpgaSetConfig(self->common.fpga, CMD_FPGA_SET_FAN_SPEED, record) == 0
               ? 0
               : KEL_FAIL("KEL_fpgaSetConfig failed\n");
}

int FACEBOARD_readCard(FaceBoard* thiz, char* text)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || !text)
        return KEL_FAIL("para:thiz or\xa2thiz->priv or card  is NULL\n");
    const FileRef reader{self->common.rfcardFd};
    if (!reader) {
        OSA_msleep(kNoReaderMs);
        return OSA_EFAIL;
    }
    // The driver answers once a card is held to the reader.
    CardRecord card{};
    while (reader.request(KEM_RFCARD_READ, card) != 0)
        OSA_msleep(kCardPollMs);
    if (card.length > sizeof card.number)
        return OSA_EFAIL;
    for (uint32_t at = 0; at < card.length; ++at)
        snprintf(text + 2 * at, 3, "%02x", card.number[at]);
    text[2 * card.length] = '\0';
    return 0;
}

int FACEBOARD_openDoor(FaceBoard* thiz, int door, int action)
{
    if (!FaceBoardObject::of(thiz) || door < 0 || action < 0)
        return KEL_FAIL("para err\n");
    uint32_t record[2] = {static_cast<uint32_t>(door), static_cast<uint32_t>(action)};
    return KEL_miscIoctl(KEM_MISC_IOCSET_DOOR, record) == 0 ? 0 : KEL_FAIL("Fail to set door\n");
}

int FACEBOARD_powerMiscDevice(FaceBoard* thiz, uint32_t device, int value)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self || value < 0)
        return KEL_FAIL("para err\n");
    if (!self->common.powerOn) {
        KEL_INFO("Nonsupport powerCtrl.\n");
        return OSA_EFAIL;
    }
    const PowerOnParams params{.value = static_cast<uint32_t>(value), .extra = 0};
    for (const auto& line : kPowerLines) {
        if (line.device == device && KEL_powerOnCtrl(self->common.powerOn, line.line, &params) == 0)
            return 0;
    }
    return KEL_FAIL("KEL_powerOnCtrl failed !\n");
}

int FACEBOARD_writeParkingSpaceLight(FaceBoard* thiz, uint32_t, uint32_t value)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    uint32_t record[1] = {value};
    return KEL_miscIoctl(KEM_MISC_IOCSET_PARKING_LIGHT, record) == 0 ? 0 : KEL_FAIL("Fail to set parkLed\n");
}

int FACEBOARD_readIo(FaceBoard* thiz, uint32_t* mask)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!mask)
        return KEL_FAIL("Parameter pInput is NULL!\n");
    uint32_t record[32]{};
    if (FileRef{self->common.coilFd}.request(KEM_COIL_TRIGGERIOMASK, record) != 0)
        return KEL_FAIL("KEM_COIL_TRIGGERIOMASK failed\n");
    *mask = record[0];
    return 0;
}

int FACEBOARD_writeMixAlarm(FaceBoard* thiz, uint8_t* outputs, uint32_t count)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    if (!outputs)
        return KEL_FAIL("Parameter pData is NULL!\n");
    constexpr uint32_t kMostOutputs = 32;
    if (count > kMostOutputs) {
        KEL_ERROR("Parameter dataArraySize is outsize!\n");
        count = kMostOutputs;
    }
    uint32_t mask = 0;
    for (uint32_t at = 0; at < count; ++at)
        mask |= static_cast<uint32_t>(outputs[at]) << at;
    uint8_t record[16]{};
    memcpy(record, &mask, sizeof mask);
    return KEL_mixAlarmSet(record) == 0 ? kDone : KEL_FAIL("Fail to write mixAlarm!\n");
}

int FACEBOARD_getKeyCfg(FaceBoard*, uint16_t* cfg)
{
    KEL_INFO("KEM_MISC_IOCGET_KEYCFG \n");
    uint32_t record[1]{};
    if (!cfg || KEL_miscIoctl(KEM_MISC_IOCGET_KEYCFG, record) != 0) {
        KEL_INFO("KEM_MISC_IOCGET_KEYCFG failed \n");
        return OSA_EFAIL;
    }
    *cfg = static_cast<uint16_t>(record[0]);
    return 0;
}

int FACEBOARD_getSelfCkResult(FaceBoard*, uint32_t* result)
{
    if (!result)
        return KEL_FAIL("Parameter result is NULL!\n");
    FILE* file = fopen("/tmp/qx_selftest_result.txt", "re");
    if (!file)
        return KEL_FAIL("getSelfCkResult failed: can't open file             qx_selftest_result.txt  \n");
    constexpr struct {
        const char* key;
        uint32_t bit;
    } kTests[] = {{"SD test result", 0x1}, {"Alarm test result", 0x2}, {"Audio test result", 0x4}};
    *result = 0;
    char line[100];
    while (fgets(line, sizeof line, file)) {
        for (const auto& test : kTests) {
            if (!strstr(line, test.key))
                continue;
            if (const char* colon = strchr(line, ':'))
                *result = colon[1] == '0' ? *result | test.bit : *result & ~test.bit;
            break;
        }
    }
    fclose(file);
    return 0;
}

int FACEBOARD_setExtSync(FaceBoard* thiz, void* cfg)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    if (!cfg)
        return KEL_FAIL("Parameter pExtSyncCfg is NULL!\n");
    KEL_INFO("KEM_MISC_IOCSET_EXTSYNC \n");
    if (KEL_miscIoctl(KEM_MISC_IOCSET_EXTSYNC, cfg) != 0) {
        KEL_INFO("KEM_MISC_IOCSET_EXTSYNC failed \n");
        return OSA_EFAIL;
    }
    return 0;
}

int FACEBOARD_setPirDstDutyCycle(FaceBoard* thiz, uint8_t distance, uint8_t dutyCycle)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    // The dome's own micro-controller keeps its detector.
    if (isSpeedDome() && self->common.alarmIoType == ALARM_IO_ON_DOME_MCU)
        return kDone;
    PirThreshold pir{};
    pir.dutyCycle = dutyCycle;
    pir.distance = distance;
    return KEL_alarmSetPirThr(&pir) == 0 ? kDone : KEL_FAIL("Fail to set alarm attrib!\n");
}

} // namespace kel::faceboard

int FACEBOARD_getLedCfg(FaceBoard* thiz, void* leds)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    FaceboardCfg* cfg = nullptr;
    if (KEL_getFaceboardCfg(&cfg) != 0 || !cfg)
        return KEL_FAIL("KEL_getFaceboardCfg is fail!\n");
    constexpr size_t kLedRecord = 32;
    const size_t size = cfg->caps.leds * kLedRecord;
    const Buffer<uint8_t> ability{size};
    if (!ability)
        return KEL_FAIL("OSA_memCalloc pLedAbility failed!\n");
    const int result = KEL_ledGetCfg(ability.data());
    if (result != 0) {
        KEL_ERROR("KEL_ledGetCfg is fail!\n");
        return result;
    }
    if (leds)
        memcpy(leds, ability.data(), size);
    return result;
}

int FACEBOARD_setLed(FaceBoard* thiz, const FaceBoardLedSet* setting)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    if (!setting)
        return KEL_FAIL("Parameter pOutput is NULL!\n");
    const uint32_t* p = setting->params;
    uint32_t x = 0;
    uint32_t y = 0;
    switch (setting->mode) {
    case 0:
    case 1:
        x = p[1];
        y = p[2] & 0xff;
        break;
    case 2:
        x = p[2];
        y = p[1];
        break;
    case 3:
        x = p[1];
        y = p[2];
        break;
    case 4:
        x = p[1];
        break;
    default:
        KEL_ERROR("The Param is error!\n");
        break;
    }
    const uint32_t record[9] = {setting->led, setting->mode, p[0], x, y};
    return KEL_ledSetEx(record) == 0 ? 0 : KEL_FAIL("KEL_ledSetEx is Fail!\n");
}

int FACEBOARD_setHeatControlModeByType(FaceBoard* thiz, uint32_t type, uint32_t mode)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    const char* const state = mode >= 1 ? "open" : "close";
    if (type == 0) {
        KEL_INFO("set disk heat type:%d mode:%d \n ", static_cast<int>(type), static_cast<int>(mode));
        if (unbuilt::KEL_HeatIsDevExist() != 0) {
            // Without a heater node the micro-controller heats the disk, where there is one.
            if (!self->common.mcu)
                return 0;
            // The mode in the first word; the rest is zero, whatever the driver copies.
            uint32_t record[8] = {mode};
            if (KEL_mcuSendInfo(self->common.mcu, kMcuDiskHeat, record) != 0)
                return KEL_FAIL("MCU disk heat failed\n");
            KEL_INFO("MCU heat: %s \n", state);
            return 0;
        }
        const uint32_t record[8] = {2, 16, 0, 0, mode};
        if (unbuilt::KEL_HeatManuSet(record) != 0)
            return KEL_FAIL("KEL_HeatManuSet failed!\n");
        KEL_INFO("GPIO heat: %s \n", state);
        return 0;
    }
    if (type == 1) {
        if (unbuilt::KEL_HeatIsDevExist() != 0)
            return KEL_FAIL("heat dev not exist \n");
        return unbuilt::KEL_HeatSet(mode) == 0 ? 0 : KEL_FAIL("KEL_HeatSet failed!\n");
    }
    return 0;
}
