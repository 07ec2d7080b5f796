// The back-ends of this chip's upgrade object: a row for each device type, with the steps of its begin, write, end,
// read, version and capabilities.
#include "base/bytes.h"
#include "serial/upgrade/local.h"
#include "unbuilt.h"

#include <kel/channel_map.h>
#include <kel/flash.h>
#include <kel/fpga_flash.h>
#include <kel/ipc_msg.h>
#include <kel/module_upgrade.h>
#include <kel/product.h>
#include <kel/serial_map.h>
#include <kel/serial_upgrade.h>
#include <kel/slave_storage.h>

#include <osa.h>

#include <cstring>

namespace kel::upgrade {
namespace {

constexpr ComAttribute k9600{.baudRate = 9600, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
constexpr ComAttribute k115200{.baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = 0};
constexpr ComAttribute kStm32Line{.baudRate = 38400, .dataBits = 8, .parity = COM_PARITY_EVEN, .stopBits = 0};

constexpr uint32_t kPowerCycleMs = 1000;
constexpr size_t kVersionRoom = 32;
// The slave chip's upgrade flags in its "updateflag" partition: begun, then ended.
constexpr char kEmmcUpgradeBegun = 0x55;
constexpr char kEmmcUpgradeEnded = static_cast<char>(0xAA);

int lengthOf(uint32_t length)
{
    return static_cast<int>(length);
}

int setPower(uint32_t module, uint32_t value)
{
    const PowerOnParams params{.value = value, .extra = 0};
    return KEL_powerOnCtrl(local.powerOn, module, &params);
}

/// Off, a second, on: the power board's controller then waits in its loader. @return The result of switching on, or
/// that of switching off when that failed.
int powerCycle(Caller caller)
{
    const int down = setPower(POWERON_PERIPHERAL, 0);
    if (down != 0)
        logError(caller, "KEL_powerOnCtrl down failed !\n");
    OSA_msleep(kPowerCycleMs);
    const int up = setPower(POWERON_PERIPHERAL, 1);
    if (up != 0)
        logError(caller, "KEL_powerOnCtrl up failed !\n");
    return down != 0 ? down : up;
}

int writePort(Info& info, const void* data, uint32_t length, Caller caller)
{
    CommPort* port = portAt(info.target, caller);
    if (!port)
        return OSA_EFAIL;
    const int result = port->write ? port->write(port, data, lengthOf(length)) : OSA_EFAIL;
    if (result < 0)
        logError(caller, "Fail to write com%d!\n", static_cast<int>(info.target));
    return result;
}

int readPort(Info& info, void* buffer, uint32_t length, Caller caller)
{
    CommPort* port = portAt(info.target, caller);
    if (!port)
        return OSA_EFAIL;
    const int result = port->read ? port->read(port, buffer, lengthOf(length)) : OSA_EFAIL;
    if (result < 0)
        logError(caller, "Fail to read com%d!, status=%d\n", static_cast<int>(info.target), result);
    return result;
}

// Type 0: the power board's controller takes its image as plain bytes between two power cycles.

int beginPowerBoard(Info& info, Caller caller)
{
    powerCycle(caller);
    return reopenPort(info.target, k9600, caller);
}

int endPowerBoard(Info& info, Caller caller)
{
    const int power = powerCycle(caller);
    return closePort(info.target, caller) != 0 ? OSA_EFAIL : power;
}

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

// Types 2 and 20: the FPGA's flash, its configuration image and its FPN data.

int beginFpga(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga Flash---------\n");
    if (KEL_fpgaFlashOpen() < 0) {
        logLine(Level::Warning, "WARN  : open fpga flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeFpga(Info&, const void* data, uint32_t length, Caller caller)
{
    // The image streams in order: the flash module keeps its place, so the block's address is not passed.
    const int result = KEL_fpgaFlashWrite(data, lengthOf(length));
    if (result < 0)
        logError(caller, "KEL_fpgaFlashWrite failed\n");
    return result;
}

int endFpga(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga Flash end---------\n");
    // Ends the programming and switches the FPGA's interrupt on again.
    KEL_fpgaFlashClose();
    return 0;
}

int fpgaCaps(void* caps, Caller caller)
{
    return KEL_fpgaGetCaps(static_cast<FpgaFlashCaps*>(caps)) == 0 ? 0 : fail(caller, "get fpga caps failed!\n");
}

int fpnCaps(void* caps, Caller caller)
{
    return KEL_fpgaGetCaps(static_cast<FpgaFlashCaps*>(caps)) == 0 ? 0 : fail(caller, "get fpga FPN caps failed!\n");
}

int beginFpn(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga FPN Flash---------\n");
    if (KEL_fpgaFPNFlashOpen() != 0) {
        logLine(Level::Warning, "WARN  : open fpga flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeFpn(Info& info, const void* data, uint32_t length, Caller caller)
{
    if (const int result = setPower(POWERON_FPN_FLASH, 1); result != 0) {
        logError(caller, "KEL_powerOnCtrl hi failed !\n");
        return result;
    }
    if (const int result = KEL_fpgaFPNFlashWRSet(1); result != 0) {
        logError(caller, "close WP failed\n");
        return result;
    }
    const int written = KEL_fpgaFPNFlashWrite(data, lengthOf(length), info.target);
    if (written != lengthOf(length))
        return fail(caller, "KEL_fpgaFlashWrite failed should write 0x%x, real write 0x%x\n", length,
                    static_cast<unsigned>(written));
    if (KEL_fpgaFPNFlashWRSet(0) != 0)
        return fail(caller, "KEL_fpgaFPNFlashWRSet %d failed!\n", 0);
    if (setPower(POWERON_FPN_FLASH, 0) != 0)
        return fail(caller, "KEL_powerOnCtrl down failed !\n");
    return written;
}

int readFpn(Info& info, void* buffer, uint32_t length, Caller caller)
{
    const int result = KEL_fpgaFPNFlashRead(buffer, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_fpgaFPNFlashRead failed\n");
    return result;
}

int endFpn(Info&, Caller)
{
    logLine(Level::Info, "---------upgrade Fpga FPN Flash end---------\n");
    return KEL_fpgaFPNFlashClose();
}

// Type 4: an STM32 through its boot loader.

int beginStm32(Info& info, Caller caller)
{
    if (const int prepared = MCU_ugPrepare(); prepared < 0) {
        logError(caller, "MCU_ugPrepare Failed!\n");
        return prepared;
    }
    if (const int opened = reopenPort(info.target, kStm32Line, caller); opened < 0)
        return opened;
    return MCU_ugBegin(local.powerOn, local.ports[info.target], info.target);
}

int writeStm32(Info& info, const void* data, uint32_t length, Caller)
{
    return MCU_ugWrite(info.location, data, length);
}

int readStm32(Info& info, void* buffer, uint32_t length, Caller)
{
    return MCU_ugRead(info.location, buffer, length);
}

int endStm32(Info& info, Caller caller)
{
    MCU_ugEnd(local.powerOn, info.target);
    return closePort(info.target, caller);
}

int stm32Caps(void* caps, Caller)
{
    auto* size = static_cast<uint32_t*>(caps);
    if (MCU_ugGetCaps(size) == 0 && *size > 0)
        logLine(Level::Info, "PeripheralUpgradeDeviceType %d, size %d\n", UPGRADE_DEVICE_STM32,
                static_cast<int>(*size));
    return 0;
}

// Type 5: the slave chip's flash.

int beginSlaveFlash(Info&, Caller)
{
    logLine(Level::Info, "--------- upgrade slave Flash ---------\n");
    if (KEL_slvFlashOpen() < 0) {
        logLine(Level::Warning, "WARN  : open slave flash failed !!\n");
        return OSA_EFAIL;
    }
    return 0;
}

int writeSlaveFlash(Info& info, const void* data, uint32_t length, Caller caller)
{
    const int result = KEL_slvFlashWrite(data, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_slvFlashWrite failed\n");
    return result;
}

int endSlaveFlash(Info&, Caller)
{
    KEL_slvFlashClose();
    logLine(Level::Info, "---------upgrade slave Flash end---------\n");
    return 0;
}

// Type 6: an STM8.

int beginStm8(Info& info, Caller caller)
{
    if (const int opened = reopenPort(info.target, k9600, caller); opened < 0)
        return opened;
    return KEL_stm8UpgradeStart(local.ports[info.target], &info);
}

int writeStm8(Info& info, const void* data, uint32_t length, Caller)
{
    return KEL_stm8UpgradeWrite(&info, data, lengthOf(length));
}

int readStm8(Info& info, void* buffer, uint32_t length, Caller)
{
    return KEL_stm8UpgradeRead(&info, buffer, lengthOf(length));
}

int endStm8(Info& info, Caller caller)
{
    if (!portAt(info.target, caller))
        return OSA_EFAIL;
    const int result = KEL_stm8UpgradeEnd();
    return closePort(info.target, caller) != 0 ? OSA_EFAIL : result;
}

int stm8Version(Info& info, char* version, uint32_t* length, Caller caller)
{
    if (openPort(info.target, k9600, caller) != 0) {
        closeIfOpen(info.target, caller);
        return OSA_EFAIL;
    }
    int result = KEL_stm8UpgradeGetVer(local.ports[info.target], version, length);
    if (result != 0) {
        logLine(Level::Info, "read mcuver fail\n");
        result = OSA_EFAIL;
    }
    closePort(info.target, caller);
    return result;
}

int stm8Caps(void* caps, Caller caller)
{
    return KEL_stm8UpgradeGaps(static_cast<uint32_t*>(caps)) == 0 ? 0 : fail(caller, "get caps failed!\n");
}

// Types 7 and 11: modules whose port is made anew for each upgrade.

int beginPowerModule(Info& info, Caller caller)
{
    if (replacePort(info.target, caller) != 0)
        return OSA_EFAIL;
    if (const int opened = reopenPort(info.target, k9600, caller); opened < 0)
        return opened;
    return KEL_powerModuleUpgradeStart(local.ports[info.target]);
}

int endPort(Info& info, Caller caller)
{
    return closePort(info.target, caller);
}

int beginXmodem(Info& info, Caller caller)
{
    if (replacePort(info.target, caller) != 0)
        return OSA_EFAIL;
    if (const int opened = reopenPort(info.target, k115200, caller); opened < 0)
        return opened;
    const int result = KEL_Xmoderm1KUpgradeStart(&info, local.ports[info.target]);
    if (result < 0)
        logError(caller, "Xmoderm1K start upgrade fail\n");
    return result;
}

int writeXmodem(Info& info, const void* data, uint32_t length, Caller caller)
{
    logLine(Level::Info, "info->Xmoderm1K.port is %d\n", static_cast<int>(info.target));
    if (const int opened = openPort(info.target, k9600, caller); opened < 0)
        return opened;
    const int result = KEL_Xmoderm1KUpgradeWrite(&info, data, lengthOf(length));
    if (result < 0)
        logError(caller, "Xmoderm1K write upgrade fail\n");
    return result;
}

int readXmodem(Info& info, void* buffer, uint32_t length, Caller)
{
    return KEL_Xmoderm1KUpgradeRead(&info, buffer, lengthOf(length));
}

int endXmodem(Info& info, Caller caller)
{
    const int result = KEL_Xmoderm1KUpgradeEnd(&info);
    if (result < 0) {
        logError(caller, "Xmoderm1K end upgrade fail\n");
        return result;
    }
    // The module's end closes the port.
    forgetOpen(info.target);
    return result;
}

int xmodemCaps(void* caps, Caller caller)
{
    return KEL_Xmoderm1KUpgradeGaps(static_cast<uint32_t*>(caps)) == 0 ? 0
                                                                       : fail(caller, "get Xmoderm1K caps failed!\n");
}

// Type 12: the slave chip's eMMC.

int beginSlaveEmmc(Info&, Caller)
{
    logLine(Level::Info, "--------- upgrade TX1 EMMC ---------\n");
    const int opened = KEL_slvEmmcOpen();
    if (opened < 0) {
        logLine(Level::Warning, "WARN  : open TX1 EMMC failed !!\n");
        return OSA_EFAIL;
    }
    KEL_slvEmmcWriteBackUpFlag(0, 0, 0, kEmmcUpgradeBegun);
    return opened;
}

int readSlaveEmmc(Info& info, void* buffer, uint32_t length, Caller caller)
{
    const int result = KEL_slvEmmcRawRead(buffer, lengthOf(length), info.target);
    if (result < 0)
        logError(caller, "KEL_slvEmmcRead failed\n");
    return result;
}

int endSlaveEmmc(Info&, Caller)
{
    KEL_slvEmmcWriteBackUpFlag(0, 1, 0, kEmmcUpgradeEnded);
    KEL_slvEmmcClose();
    logLine(Level::Info, "---------upgrade TX1 EMMC end---------\n");
    return 0;
}

int slaveEmmcCaps(void*, Caller)
{
    logLine(Level::Info, "type == upgradeDeviceTypeTX1\n");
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

int writeEmmc(Info& info, const void* data, uint32_t length, Caller caller)
{
    return writeSlaveEmmc(info, data, length, caller);
}

constexpr size_t kTypeCount = 21;

// clang-format off
constexpr std::array<Backend, kTypeCount> kBackends = [] {
    std::array<Backend, kTypeCount> rows{};
    //                                        begin             write            end            read           getVer        getCaps
    rows[UPGRADE_DEVICE_POWER_BOARD_MCU] = {beginPowerBoard,  writePort,       endPowerBoard, readPort,      nullptr,      nullptr};
    rows[UPGRADE_DEVICE_MCU]             = {beginMcu,         writeMcu,        endMcu,        readMcu,       mcuVersion,   mcuCaps};
    rows[UPGRADE_DEVICE_FPGA_FLASH]      = {beginFpga,        writeFpga,       endFpga,       nullptr,       nullptr,      fpgaCaps};
    rows[UPGRADE_DEVICE_CAMERA_MODULE]   = {beginCameraModule, writeCameraModule, endCameraModule, nullptr,   nullptr,      cameraModuleCaps};
    rows[UPGRADE_DEVICE_STM32]           = {beginStm32,       writeStm32,      endStm32,      readStm32,     nullptr,      stm32Caps};
    rows[UPGRADE_DEVICE_SLAVE_FLASH]     = {beginSlaveFlash,  writeSlaveFlash, endSlaveFlash, nullptr,       nullptr,      nullptr};
    rows[UPGRADE_DEVICE_STM8]            = {beginStm8,        writeStm8,       endStm8,       readStm8,      stm8Version,  stm8Caps};
    rows[UPGRADE_DEVICE_POWER_MODULE]    = {beginPowerModule, writePort,       endPort,       readPort,      nullptr,      nullptr};
    rows[UPGRADE_DEVICE_WIFI_COLLECTOR]  = {beginWifi,        writeWifi,       endWifi,       nullptr,       nullptr,      nullptr};
    rows[UPGRADE_DEVICE_ULTRASONIC]      = {beginUltrasonic,  writeUltrasonic, endUltrasonic, readUltrasonic, nullptr,     ultrasonicCaps};
    rows[UPGRADE_DEVICE_XMODEM_1K]       = {beginXmodem,      writeXmodem,     endXmodem,     readXmodem,    nullptr,      xmodemCaps};
    rows[UPGRADE_DEVICE_SLAVE_EMMC]      = {beginSlaveEmmc,   writeEmmc,       endSlaveEmmc,  readSlaveEmmc, nullptr,      slaveEmmcCaps};
    rows[UPGRADE_DEVICE_IPC_MCU]         = {beginQueue,       writeQueue,      endQueue,      nullptr,       nullptr,      queueCaps};
    rows[UPGRADE_DEVICE_IBEACON]         = {beginIbeacon,     writeIbeacon,    endIbeacon,    readIbeacon,   nullptr,      ibeaconCaps};
    rows[UPGRADE_DEVICE_RADAR_DATA]      = {beginRadar,       writeRadar,      endRadar,      nullptr,       nullptr,      nullptr};
    rows[UPGRADE_DEVICE_FPGA_FPN_FLASH]  = {beginFpn,         writeFpn,        endFpn,        readFpn,       nullptr,      fpnCaps};
    return rows;
}();
// clang-format on

} // namespace

const Backend* backendOf(uint32_t deviceType)
{
    const uint32_t type = deviceType & 0xFF;
    return type < kBackends.size() && kBackends[type].begin ? &kBackends[type] : nullptr;
}

} // namespace kel::upgrade
