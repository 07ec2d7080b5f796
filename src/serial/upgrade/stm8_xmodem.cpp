// The STM8, the power module and the XMODEM-1K module: controllers that take a start frame, then their image over the
// same serial port.
#include "base/bytes.h"
#include "base/log.h"
#include "serial/upgrade/block_packet.h"
#include "serial/upgrade/port_io.h"

#include <kel/serial_upgrade.h>

#include <osa.h>

#include <array>
#include <cstring>

using namespace kel;
using upgrade::Answer;

static_assert(sizeof(PeripheralUpgradeInfo) == 256 && offsetof(PeripheralUpgradeInfo, mode) == 12 &&
              offsetof(PeripheralUpgradeInfo, chipMask) == 20);

namespace {

constexpr size_t kFrameSize = 35;
constexpr size_t kCommandAt = 5;
constexpr size_t kModeAt = 17;
constexpr size_t kCheckAt = 33;
constexpr uint8_t kFrameEnd = 0xBC;

using Frame = std::array<uint8_t, kFrameSize>;

/// The controllers' command frame. The command bytes and their check byte are the controllers' own, and are sent as
/// they stand.
constexpr Frame frame(std::array<uint8_t, 6> command, uint8_t check)
{
    Frame bytes{0xBB, 'Q', 'X', 'R', 'S'};
    for (size_t at = 0; at < command.size(); ++at)
        bytes[kCommandAt + at] = command[at];
    bytes[kCheckAt] = check;
    bytes.back() = kFrameEnd;
    return bytes;
}

// The controller ignores the check byte of the start frame, which keeps 0xDD whatever the mode.
constinit Frame stm8Start = frame({0x01, 0x00, 0x01, 0xFF, 0xFF, 0x10}, 0xDD);
constexpr Frame kPowerModuleStart = frame({0x04, 0x00, 0x01, 0x00, 0x06, 0x10}, 0xFA);
constexpr Frame kStm8VersionQuery = frame({0x01, 0x00, 0x01, 0x00, 0x07, 0x10}, 0xDD);
constexpr Frame kXmodemStart = frame({0x05, 0x00, 0x02, 0x00, 0x08, 0x10}, 0xD4);

constexpr uint32_t kStartSettleMs = 1000;
constexpr int kStm8AckReads = 51;
constexpr int kStm8EndTries = 3;
constexpr int kStm8EndReplies = 50;
constexpr uint32_t kStm8VersionPauseMs = 100;
constexpr int kStm8VersionReads = 12;
constexpr size_t kVersionAt = 17;

constexpr size_t kXmodemData = 1024;
constexpr uint8_t kXmodemStx = 0x02;
constexpr upgrade::AwaitPolicy kXmodemWait{.reads = 12, .paceMs = 500};
constexpr int kXmodemEndTries = 6;
constexpr uint32_t kXmodemEndWaitMs = 1000;
constexpr std::array<uint8_t, 6> kXmodemEnd{upgrade::kEot, 'q', 'x', 'l', 'e', 'd'};

struct Xmodem1KPacket {
    uint8_t start;
    uint8_t number;
    uint8_t complement;
    std::array<uint8_t, kXmodemData> data;
    uint8_t sumLow;
    uint8_t sumHigh;
};
static_assert(sizeof(Xmodem1KPacket) == 1029);

struct Stm8State {
    CommPort* port = nullptr;
    uint8_t block = 1;
};
constinit Stm8State stm8;

struct XmodemState {
    CommPort* port = nullptr;
    uint32_t block = 0;
    uint32_t sent = 0;
};
constinit XmodemState xmodem;

} // namespace

int KEL_stm8UpgradeStart(CommPort* port, PeripheralUpgradeInfo* info)
{
    if (!port || !info)
        return KEL_FAIL("port or upgrade info is NULL\n");
    stm8.port = port;
    stm8.block = 1;
    if (info->mode <= 2)
        stm8Start[kModeAt] = static_cast<uint8_t>(info->mode);
    upgrade::writeBytes(*port, stm8Start);
    OSA_msleep(kStartSettleMs);
    return 0;
}

int KEL_stm8UpgradeWrite(PeripheralUpgradeInfo* /*info*/, const void* data, int length)
{
    if (!upgrade::takeBlock(data, length, upgrade::kBlockData))
        return -1;
    if (!stm8.port)
        return KEL_FAIL("upgrade not started\n");
    upgrade::BlockPacket packet;
    upgrade::fillBlock(packet, stm8.block, {static_cast<const uint8_t*>(data), static_cast<size_t>(length)}, 0, false);
    const int written = stm8.port->write(stm8.port, &packet, sizeof packet);
    if (written < 1)
        return KEL_FAIL("write error!\n");
    KEL_INFO("waiting for ACK,%d,%d,...", stm8.block, written);
    OSA_msleep(2);
    const Answer answer =
        upgrade::awaitToken(*stm8.port, upgrade::kAck, {.reads = kStm8AckReads, .endsOnSilence = true});
    if (answer != Answer::Token) {
        if (answer == Answer::Silence)
            KEL_INFO("read error!\n");
        // The number stays, so that the block can be sent again in its place.
        return KEL_FAIL("upgrade failed!\n");
    }
    KEL_INFO("Ok!\n");
    ++stm8.block;
    return written;
}

int KEL_stm8UpgradeEnd()
{
    if (!stm8.port)
        return KEL_FAIL("upgrade not started\n");
    int replies = 0;
    for (int attempt = 0; attempt < kStm8EndTries; ++attempt) {
        const uint8_t eot = upgrade::kEot;
        upgrade::writeBytes(*stm8.port, {&eot, 1});
        // Past 50 replies without an acknowledgement, a try waits for one byte only.
        for (bool more = true; more;) {
            const int byte = upgrade::readByte(*stm8.port);
            if (byte < 0) {
                KEL_INFO("read error!\n");
                break;
            }
            if (byte == upgrade::kAck) {
                stm8 = {};
                stm8.block = 1;
                return 0;
            }
            more = ++replies <= kStm8EndReplies;
        }
    }
    return KEL_FAIL("transfer error!\n");
}

int KEL_stm8UpgradeRead(PeripheralUpgradeInfo* /*info*/, void* /*buffer*/, int /*length*/)
{
    return 0;
}

int KEL_stm8UpgradeGaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = upgrade::kBlockData;
    return 0;
}

int KEL_stm8UpgradeGetVer(CommPort* port, char* version, uint32_t* length)
{
    if (!port || !version || !length)
        return KEL_FAIL("port or version is NULL\n");
    stm8.port = port;
    if (upgrade::writeBytes(*port, kStm8VersionQuery) < 1)
        return KEL_FAIL("write cmd fail\n");
    Frame reply{};
    size_t got = 0;
    for (int read = 0; read < kStm8VersionReads && got < reply.size(); ++read) {
        OSA_msleep(kStm8VersionPauseMs);
        const int count = port->read(port, reply.data() + got, static_cast<int>(reply.size() - got));
        if (count > 0)
            got += static_cast<size_t>(count);
    }
    if (got < reply.size())
        return KEL_FAIL("read ver timeout, ackLen=%d\n", static_cast<int>(got));
    version[0] = static_cast<char>(reply[kVersionAt]);
    version[1] = static_cast<char>(reply[kVersionAt + 1]);
    version[2] = '\0';
    *length = 2;
    return 0;
}

int KEL_powerModuleUpgradeStart(CommPort* port)
{
    if (!port)
        return KEL_FAIL("port is NULL\n");
    upgrade::writeBytes(*port, kPowerModuleStart);
    OSA_msleep(kStartSettleMs);
    return 0;
}

int KEL_Xmoderm1KUpgradeStart(PeripheralUpgradeInfo* info, CommPort* port)
{
    if (!info || !port)
        return KEL_FAIL("port or upgrade info is NULL\n");
    xmodem = {.port = port, .block = 0, .sent = 0};
    if (upgrade::writeBytes(*port, kXmodemStart) < 0)
        return KEL_FAIL("write Xmoderm1K Head error\n");
    const ComAttribute line{.baudRate = 9600, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
    if (!port->setAttribute || port->setAttribute(port, &line) < 0)
        return KEL_FAIL("Fail to setAttribute com%d!\n", info->target);
    if (upgrade::awaitToken(*port, upgrade::kNak, kXmodemWait) == Answer::Token) {
        KEL_INFO("OK\n");
        return 0;
    }
    // Some modules never send the NAK and take the image all the same.
    KEL_ERROR("read times is too much\n");
    return 0;
}

int KEL_Xmoderm1KUpgradeWrite(PeripheralUpgradeInfo* /*info*/, const void* data, int length)
{
    if (!upgrade::takeBlock(data, length, kXmodemData))
        return -1;
    if (!xmodem.port)
        return KEL_FAIL("upgrade not started\n");
    Xmodem1KPacket packet{.start = kXmodemStx,
                          .number = static_cast<uint8_t>(xmodem.block),
                          .complement = static_cast<uint8_t>(xmodem.block ^ 0xFF),
                          .data = {},
                          .sumLow = 0,
                          .sumHigh = 0};
    uint16_t sum = 0;
    memcpy(packet.data.data(), data, static_cast<size_t>(length));
    for (int at = 0; at < length; ++at)
        sum = static_cast<uint16_t>(sum + packet.data[static_cast<size_t>(at)]);
    packet.sumLow = static_cast<uint8_t>(sum);
    packet.sumHigh = static_cast<uint8_t>(sum >> 8);
    xmodem.sent += static_cast<uint32_t>(length);
    // The module may miss the first block while it settles, so that one is sent twice.
    const int sends = packet.number == 0 ? 2 : 1;
    for (int send = 0; send < sends; ++send) {
        const int written = xmodem.port->write(xmodem.port, &packet, sizeof packet);
        if (written < static_cast<int>(sizeof packet))
            KEL_ERROR("write error\n");
        KEL_INFO("waiting for ACK,%u,%d,...", xmodem.block, written);
        const Answer answer = upgrade::awaitToken(*xmodem.port, upgrade::kAck, kXmodemWait,
                                                  [](uint8_t other) { KEL_ERROR("read ack error ack=0x%x\n", other); });
        if (answer == Answer::Token) {
            KEL_INFO("Ok!\n");
            ++xmodem.block;
            return written;
        }
    }
    return KEL_FAIL("read times is too much\n");
}

int KEL_Xmoderm1KUpgradeEnd(PeripheralUpgradeInfo* info)
{
    if (!info || !xmodem.port)
        return KEL_FAIL("upgrade not started\n");
    if (info->location != xmodem.sent)
        return KEL_FAIL("write Xmoderm1K filesize error\n");
    for (int attempt = 0; attempt < kXmodemEndTries; ++attempt) {
        if (upgrade::writeBytes(*xmodem.port, kXmodemEnd) < 0)
            return KEL_FAIL("write Xmoderm1K end error\n");
        OSA_msleep(kXmodemEndWaitMs);
        uint8_t byte = 0;
        const int count = xmodem.port->read(xmodem.port, &byte, 1);
        if (count < 0)
            return KEL_FAIL("read Xmoderm1K ack error\n");
        if (count == 1 && byte == upgrade::kAck) {
            KEL_INFO("OK\n");
            xmodem.block = 0;
            if (xmodem.port->close(xmodem.port) == 0)
                xmodem.port = nullptr;
            else
                KEL_ERROR("Fail to close the port\n");
            return 0;
        }
    }
    return KEL_FAIL("read times is too much\n");
}

int KEL_Xmoderm1KUpgradeRead(PeripheralUpgradeInfo* /*info*/, void* /*buffer*/, int /*length*/)
{
    return 0;
}

int KEL_Xmoderm1KUpgradeGaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = kXmodemData;
    return 0;
}
