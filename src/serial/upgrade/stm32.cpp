// An STM32 written through the boot loader in its system memory, over a serial port at 38400 8E1.
#include "base/log.h"
#include "serial/upgrade/camera_line.h"
#include "serial/upgrade/stm32_line.h"

#include <osa.h>

#include <algorithm>
#include <array>

using namespace kel;
using namespace kel::stm32;

constinit Stm32BootState mcuObj{};

namespace {

constexpr uint32_t kReadAddressWaitMs = 2000;
constexpr uint32_t kWriteWaitMs = 1000;
constexpr uint32_t kLineSettleMs = 200;
constexpr uint16_t kUpgradePortFlags = 15;
constexpr uint32_t kRamBase = 0x20000000;

/// Only a begun upgrade has a port and a part to address.
bool running()
{
    return (mcuObj.state & STM32_STATE_RUNNING) && mcuObj.port && mcuObj.device;
}

void setLines(PowerOnHandle powerOn, uint32_t portNumber, uint32_t boot)
{
    const PowerOnParams select{.value = boot, .extra = portNumber};
    const PowerOnParams held{.value = 0, .extra = portNumber};
    const PowerOnParams released{.value = 1, .extra = portNumber};
    KEL_powerOnCtrl(powerOn, POWERON_MCU_BOOT, &select);
    KEL_powerOnCtrl(powerOn, POWERON_MCU_RESET, &held);
    OSA_msleep(kLineSettleMs);
    KEL_powerOnCtrl(powerOn, POWERON_MCU_RESET, &released);
    OSA_msleep(kLineSettleMs);
}

} // namespace

int MCU_ugPrepare()
{
    if (mcuObj.state & STM32_STATE_PREPARED) {
        KEL_WARN("MCU_ugPrepare enter\n");
        return 0;
    }
    TextFile list = upgrade::processList();
    if (!list)
        return -1;
    if (upgrade::listsMainApplication(list, 129)) {
        KEL_INFO("sending msg to visca\n");
        if (upgrade::releaseCameraModules() != 0)
            return -1;
    }
    mcuObj.state |= STM32_STATE_PREPARED;
    return 0;
}

int MCU_ugGetCaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = kMaxTransfer;
    return 0;
}

int MCU_ugRead(uint32_t address, void* buffer, uint32_t length)
{
    if (length == 0)
        return 0;
    if (!buffer || !running())
        return KEL_FAIL("upgrade not started\n");
    if (length > kMaxTransfer) {
        KEL_INFO("ERROR  : Error: READ length limit at 256 bytes\n");
        return -1;
    }
    const uint8_t code = mcuObj.commands[STM32_CMD_READ_MEMORY];
    if (code == kNotOffered) {
        KEL_INFO("ERROR  : Error: READ command not implemented in bootloader.\n");
        return -1;
    }
    if (MCU_sendCmd(code) != 0 || !sendAddress(mcuObj.device->flashStart + address))
        return -1;
    int other = 0;
    if (waitAck(kReadAddressWaitMs, other) != Wait::Ack) {
        KEL_INFO("ERROR  : MCU_ReadAck err after read-address.\n");
        return -1;
    }
    if (MCU_sendCmd(static_cast<uint8_t>(length - 1)) != 0)
        return -1;
    // The port gives what has come so far, so a short read reads on.
    auto* into = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (got < length) {
        const int count = port()->read(port(), into + got, static_cast<int>(length - got));
        if (count <= 0) {
            KEL_INFO("read %d, len %d\n", static_cast<int>(got), static_cast<int>(length));
            return -1;
        }
        got += static_cast<uint32_t>(count);
    }
    KEL_INFO("MCU_readMem over\n");
    return static_cast<int>(length);
}

int MCU_ugWrite(uint32_t address, const void* data, uint32_t length)
{
    if (length == 0)
        return 0;
    if (!data || !running())
        return KEL_FAIL("upgrade not started\n");
    const Stm32Device& device = *mcuObj.device;
    const uint32_t at = device.flashStart + address;
    if (address > device.flashEnd - device.flashStart || length > device.flashEnd - at) {
        KEL_INFO("ERROR  : address %d + len %d > cap %d \n", static_cast<int>(at), static_cast<int>(length),
                 static_cast<int>(device.flashEnd - device.flashStart));
        return -1;
    }
    if (length > kMaxTransfer) {
        KEL_INFO("ERROR  : WRITE length limit at 256 bytes\n");
        return -1;
    }
    if (at % 4 != 0) {
        KEL_INFO("ERROR  : WRITE address must be 4 byte aligned\n");
        return -1;
    }
    if (length % 4 != 0) {
        KEL_INFO("ERROR  : WRITE length must be 4 byte aligned\n");
        return -1;
    }
    const uint8_t code = mcuObj.commands[STM32_CMD_WRITE_MEMORY];
    if (code == kNotOffered) {
        KEL_INFO("ERROR  : WRITE command not implemented in bootloader.\n");
        return -1;
    }
    if (MCU_sendCmd(code) != 0 || !sendAddress(at))
        return -1;
    for (bool waiting = true; waiting;) {
        const int byte = readByte();
        if (byte == kAck)
            waiting = false;
        else if (byte < 0) {
            KEL_INFO("Failed to read ACK byte\n");
            return -1;
        } else if (byte == kNack)
            return -1;
        else if (byte != kBusy) {
            KEL_INFO("Got byte 0x%02x instead of ACK\n", byte);
            return -1;
        }
    }
    // The length is a multiple of 4 here, so no fill is needed.
    std::array<uint8_t, kMaxTransfer + 2> frame{};
    frame[0] = static_cast<uint8_t>(length - 1);
    uint8_t check = frame[0];
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t index = 0; index < length; ++index) {
        frame[1 + index] = bytes[index];
        check ^= bytes[index];
    }
    frame[1 + length] = check;
    if (!writeAll({frame.data(), length + 2}))
        return -1;
    int other = 0;
    return waitAck(kWriteWaitMs, other) == Wait::Ack ? static_cast<int>(length) : -1;
}

int MCU_ugBegin(PowerOnHandle powerOn, CommPort* serial, uint32_t portNumber)
{
    if (mcuObj.state & STM32_STATE_RUNNING)
        return KEL_FAIL("Already exist a instance, must exit!\n");
    if (!serial)
        return KEL_FAIL("port is NULL\n");
    setLines(powerOn, portNumber, 1);
    std::fill(std::begin(mcuObj.commands), std::end(mcuObj.commands), 0);
    mcuObj.device = nullptr;
    mcuObj.port = serial;
    mcuObj.portFlags = kUpgradePortFlags;
    if (MCU_initBootloader() != 0)
        return -1;
    const Stm32Device& device = *mcuObj.device;
    KEL_INFO("Version      : 0x%02x\n", mcuObj.blVersion);
    KEL_INFO("Option 1     : 0x%02x\n", mcuObj.option1);
    KEL_INFO("Option 2     : 0x%02x\n", mcuObj.option2);
    KEL_INFO("Device ID    : 0x%04x (%s)\n", mcuObj.pid, device.name);
    KEL_INFO("- RAM        : %dKiB  (%db reserved by bootloader)\n",
             static_cast<int>((device.ramEnd - kRamBase) / 1024), static_cast<int>(device.ramStart - kRamBase));
    KEL_INFO("- Flash      : %dKiB (sector size: %dx%d)\n",
             static_cast<int>((device.flashEnd - device.flashStart) / 1024), device.pagesPerSector, device.pageSize);
    KEL_INFO("- Option RAM : %db\n", static_cast<int>(device.optionEnd + 1 - device.optionStart));
    KEL_INFO("- System RAM : %dKiB\n", static_cast<int>((device.systemEnd - device.systemStart) / 1024));
    if (MCU_eraseMem(&mcuObj, 0) != 0) {
        KEL_INFO("Failed to erase memory\n");
        return -1;
    }
    mcuObj.state |= STM32_STATE_RUNNING;
    return 0;
}

int MCU_ugEnd(PowerOnHandle powerOn, uint32_t portNumber)
{
    setLines(powerOn, portNumber, 0);
    std::fill(std::begin(mcuObj.commands), std::end(mcuObj.commands), 0);
    mcuObj.state = 0;
    return 0;
}

int ARM_le()
{
    return 1;
}

uint32_t ARM_getLittleEndU32(uint32_t value)
{
    return ARM_le() == 1 ? __builtin_bswap32(value) : value;
}
