// The STM32 boot loader in its system memory: synchronising, its commands, what it says of the part, and the erase.
#include "base/log.h"
#include "serial/upgrade/stm32_line.h"

#include <osa.h>

#include <algorithm>
#include <array>

using namespace kel;
using namespace kel::stm32;

static_assert(sizeof(Stm32Device) == 44 && offsetof(Stm32Device, pagesPerSector) == 24 &&
              offsetof(Stm32Device, systemEnd) == 40);
static_assert(sizeof(Stm32BootState) == 32 && offsetof(Stm32BootState, commands) == 8 &&
              offsetof(Stm32BootState, device) == 20 && offsetof(Stm32BootState, state) == 28);

// clang-format off
constinit const Stm32Device devices[] = {
    {0x440, "STM32F051xx", 0x20001000, 0x20002000, 0x08000000, 0x08010000, 4, 1024, 0x1FFFF800, 0x1FFFF80B, 0x1FFFEC00, 0x1FFFF800},
    {0x444, "STM32F030/F031", 0x20001000, 0x20002000, 0x08000000, 0x08010000, 4, 1024, 0x1FFFF800, 0x1FFFF80B, 0x1FFFEC00, 0x1FFFF800},
    {0x445, "STM32F042xx", 0x20001800, 0x20001800, 0x08000000, 0x08008000, 4, 1024, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC400, 0x1FFFF800},
    {0x448, "STM32F072xx", 0x20001800, 0x20004000, 0x08000000, 0x08020000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFC800, 0x1FFFF800},
    {0x412, "Low-density", 0x20000200, 0x20002800, 0x08000000, 0x08008000, 4, 1024, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x410, "Medium-density", 0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, 1024, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x414, "High-density", 0x20000200, 0x20010000, 0x08000000, 0x08080000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x420, "Medium-density VL", 0x20000200, 0x20002000, 0x08000000, 0x08020000, 4, 1024, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x428, "High-density VL", 0x20000200, 0x20008000, 0x08000000, 0x08080000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x418, "Connectivity line", 0x20001000, 0x20010000, 0x08000000, 0x08040000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFB000, 0x1FFFF800},
    {0x430, "XL-density", 0x20000800, 0x20018000, 0x08000000, 0x08100000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFE000, 0x1FFFF800},
    {0x411, "STM32F2xx", 0x20002000, 0x20020000, 0x08000000, 0x08100000, 4, 16384, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF77DF},
    {0x432, "STM32F373/8", 0x20001400, 0x20008000, 0x08000000, 0x08040000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800},
    {0x422, "F302xB/303xB/358", 0x20001400, 0x20010000, 0x08000000, 0x08040000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800},
    {0x439, "STM32F302x4(6/8)", 0x20001800, 0x20004000, 0x08000000, 0x08040000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800},
    {0x438, "F303x4/334/328", 0x20001800, 0x20003000, 0x08000000, 0x08040000, 2, 2048, 0x1FFFF800, 0x1FFFF80F, 0x1FFFD800, 0x1FFFF800},
    {0x413, "STM32F40/1", 0x20002000, 0x20020000, 0x08000000, 0x08100000, 4, 16384, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF77DF},
    {0x419, "STM32F427/37", 0x20002000, 0x20030000, 0x08000000, 0x08100000, 4, 16384, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF77FF},
    {0x423, "STM32F401xB(C)", 0x20003000, 0x20010000, 0x08000000, 0x08100000, 4, 16384, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF77FF},
    {0x433, "STM32F401xD(E)", 0x20003000, 0x20018000, 0x08000000, 0x08100000, 4, 16384, 0x1FFFC000, 0x1FFFC00F, 0x1FFF0000, 0x1FFF77FF},
    {0x417, "L05xxx/06xxx", 0x20001000, 0x20002000, 0x08000000, 0x08010000, 32, 128, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF01000},
    {0x416, "L1xxx6(8/B)", 0x20000800, 0x20004000, 0x08000000, 0x08020000, 16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF01000},
    {0x429, "L1xxx6(8/B)A", 0x20001000, 0x20008000, 0x08000000, 0x08020000, 16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF01000},
    {0x427, "L1xxxC", 0x20001000, 0x20008000, 0x08000000, 0x08020000, 16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF02000},
    {0x436, "L1xxxD", 0x20001000, 0x2000C000, 0x08000000, 0x08060000, 16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF02000},
    {0x437, "L1xxxE", 0x20001000, 0x20014000, 0x08000000, 0x08060000, 16, 256, 0x1FF80000, 0x1FF8000F, 0x1FF00000, 0x1FF02000},
    {0x641, "Medium_Density PL", 0x20000200, 0x20005000, 0x08000000, 0x08020000, 4, 1024, 0x1FFFF800, 0x1FFFF80F, 0x1FFFF000, 0x1FFFF800},
    {0x9A8, "STM32W-128K", 0x20000200, 0x20002000, 0x08000000, 0x08020000, 1, 1024, 0, 0, 0, 0},
    {0x9B0, "STM32W-256K", 0x20000200, 0x20004000, 0x08000000, 0x08040000, 1, 2048, 0, 0, 0, 0},
    {},
};
// clang-format on

namespace {

constexpr uint8_t kSync = 0x7F;
constexpr uint8_t kGet = 0x00;
constexpr uint8_t kGetVersion = 0x01;
/// The erase that clears the whole flash with one code; the extended erase takes a page list or a mass-erase code.
constexpr uint8_t kGlobalErase = 0x43;
constexpr uint16_t kPagedErasePart = 0x416;
constexpr uint32_t kPagedErasePages = 248;
constexpr uint32_t kEraseWaitMs = 35000;
constexpr uint32_t kPagedEraseWaitMs = 5000;
constexpr int kSyncAttempts = 2;
constexpr int kSyncReads = 100;

/// The final ACK after a reply: a NACK or silence fails without a line of its own.
bool finalAck()
{
    for (;;) {
        const int byte = readByte();
        if (byte == kAck)
            return true;
        if (byte == kBusy)
            continue;
        if (byte >= 0 && byte != kNack)
            KEL_INFO("Got byte 0x%02x instead of ACK\n", byte);
        return false;
    }
}

int waitEraseAck(uint32_t limitMs, uint8_t code)
{
    int other = 0;
    switch (waitAck(limitMs, other)) {
    case Wait::Ack:
        return 0;
    case Wait::Nack:
        KEL_INFO("Got NACK from device on command 0x%02x\n", code);
        return -1;
    case Wait::Other:
        KEL_INFO("Got byte 0x%02x instead of ACK\n", other);
        break;
    case Wait::TimedOut:
        KEL_INFO("Failed to read ACK byte\n");
        break;
    }
    KEL_INFO("Unexpected reply from device on command 0x%02x\n", code);
    return -1;
}

struct CommandSlot {
    uint8_t low, high; // The codes that fill the slot; the larger wins.
    int slot;
};
constexpr CommandSlot kCommandSlots[] = {
    {0x00, 0x00, STM32_CMD_GET},
    {0x01, 0x01, STM32_CMD_GET_VERSION},
    {0x02, 0x02, STM32_CMD_GET_ID},
    {0x11, 0x11, STM32_CMD_READ_MEMORY},
    {0x21, 0x21, STM32_CMD_GO},
    {0x31, 0x32, STM32_CMD_WRITE_MEMORY},
    {0x43, 0x45, STM32_CMD_ERASE},
    {0x63, 0x64, STM32_CMD_WRITE_PROTECT},
    {0x73, 0x74, STM32_CMD_WRITE_UNPROTECT},
    {0x82, 0x83, STM32_CMD_READOUT_PROTECT},
    {0x92, 0x93, STM32_CMD_READOUT_UNPROTECT},
};
constexpr uint8_t kCrcCommand = 0xA1;

/// Stores a code that GET offers; false for one that the upgrade does not know.
bool learnCommand(uint8_t code)
{
    if (code == kCrcCommand) {
        uint8_t& slot = mcuObj.commands[STM32_CMD_CRC];
        if (slot < kCrcCommand || slot == kNotOffered)
            slot = kCrcCommand;
        return true;
    }
    for (const CommandSlot& known : kCommandSlots) {
        if (code < known.low || code > known.high)
            continue;
        uint8_t& slot = mcuObj.commands[known.slot];
        if (slot == kNotOffered || code > slot)
            slot = code;
        return true;
    }
    return false;
}

bool syncBootloader()
{
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        if (!writeAll(std::array<uint8_t, 1>{kSync})) {
            KEL_INFO("UART1_write failed\n");
            return false;
        }
        // A NACK means that the boot loader had synchronised already.
        for (int read = 0; read < kSyncReads; ++read) {
            const int byte = readByte();
            if (byte == kAck || byte == kNack)
                return true;
        }
    }
    return false;
}

} // namespace

namespace kel::stm32 {

/// Reads until an answer other than busy comes or the wall clock passes the limit.
Wait waitAck(uint32_t limitMs, int& other)
{
    const uint32_t start = OSA_getCurTimeInMsec();
    for (;;) {
        const int byte = readByte();
        if (byte == kAck)
            return Wait::Ack;
        if (byte == kNack)
            return Wait::Nack;
        if (byte >= 0 && byte != kBusy) {
            other = byte;
            return Wait::Other;
        }
        if (OSA_getCurTimeInMsec() - start >= limitMs)
            return Wait::TimedOut;
    }
}

bool sendAddress(uint32_t address)
{
    const std::array<uint8_t, 5> bytes{
        static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
        static_cast<uint8_t>(address),
        static_cast<uint8_t>((address >> 24) ^ (address >> 16) ^ (address >> 8) ^ address)};
    return writeAll(bytes);
}

} // namespace kel::stm32

int MCU_sendCmd(uint8_t code)
{
    if (!port())
        return KEL_FAIL("upgrade not started\n");
    const std::array<uint8_t, 2> command{code, static_cast<uint8_t>(code ^ 0xFF)};
    const int written = upgrade::writeBytes(*port(), command);
    if (written != 2) {
        KEL_INFO("ERROR  : UART1_write %d\n", written);
        return -1;
    }
    for (;;) {
        const int byte = readByte();
        if (byte == kAck)
            return 0;
        if (byte == kBusy)
            continue;
        if (byte == kNack) {
            KEL_INFO("Got NACK from device on command 0x%02x\n", code);
            return -1;
        }
        if (byte < 0)
            KEL_INFO("Failed to read ACK byte\n");
        else
            KEL_INFO("Got byte 0x%02x instead of ACK\n", byte);
        KEL_INFO("Unexpected reply from device on command 0x%02x\n", code);
        return -1;
    }
}

int MCU_guessLenCmd(uint8_t code, uint8_t* buffer, uint32_t /*expected*/)
{
    if (!buffer || MCU_sendCmd(code) != 0)
        return -1;
    const int count = readByte();
    if (count < 0) {
        KEL_INFO("no replay1 for cmd %d\n", code);
        return -1;
    }
    buffer[0] = static_cast<uint8_t>(count);
    for (int at = 1; at <= count + 1; ++at) {
        const int byte = readByte();
        if (byte < 0) {
            KEL_INFO("no replay for read\n");
            return -1;
        }
        buffer[at] = static_cast<uint8_t>(byte);
    }
    return 0;
}

int MCU_initBootloader()
{
    if (!port())
        return KEL_FAIL("upgrade not started\n");
    std::fill(std::begin(mcuObj.commands), std::end(mcuObj.commands), kNotOffered);
    if (!syncBootloader())
        return -1;

    const int result = MCU_sendCmd(kGetVersion);
    if (result != 0) {
        KEL_INFO("no replay for cmd %d\n", 1);
        return result;
    }
    uint8_t* const versionBytes[] = {&mcuObj.version, &mcuObj.option1, &mcuObj.option2};
    for (uint8_t* into : versionBytes) {
        const int byte = readByte();
        if (byte < 0) {
            KEL_INFO("no replay for read etx\n");
            return -1;
        }
        *into = static_cast<uint8_t>(byte);
    }
    if (!finalAck()) {
        KEL_INFO("no Ack for cmd %d\n", 1);
        return -1;
    }

    // A count byte, then up to 256 bytes.
    std::array<uint8_t, kMaxTransfer + 2> reply{};
    if (MCU_guessLenCmd(kGet, reply.data(), 0) != 0) {
        KEL_INFO("ERROR  : MCU_guessLenCmd err\n");
        return -1;
    }
    mcuObj.blVersion = reply[1];
    bool unknown = false;
    for (int at = 2; at <= reply[0] + 1; ++at) {
        if (learnCommand(reply[at]))
            continue;
        KEL_INFO(unknown ? ", 0x%2x" : "GET returns unknown commands (0x%2x", reply[at]);
        unknown = true;
    }
    if (unknown)
        KEL_INFO(")\n");
    if (!finalAck()) {
        KEL_INFO("MCU_ReadAck Failed1\n");
        return -1;
    }
    if (mcuObj.commands[STM32_CMD_GET] == kNotOffered || mcuObj.commands[STM32_CMD_GET_VERSION] == kNotOffered ||
        mcuObj.commands[STM32_CMD_GET_ID] == kNotOffered) {
        KEL_INFO("ERROR  : bootloader returned incorrect info from GET command\n");
        return -1;
    }

    if (MCU_guessLenCmd(mcuObj.commands[STM32_CMD_GET_ID], reply.data(), 0) != 0) {
        KEL_INFO("MCU_guessLenCmd Failed1\n");
        return -1;
    }
    const int length = reply[0] + 1;
    if (length == 1) {
        KEL_INFO("Only %d bytes sent in the PID, unknown device\n", length);
        return -1;
    }
    mcuObj.pid = static_cast<uint16_t>(reply[1] << 8 | reply[2]);
    if (length > 2) {
        KEL_INFO("This bootloader returns %d extra bytes in PID:", length - 2);
        for (int at = 3; at <= length; ++at)
            KEL_INFO(" %02x", reply[at]);
    }
    if (!finalAck()) {
        KEL_INFO("MCU_ReadAck Failed2\n");
        return -1;
    }
    for (const Stm32Device* device = devices; device->id != 0; ++device) {
        if (device->id == mcuObj.pid) {
            mcuObj.device = device;
            return 0;
        }
    }
    KEL_INFO("Unknown device (Device ID: 0x%03x)\n", mcuObj.pid);
    return -1;
}

int MCU_eraseMem(Stm32BootState* state, uint32_t startPage)
{
    if (!state || !state->port)
        return KEL_FAIL("upgrade not started\n");
    const uint8_t code = state->commands[STM32_CMD_ERASE];
    if (code == kNotOffered) {
        KEL_INFO("ERROR  : ERASE command not implemented in bootloader.\n");
        return -1;
    }
    if (MCU_sendCmd(code) != 0) {
        KEL_INFO("ERROR  : Can't initiate chip erase!\n");
        return -1;
    }
    if (code == kGlobalErase) {
        const std::array<uint8_t, 2> global{0xFF, 0x00};
        const int written = upgrade::writeBytes(*state->port, global);
        if (written != 2) {
            KEL_INFO("ERROR  : UART1_write %d\n", written);
            return -1;
        }
        return waitEraseAck(kEraseWaitMs, 0xFF);
    }
    int other = 0;
    if (state->pid == kPagedErasePart) {
        std::array<uint8_t, 3 + 2 * kPagedErasePages> frame{};
        frame[0] = 0x00;
        frame[1] = kPagedErasePages - 1;
        uint8_t check = frame[0] ^ frame[1];
        for (uint32_t page = 0; page < kPagedErasePages; ++page) {
            const uint32_t number = startPage + page;
            frame[2 + 2 * page] = static_cast<uint8_t>(number >> 8);
            frame[3 + 2 * page] = static_cast<uint8_t>(number);
            check ^= frame[2 + 2 * page] ^ frame[3 + 2 * page];
        }
        frame.back() = check;
        if (!writeAll(frame)) {
            KEL_INFO("ERROR  : Page-by-page erase error.\n");
            return -1;
        }
        if (waitAck(kPagedEraseWaitMs, other) != Wait::Ack) {
            KEL_INFO("Page-by-page erase failed. Check the maximum pages your device supports.\n");
            return -1;
        }
        return 0;
    }
    if (!writeAll(std::array<uint8_t, 3>{0xFF, 0xFF, 0x00})) {
        KEL_INFO("ERROR  : Mass erase error.\n");
        return -1;
    }
    if (waitAck(kEraseWaitMs, other) != Wait::Ack) {
        KEL_INFO("Mass erase failed. Try specifying the number of pages to be erased.\n");
        return -1;
    }
    return 0;
}
