// The table of this chip's back-ends, a row for each device type, and the rows of the modules that are not reached
// through an upgrade serial port: the MCU link, the message queue, the USB Wi-Fi collector and the driver nodes.
#include "serial/upgrade/local.h"

#include <kel/ipc_msg.h>
#include <kel/module_upgrade.h>

#include <osa.h>

#include <cstring>

namespace kel::upgrade {
namespace {

constexpr size_t kVersionRoom = 32;

// Type 1: the micro-controller behind the MCU link.

McuObj* mcuOf(Caller caller)
{
    if (!local.mcu)
        logError(caller, "mcu is NULL\n");
    return local.mcu;
}

McuUpgradeData startRecord(const Info& info)
{
    // Only these kinds take a parameter at the start.
    const bool takesParameter = info.target == 0 || info.target == 3;
    return {.target = info.target,
            .address = 0,
            .length = takesParameter ? info.mode : 0,
            .data = nullptr,
            .extra = info.parameter};
}

int beginMcu(Info& info, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    const McuUpgradeData record = startRecord(info);
    const int result = KEL_McuUpgradeStart(mcu, &record);
    if (result != 0)
        logError(caller, "KEL_McuUpgradeStart failed\n");
    return result;
}

int writeMcu(Info& info, const void* data, uint32_t length, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    logLine(Level::Info, "KEL_McuWrite addr =%d\n", static_cast<int>(info.location));
    const McuUpgradeData record{.target = info.target,
                                .address = info.location,
                                .length = length,
                                .data = const_cast<void*>(data),
                                .extra = info.parameter};
    const int result = KEL_McuWrite(mcu, &record);
    if (result < 0)
        logError(caller, "KEL_McuWrite failed\n");
    return result;
}

int readMcu(Info& info, void* buffer, uint32_t length, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    const McuUpgradeData record{
        .target = info.target, .address = info.location, .length = length, .data = buffer, .extra = info.parameter};
    const int result = KEL_McuRead(mcu, &record);
    if (result < 0)
        logError(caller, "KEL_McuRead failed\n");
    return result;
}

int endMcu(Info& info, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    const McuUpgradeData record{.target = info.target, .extra = info.parameter};
    const int result = KEL_McuUpgradeEnd(mcu, &record);
    if (result != 0)
        logError(caller, "KEL_perUpgradeEnd failed\n");
    return result;
}

int mcuVersion(Info& info, char* version, uint32_t* length, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    std::array<uint32_t, kVersionRoom / 4> record{info.target};
    if (KEL_McuGetInfo(mcu, MCU_GET_VERSION, record.data()) < 0)
        return fail(caller, "KEL_McuGetInfo failed\n");
    // The driver fills all 32 bytes; a version that takes them all has no terminating zero.
    const auto* text = reinterpret_cast<const char*>(record.data());
    const size_t size = strnlen(text, kVersionRoom);
    if (size == 0) {
        logLine(Level::Info, "Mcu ver lenth=0\n");
        return OSA_EFAIL;
    }
    memcpy(version, text, size);
    version[size] = '\0';
    *length = static_cast<uint32_t>(size);
    logLine(Level::Info, "Get mcu ver: %s., %d\n", version, static_cast<int>(size));
    return 0;
}

int mcuCaps(void* caps, Caller caller)
{
    McuObj* mcu = mcuOf(caller);
    if (!mcu)
        return OSA_EFAIL;
    std::array<uint8_t, 64> record{};
    if (KEL_McuGetGaps(mcu, record.data()) != 0)
        return fail(caller, "KEL_McuGetGaps failed\n");
    memcpy(caps, record.data(), record.size());
    return 0;
}

// Type 13: the controller that another process flashes, over the message queue.

int beginQueue(Info& info, Caller)
{
    return KEL_upgradeMsgLengthSend(info.target);
}

int writeQueue(Info&, const void* data, uint32_t length, Caller)
{
    return KEL_upgradeMsgDataSend(static_cast<const uint8_t*>(data), length);
}

int endQueue(Info&, Caller)
{
    return KEL_upgradeMsgEndRecv();
}

int queueCaps(void* caps, Caller caller)
{
    auto* size = static_cast<uint32_t*>(caps);
    const int result = KEL_upgradeMsgCaps(size);
    if (result != 0 || *size == 0) {
        logError(caller, "KEL_upgradeMsgCaps failed\n");
        return result;
    }
    logLine(Level::Info, "PeripheralUpgradeDeviceType %d, size %d\n", UPGRADE_DEVICE_IPC_MCU, static_cast<int>(*size));
    return 0;
}

// Type 8: a Wi-Fi module, through the USB Wi-Fi collector.

int beginWifi(Info& info, Caller caller)
{
    const int result = KEL_sendWifiMacUpgradeStart(info.target);
    if (result != 0)
        logError(caller, "Send wifimac start upgrade fail\n");
    return result;
}

int writeWifi(Info&, const void* data, uint32_t length, Caller)
{
    return KEL_sendWifiMacUpgradeData(data, length);
}

int endWifi(Info&, Caller caller)
{
    const int result = KEL_sendWifiMacUpgradeEnd();
    if (result != 0)
        logError(caller, "wifimac end upgrade fail\n");
    return result;
}

// Type 9: the ultrasonic sensor.

int beginUltrasonic(Info& info, Caller)
{
    return KEL_ultraUpgradeStart(&info);
}

int writeUltrasonic(Info& info, const void* data, uint32_t length, Caller)
{
    return KEL_ultraUpgradeWrite(&info, data, lengthOf(length));
}

int readUltrasonic(Info& info, void* buffer, uint32_t length, Caller)
{
    return KEL_ultraUpgradeRead(&info, buffer, lengthOf(length));
}

int endUltrasonic(Info& info, Caller)
{
    return KEL_ultraUpgradeEnd(&info);
}

int ultrasonicCaps(void* caps, Caller caller)
{
    return KEL_ultraUpgradeGaps(static_cast<uint32_t*>(caps)) == 0 ? 0 : fail(caller, "get caps failed!\n");
}

// Type 14: the iBeacon radio.

int beginIbeacon(Info& info, Caller)
{
    logLine(Level::Info, "--------- upgrade ibeacon ---------\n");
    return KEL_iBeaconUpgradeStart(&info);
}

int writeIbeacon(Info& info, const void* data, uint32_t length, Caller caller)
{
    const int result = KEL_ibeaconUpgradeWrite(&info, data, 0, lengthOf(length));
    if (result < 0)
        logError(caller, "ibeacon upgrade write failed\n");
    return result;
}

int readIbeacon(Info&, void*, uint32_t, Caller)
{
    return 0;
}

int endIbeacon(Info& info, Caller)
{
    logLine(Level::Info, "--------- upgrade ibeacon end---------\n");
    return KEL_iBeaconUpgradeEnd(&info);
}

int ibeaconCaps(void* caps, Caller caller)
{
    return KEL_iBeaconUpgradeGaps(static_cast<uint32_t*>(caps)) == 0 ? 0 : fail(caller, "get ibeacon caps failed!\n");
}

// Type 15: radar data, kept in memory for an application to read.

int beginRadar(Info& info, Caller)
{
    return KEL_upgradeRadarSdDataBegin(&info);
}

int writeRadar(Info&, const void* data, uint32_t length, Caller)
{
    return KEL_upgradeRadarSdDataWrite(data, length);
}

int endRadar(Info&, Caller)
{
    return KEL_upgradeRadarSdDataEnd();
}

constexpr size_t kTypeCount = 21;

// clang-format off
constexpr std::array<Backend, 6> kModuleRows = {{
    //  begin            write            end            read            getVer      getCaps
    {beginMcu,        writeMcu,        endMcu,        readMcu,        mcuVersion, mcuCaps},
    {beginWifi,       writeWifi,       endWifi,       nullptr,        nullptr,    nullptr},
    {beginUltrasonic, writeUltrasonic, endUltrasonic, readUltrasonic, nullptr,    ultrasonicCaps},
    {beginQueue,      writeQueue,      endQueue,      nullptr,        nullptr,    queueCaps},
    {beginIbeacon,    writeIbeacon,    endIbeacon,    readIbeacon,    nullptr,    ibeaconCaps},
    {beginRadar,      writeRadar,      endRadar,      nullptr,        nullptr,    nullptr},
}};

/// The row of each device type; null for the types that are not supported.
constexpr std::array<const Backend*, kTypeCount> kBackends = [] {
    std::array<const Backend*, kTypeCount> rows{};
    rows[UPGRADE_DEVICE_POWER_BOARD_MCU] = &kPowerBoardRow;
    rows[UPGRADE_DEVICE_MCU]             = &kModuleRows[0];
    rows[UPGRADE_DEVICE_FPGA_FLASH]      = &kFpgaRow;
    rows[UPGRADE_DEVICE_CAMERA_MODULE]   = &kCameraModuleRow;
    rows[UPGRADE_DEVICE_STM32]           = &kStm32Row;
    rows[UPGRADE_DEVICE_SLAVE_FLASH]     = &kSlaveFlashRow;
    rows[UPGRADE_DEVICE_STM8]            = &kStm8Row;
    rows[UPGRADE_DEVICE_POWER_MODULE]    = &kPowerModuleRow;
    rows[UPGRADE_DEVICE_WIFI_COLLECTOR]  = &kModuleRows[1];
    rows[UPGRADE_DEVICE_ULTRASONIC]      = &kModuleRows[2];
    rows[UPGRADE_DEVICE_XMODEM_1K]       = &kXmodemRow;
    rows[UPGRADE_DEVICE_SLAVE_EMMC]      = &kSlaveEmmcRow;
    rows[UPGRADE_DEVICE_IPC_MCU]         = &kModuleRows[3];
    rows[UPGRADE_DEVICE_IBEACON]         = &kModuleRows[4];
    rows[UPGRADE_DEVICE_RADAR_DATA]      = &kModuleRows[5];
    rows[UPGRADE_DEVICE_FPGA_FPN_FLASH]  = &kFpnRow;
    return rows;
}();
// clang-format on

} // namespace

const Backend* backendOf(uint32_t deviceType)
{
    const uint32_t type = deviceType & 0xFF;
    return type < kBackends.size() ? kBackends[type] : nullptr;
}

} // namespace kel::upgrade
