// The ultrasonic sensor, upgraded through its driver node with 132-byte blocks: the sensor asks for the image with a
// NAK and takes each block with an ACK.
#include "base/descriptor.h"
#include "base/log.h"
#include "serial/upgrade/block_packet.h"

#include <kel/module_upgrade.h>

#include <osa.h>

using namespace kel;

namespace {

constexpr uint32_t kUltrasonicType = 9;
constexpr int kStartReads = 7;
constexpr uint32_t kStartPauseMs = 1000;
constexpr uint32_t kFirstReplyPauseMs = 2;
constexpr uint32_t kBlockPauseMs = 20;
constexpr int kEndTries = 3;
constexpr uint32_t kEndPauseMs = 500;
/// The most reply bytes a wait reads before it gives the answer up.
constexpr int kReplyReads = 51;
constexpr ValueRequest<uint32_t> KEM_ULTRA_UPGRADE_START{0xc0045502};
constexpr ValueRequest<uint32_t> KEM_ULTRA_UPGRADE_END{0xc0045503};

constinit DeviceNode node{"/dev/kemultraSonic"};
constinit uint8_t block = 1;

bool isUltrasonic(const PeripheralUpgradeInfo& info)
{
    return (info.deviceType & 0xFF) == kUltrasonicType;
}

/// One byte from the sensor, or -1 when the driver gave none.
int readByte()
{
    uint8_t byte = 0;
    if (node.read({&byte, 1}) < 1) {
        KEL_INFO("read error\n");
        return -1;
    }
    return byte;
}

/// Waits for the ACK of a block whose last byte is `sum`. Some sensors echo that byte first, so an ACK that comes first
/// while the sum is ACK too is taken for the echo; when silence follows it, it was the ACK after all.
bool awaitBlockAck(uint8_t sum)
{
    bool maybeAck = false;
    for (int read = 0; read < kReplyReads; ++read) {
        const int byte = readByte();
        if (byte < 0)
            return maybeAck;
        OSA_msleep(kBlockPauseMs);
        maybeAck = read == 0 && byte == upgrade::kAck && sum == upgrade::kAck;
        if (maybeAck)
            continue;
        if (byte == upgrade::kAck)
            return true;
        // A NAK in the first place may be left over from the sensor's request for the image.
        if (byte == upgrade::kNak && read > 0)
            return false;
    }
    return false;
}

bool awaitEndAck()
{
    for (int read = 0; read < kReplyReads; ++read) {
        const int byte = readByte();
        if (byte == upgrade::kAck)
            return true;
        if (byte < 0)
            return false;
        OSA_msleep(kEndPauseMs);
    }
    return false;
}

} // namespace

int KEL_ultraUpgradeStart(PeripheralUpgradeInfo* info)
{
    block = 1;
    if (!info || !isUltrasonic(*info))
        return KEL_FAIL("unknow type.\n");
    // A failed end leaves the node open, and a second descriptor would be left behind for good.
    node.close();
    if (!exists(node.path()))
        return KEL_FAIL("Not found ultra driver.\n");
    if (!node.open())
        return KEL_FAIL("Can't open %s \n", node.path());
    if (node.request(KEM_ULTRA_UPGRADE_START, 0) < 0)
        KEL_ERROR("Fail to ioctl KEM_Ultra_READUltra!\n");
    // The sensor asks for the image with a NAK; one that never does takes it all the same.
    for (int reads = 1;; ++reads) {
        uint8_t byte = 0;
        const ssize_t got = node.read({&byte, 1});
        if (got < 1) {
            KEL_INFO("read error\n");
            return static_cast<int>(got);
        }
        if (byte == upgrade::kNak || reads == kStartReads) {
            KEL_INFO("Start upgrade ultra. ackId=0x%x, readTimes=%d\n", byte, reads);
            return static_cast<int>(got);
        }
        KEL_INFO("Waiting for mcu ack......times=%d\n", reads);
        OSA_msleep(kStartPauseMs);
    }
}

int KEL_ultraUpgradeWrite(PeripheralUpgradeInfo* /*info*/, const void* data, int length)
{
    if (!upgrade::takeBlock(data, length, upgrade::kBlockData))
        return -1;
    if (!node)
        return -1;
    upgrade::BlockPacket packet;
    upgrade::fillBlock(packet, block, bytesAt(data, static_cast<size_t>(length)), 0, false);
    const ssize_t written = node.write(bytesOf(packet));
    if (written < 1)
        return KEL_FAIL("write error!\n");
    KEL_INFO("waiting for ACK,%d,%d,...", block, static_cast<int>(written));
    OSA_msleep(kFirstReplyPauseMs);
    if (!awaitBlockAck(packet.sum)) {
        // The number stays, so that the block can be sent again in its place.
        return KEL_FAIL("upgrade failed!\n");
    }
    KEL_INFO("Ok!\n");
    ++block;
    return static_cast<int>(written);
}

int KEL_ultraUpgradeEnd(PeripheralUpgradeInfo* info)
{
    if (!info)
        return KEL_FAIL("info is NULL\n");
    bool taken = false;
    bool written = true;
    for (int attempt = 0; attempt < kEndTries && written && !taken; ++attempt) {
        const uint8_t eot = upgrade::kEot;
        written = node.write({&eot, 1}) >= 1;
        if (!written)
            KEL_ERROR("Fail to write ultra.\n");
        else
            taken = awaitEndAck();
    }
    if (written && !taken)
        return KEL_FAIL("transfer error!\n");
    block = 1;
    if (!isUltrasonic(*info)) {
        KEL_ERROR("unknow type.\n");
        return written ? 0 : -1;
    }
    const int ended = node.request(KEM_ULTRA_UPGRADE_END, 0);
    if (ended < 0)
        KEL_ERROR("Fail to ioctl KEM_ULTRA_UPGRADE_END!\n");
    node.close();
    return written && ended >= 0 ? 0 : -1;
}

int KEL_ultraUpgradeRead(PeripheralUpgradeInfo* /*info*/, void* /*buffer*/, int /*length*/)
{
    return 0;
}

int KEL_ultraUpgradeGaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = upgrade::kBlockData;
    return 0;
}
