// The back-ends of the controllers on an upgrade serial port: the power board's controller, an STM32, an STM8, a
// power module and an XMODEM-1K module.
#include "serial/upgrade/local.h"

#include <kel/serial_upgrade.h>

#include <osa.h>

namespace kel::upgrade {
namespace {

constexpr ComAttribute k9600{.baudRate = 9600, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
constexpr ComAttribute k115200{.baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = 0};
constexpr ComAttribute kStm32Line{.baudRate = 38400, .dataBits = 8, .parity = COM_PARITY_EVEN, .stopBits = 0};

constexpr uint32_t kPowerCycleMs = 1000;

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

} // namespace

int setPower(uint32_t module, uint32_t value)
{
    const PowerOnParams params{.value = value, .extra = 0};
    return KEL_powerOnCtrl(local.powerOn, module, &params);
}

// clang-format off
//                                 begin             write        end            read        getVer       getCaps
constinit const Backend kPowerBoardRow  = {beginPowerBoard,  writePort,   endPowerBoard, readPort,   nullptr,     nullptr};
constinit const Backend kStm32Row       = {beginStm32,       writeStm32,  endStm32,      readStm32,  nullptr,     stm32Caps};
constinit const Backend kStm8Row        = {beginStm8,        writeStm8,   endStm8,       readStm8,   stm8Version, stm8Caps};
constinit const Backend kPowerModuleRow = {beginPowerModule, writePort,   endPort,       readPort,   nullptr,     nullptr};
constinit const Backend kXmodemRow      = {beginXmodem,      writeXmodem, endXmodem,     readXmodem, nullptr,     xmodemCaps};
// clang-format on

} // namespace kel::upgrade
