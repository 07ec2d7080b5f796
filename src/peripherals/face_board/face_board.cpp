// The face board's object: its factory, which opens the board's devices, its life, its capabilities, alarms, keys
// and LEDs.
#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "core/product_settings.h"
#include "peripherals/face_board/object.h"
#include "unbuilt.h"

#include <kel/adc.h>
#include <kel/category.h>
#include <kel/channel_map.h>
#include <kel/front_panel.h>
#include <kel/misc.h>
#include <kel/product.h>

#include <osa.h>

#include <atomic>
#include <cstring>
#include <string_view>

using namespace kel;
using namespace kel::faceboard;

static_assert(sizeof(FaceBoard) == 128 * 4 && offsetof(FaceBoard, probe) == 9 * 4 &&
              offsetof(FaceBoard, getLedCfg) == 18 * 4 && offsetof(FaceBoard, writeMixAlarm) == 22 * 4 &&
              offsetof(FaceBoard, setHeatControlModeByType) == 27 * 4 &&
              offsetof(FaceBoard, setPirDstDutyCycle) == 33 * 4);
static_assert(sizeof(FaceBoardState) == 36 && offsetof(FaceBoardState, adapters) == 8 &&
              offsetof(FaceBoardState, powerState) == 21 && offsetof(FaceBoardState, usbErrCnt) == 24 &&
              offsetof(FaceBoardState, batteryStatus) == 32);
static_assert(sizeof(FaceBoardLedOut) == 12 && sizeof(FaceBoardInput) == 8);

uint32_t gBrightness = 0;

namespace {

constexpr char kCoilNode[] = "/dev/kemCoil";
constexpr char kMcuNode[] = "/dev/kemMcu";
constexpr char kBatteryNode[] = "/dev/kemBattary";
constexpr char kTempNode[] = "/dev/kemTemp";
constexpr char kAirQualityNode[] = "/dev/kemAirQuality";
constexpr char kRfcardNode[] = "/dev/kemRfcard";
constexpr char kPowerNode[] = "/dev/kemPoweron";
constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr char kUsbStateFile[] = "/proc/usbState";

constexpr uint32_t KEM_MISC_IOCGET_FACEBOARD_INPUT = 0xc0044d10;
constexpr uint32_t kMcuKeyState = 1;
constexpr uint32_t kTenthFailure = 10;
constexpr uint32_t kAnalogLightSensor = 4;
constexpr uint32_t kAnalogLightSensorToo = 5;

/// What the input reads that failed since the last tenth; door stations answer every tenth with the brightness.
constinit std::atomic<uint32_t> inputFailures = 0;

bool nodeExists(const char* path)
{
    return access(path, F_OK) == 0;
}

int category()
{
    return KEL_productGetHwidInfo(HWID_CATEGORY);
}

/// The PTZ channel of a dome whose alarm terminals are on its micro-controller: the one after the video channels on
/// a chip of its own, the channel named "SD" on several. False when there is none.
bool findDomeChannel(uint32_t& channel)
{
    ChipInfo chips{};
    KEL_getChipInfo(&chips);
    const int channels = KEL_chnMapGetTotalNum();
    if (chips.count <= 1) {
        channel = channels > 1 ? static_cast<uint32_t>(channels) : 0;
        return true;
    }
    for (int each = 0; each < channels; ++each) {
        const char* name = nullptr;
        if (System_getGateGoryByChn(static_cast<unsigned>(each), &name) == 0 && name &&
            std::string_view{name} == "SD") {
            channel = static_cast<uint32_t>(each);
            return true;
        }
    }
    return false;
}

int FACEBOARD_addRef(FaceBoard* thiz)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    return self->addRef() == 0 ? 0 : KEL_FAIL("The videoInput refer count is valid!\n");
}

int FACEBOARD_release(FaceBoard* thiz)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    return self->release() == 0 ? 0 : KEL_FAIL("The videoInput isn't refer!\n");
}

int FACEBOARD_getcaps(FaceBoard* thiz, FaceboardCfg* caps)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!caps)
        return KEL_FAIL("Parameter pCaps is NULL!\n");
    const uint32_t type = self->common.alarmIoType;
    FaceboardCfg* cfg = nullptr;
    const int read =
        type == ALARM_IO_DRIVER_CFG || type == ALARM_IO_NO_CFG ? KEL_getKEMFacebdCfg(&cfg) : KEL_getFaceboardCfg(&cfg);
    if (read != 0)
        return KEL_FAIL("Fail to get board config!\n");
    if (!cfg)
        return KEL_FAIL("Fail to get face board caps is invalid!\n");
    *caps = *cfg;
    return 0;
}

/// Alarms go to the dome's micro-controller on a dome that has its terminals there.
bool alarmsOnDomeMcu(const FaceBoardObject& self)
{
    return isSpeedDome() && self.common.alarmIoType == ALARM_IO_ON_DOME_MCU;
}

constexpr int kAlarmDone = 4;

int FACEBOARD_readAlarm(FaceBoard* thiz, uint32_t* state)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!state)
        return KEL_FAIL("Parameter pData is NULL!\n");
    if (alarmsOnDomeMcu(*self))
        return SDMCU_readAlarm(self->common.visca, state) == 0 ? kAlarmDone : OSA_EFAIL;
    return KEL_alarmGet(state) == 0 ? kAlarmDone : KEL_FAIL("Fail to read alarm!\n");
}

int FACEBOARD_writeAlarm(FaceBoard* thiz, uint32_t* state)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!state)
        return KEL_FAIL("Parameter pData is NULL!\n");
    if (alarmsOnDomeMcu(*self))
        return SDMCU_writeAlarm(self->common.visca, *state) == 0 ? kAlarmDone : OSA_EFAIL;
    uint32_t record[1] = {*state};
    return KEL_alarmSet(record) == 0 ? kAlarmDone : KEL_FAIL("Fail to write alarm!\n");
}

/// The brightness, 0 to 100, from the board's light sensor, measured now.
int measureLight(uint32_t& value, Caller caller = {"FACEBOARD_read"})
{
    const uint32_t channel = 0;
    AdcHandle* handle = nullptr;
    if (KEL_adcCreate(&channel, &handle) != 0)
        return fail(caller, "No faceBoardPhotoCell !!!\n");
    uint32_t type = 0;
    uint32_t reading = 0;
    KEL_adcGetType(handle, &type);
    const int read = KEL_adcGetState(handle, &reading);
    KEL_adcDelete(handle);
    if (read != 0)
        return fail(caller, "No faceBoardPhotoCell !!!\n");
    if (type == kAnalogLightSensor || type == kAnalogLightSensorToo) {
        // An analog sensor's reading is a fraction of the full 32-bit scale.
        constexpr double kFullScale = 4294967296.0;
        const double fraction = reading / kFullScale;
        value = reading == 0 ? 0 : fraction < 0.01 ? 1 : saturate<uint32_t>(fraction * 100);
    } else {
        value = reading == 0 ? 1 : reading == 1 ? 100 : 0;
    }
    return 0;
}

int FACEBOARD_read(FaceBoard* thiz, FaceBoardInput* input)
{
    FaceBoardObject* self = objectOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!input)
        return KEL_FAIL("Parameter pInput is NULL!\n");
    const int kind = category();
    if (kind == PRODUCT_TRAFFIC_CAMERA && self->common.mcu) {
        uint32_t keys[32]{};
        if (KEL_McuGetInfo(self->common.mcu, kMcuKeyState, keys) != 0)
            return KEL_FAIL("CMD_KEY_STATE failed\n");
        input->kind = keys[0];
        input->value = keys[1];
        return 0;
    }
    if (input->kind == FACEBOARD_INPUT_BRIGHTNESS && (kind == PRODUCT_IP_CAMERA || kind == PRODUCT_MULTI_SENSOR))
        return measureLight(input->value);

    uint32_t answer[32]{};
    if (KEL_miscIoctl(KEM_MISC_IOCGET_FACEBOARD_INPUT, answer) == 0) {
        input->kind = answer[0];
        input->value = answer[1];
        return 0;
    }
    if (kind != PRODUCT_DOOR_STATION || ++inputFailures % kTenthFailure != 0)
        return OSA_EFAIL;
    // A door station's panel may lack the input; it still wants the brightness now and then.
    inputFailures = 0;
    input->kind = FACEBOARD_INPUT_BRIGHTNESS;
    input->value = brightness();
    KEL_INFO("Return brightness : %d \n", static_cast<int>(input->value));
    return 0;
}

int FACEBOARD_write(FaceBoard* thiz, FaceBoardLedOut* output)
{
    if (!objectOf(thiz))
        return OSA_EFAIL;
    if (!output)
        return KEL_FAIL("Parameter pOutput is NULL!\n");
    const uint32_t record[8] = {output->words[0], output->words[1], output->halves[0], output->halves[1]};
    return KEL_ledSet(record) == 0 ? 0 : KEL_FAIL("Fail to set led!\n");
}

/// Whether a door station of this SoC and sub-category keeps the ambient brightness.
bool wantsBrightness(Caller caller = {"FACEBOARD_createRVBrighnessThread"})
{
    const int soc = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    const int sub = KEL_productGetHwidInfoByChip(0, HWID_SUB_CATEGORY);
    ProductInfo info{};
    if (KEL_productGetInfo(&info) != 0) {
        logError(caller, "Failed to get pdt info!\n");
        return false;
    }
    constexpr uint16_t kWithBrightness53 = 56;
    if (soc == 30 || soc == 69 || soc == 70 || soc == 61 || soc == 65 || soc == 75)
        return false;
    if (soc == 53 && info.words[1] != kWithBrightness53)
        return false;
    if (sub == 3 || sub == 8 || sub == 10)
        return false;
    return !(soc == 54 && (sub == 7 || sub == 9));
}

/// Opens the board's devices into the record. False when one that the board must have fails.
bool openDevices(FaceBoardPriv& priv, Caller caller = {"createFaceBoard"})
{
    if (nodeExists(kCoilNode)) {
        priv.coilFd = Descriptor::open(kCoilNode).release();
        if (priv.coilFd < 0) {
            logError(caller, "Can't open %s \n", kCoilNode);
            return false;
        }
    }
    if (nodeExists(kMcuNode) && KEL_mcuCreate(0, &priv.mcu) != 0) {
        priv.mcu = nullptr;
        logError(caller, "Fail to create mcu!\n");
        return false;
    }
    const uint32_t desc[8]{};
    if (nodeExists(kBatteryNode) && unbuilt::KEL_batteryCreate(desc, &priv.battery) != 0) {
        priv.battery = nullptr;
        KEL_INFO("Fail to create hbat!\n");
    }
    if (nodeExists(kTempNode)) {
        if (const int status = unbuilt::KEL_tempCreate(desc, &priv.temp); status != 0) {
            priv.temp = nullptr;
            KEL_INFO("KEL_tempCreate, status = %d\n", status);
        }
    }
    if (nodeExists(kAirQualityNode)) {
        if (const int status = KEL_airQualityCreate(desc, &priv.airQuality); status != 0) {
            priv.airQuality = nullptr;
            KEL_INFO("air quality create, status = %d\n", status);
        }
    }
    if (nodeExists(kRfcardNode)) {
        priv.rfcardFd = Descriptor::open(kRfcardNode, O_RDWR | O_NONBLOCK).release();
        if (priv.rfcardFd < 0)
            logLine(Level::Warning, "Fail to open rfcard!\n");
    }
    if (nodeExists(kPowerNode) && KEL_powerOnCreate(nullptr, &priv.powerOn) != 0) {
        priv.powerOn = nullptr;
        logWarning(caller, "Fail to create poweron!\n");
    }
    if (nodeExists(kFpgaNode) && KEL_fpgaCreate(nullptr, &priv.fpga) != 0) {
        priv.fpga = nullptr;
        logWarning(caller, "Fail to create FPGA!\n");
    }
    return true;
}

/// Opens the PTZ command channel of a dome whose alarm terminals are on its micro-controller. False when the dome has
/// no channel for it.
bool openDomeChannel(FaceBoardPriv& priv, Caller caller = {"createFaceBoard"})
{
    priv.alarmIoType = static_cast<uint32_t>(SDMCU_getAlarmIOType());
    if (priv.alarmIoType != ALARM_IO_ON_DOME_MCU)
        return true;
    uint32_t channel = 0;
    if (!findDomeChannel(channel)) {
        logWarning(caller, "can't find a SD channel\n");
        return false;
    }
    KEL_INFO("create CommHandle for visca\n");
    const ViscaCommDesc desc{.createFlag = 0, .channel = channel, .reserved = {}};
    if (KEL_commViscaInit(&desc, &priv.visca) < 0) {
        priv.visca = nullptr;
        KEL_WARN_BARE("Failed to init visca comm, maybe this device has no visca!\n");
    }
    return true;
}

} // namespace

namespace kel::faceboard {

bool isSpeedDome()
{
    return category() == PRODUCT_SPEED_DOME;
}

FaceBoardObject* objectOf(FaceBoard* thiz, const char* failure, Caller caller)
{
    FaceBoardObject* self = FaceBoardObject::of(thiz);
    if (!self)
        logError(caller, "%s", failure);
    return self;
}

FaceBoardObject::FaceBoardObject()
{
    common.coilFd = -1;
    common.rfcardFd = -1;
    common.usbState = -1;
    table.addRef = FACEBOARD_addRef;
    table.release = FACEBOARD_release;
    table.getcaps = FACEBOARD_getcaps;
    table.readAlarm = FACEBOARD_readAlarm;
    table.writeAlarm = FACEBOARD_writeAlarm;
    table.read = FACEBOARD_read;
    table.write = FACEBOARD_write;
    table.probe = FACEBOARD_probe;
    table.getTemperatureState = FACEBOARD_getTemperatureState;
    table.setFanSpeed = FACEBOARD_setFanSpeed;
    table.readCard = FACEBOARD_readCard;
    table.openDoor = FACEBOARD_openDoor;
    table.powerMiscDevice = FACEBOARD_powerMiscDevice;
    table.writeParkingSpaceLight = FACEBOARD_writeParkingSpaceLight;
    table.getLedCfg = FACEBOARD_getLedCfg;
    table.setLed = FACEBOARD_setLed;
    table.readIo = FACEBOARD_readIo;
    table.writeMixAlarm = FACEBOARD_writeMixAlarm;
    table.setHeatControlModeByType = FACEBOARD_setHeatControlModeByType;
    table.getHumidityState = FACEBOARD_getHumidityState;
    table.getAirQualityState = FACEBOARD_getAirQualityState;
    table.getKeyCfg = FACEBOARD_getKeyCfg;
    table.getSelfCkResult = FACEBOARD_getSelfCkResult;
    table.setExtSync = FACEBOARD_setExtSync;
    table.setPirDstDutyCycle = FACEBOARD_setPirDstDutyCycle;
}

FaceBoardObject::~FaceBoardObject()
{
    FaceBoardPriv& priv = common;
    if (priv.fd > 0)
        Descriptor{priv.fd}.close();
    Descriptor{priv.coilFd}.close();
    Descriptor{priv.rfcardFd}.close();
    Descriptor{priv.usbState}.close();
    if (priv.mcu)
        KEL_mcuDelete(priv.mcu);
    if (priv.battery)
        unbuilt::KEL_batteryDelete(priv.battery);
    if (priv.temp)
        unbuilt::KEL_tempDelete(priv.temp);
    if (priv.airQuality)
        KEL_airQualityDelete(priv.airQuality);
    if (priv.powerOn)
        KEL_powerOnDelete(priv.powerOn);
    if (priv.vol)
        unbuilt::KEL_volDelete(priv.vol);
    if (priv.visca)
        KEL_commViscaDeInit(priv.visca);
    if (priv.fpga)
        KEL_fpgaDelete(priv.fpga);
}

void FaceBoardObject::retire()
{
    delete this;
    KEL_INFO("faceboard release Success!\n");
}

} // namespace kel::faceboard

int createFaceBoard(const void* desc, FaceBoard** faceBoard)
{
    if (!desc || !faceBoard)
        return KEL_FAIL("Parameter desc or faceBoard is NULL!\n");
    auto object = FaceBoardObject::make();
    if (!object)
        return KEL_FAIL("Fail to malloc pFaceBoard!\n");
    FaceBoardPriv& priv = object->common;
    const int kind = category();
    if (kind == PRODUCT_SPEED_DOME && !openDomeChannel(priv))
        return OSA_EFAIL;
    if (settings::productIs(settings::kFaceBoardBareModels) || kind == PRODUCT_MULTI_SENSOR) {
        *faceBoard = &object.release()->table;
        return 0;
    }
    if (!openDevices(priv))
        return OSA_EFAIL;
    if (kind == PRODUCT_DOOR_STATION) {
        if (wantsBrightness())
            startBrightnessThread();
        else
            KEL_WARN("no brighnessThread.\n");
    }
    uint32_t adapter = 0;
    priv.powerAdapter = KEL_GetPowerAdapterStatus(&adapter) == 0 ? 1 : 0;

    FaceboardCfg* cfg = nullptr;
    if (KEL_getFaceboardCfg(&cfg) != 0 || !cfg)
        return KEL_FAIL("KEL_getFaceboardCfg failed!\n");
    const uint32_t volDesc[8]{};
    if (cfg->caps.voltageModule == 1 && unbuilt::KEL_volCreate(volDesc, &priv.vol) != 0) {
        priv.vol = nullptr;
        return KEL_FAIL("Fail to create vol!\n");
    }
    if (access(kUsbStateFile, R_OK) == 0) {
        priv.usbState = Descriptor::open(kUsbStateFile, O_RDONLY).release();
        if (priv.usbState >= 0)
            KEL_INFO("Get Usb state success.\n");
        else
            KEL_INFO("Get Usb state failed.\n");
    }
    *faceBoard = &object.release()->table;
    return 0;
}
