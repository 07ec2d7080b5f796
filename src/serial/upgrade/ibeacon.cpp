// The iBeacon radio, upgraded through its driver node: a start request, 71-byte packets, and an end request that
// carries the sum of the data for the radio to check.
#include "base/descriptor.h"
#include "base/log.h"
#include "serial/upgrade/block_packet.h"

#include <kel/module_upgrade.h>

#include <osa.h>

#include <algorithm>
#include <array>

using namespace kel;

namespace {

constexpr uint32_t kIBeaconType = 14;
constexpr size_t kIBeaconData = 64;
constexpr uint32_t kPacketPauseMs = 30;
constexpr ValueRequest<uint32_t> KEM_IBEACON_UPGRADE_START{0xc0045503};
constexpr ValueRequest<uint32_t> KEM_IBEACON_UPGRADE_END{0xc0045505};

struct IBeaconUpgradePacket {
    std::array<uint8_t, 4> mark;
    uint8_t wordHigh; ///< The block's position in the image, in 4-byte words.
    uint8_t wordLow;
    std::array<uint8_t, kIBeaconData> data;
    uint8_t check; ///< Makes the sum of all bytes 0.
};
static_assert(sizeof(IBeaconUpgradePacket) == 71 && offsetof(IBeaconUpgradePacket, data) == 6);

struct IBeaconState {
    uint16_t packet = 1;
    int16_t sum = 0; ///< Of the data bytes sent; it wraps as the radio's does.
    uint32_t count = 0;
};

constinit DeviceNode node{"/dev/kemIBeacon"};
constinit IBeaconState state;

bool isIBeacon(const PeripheralUpgradeInfo& info)
{
    return (info.deviceType & 0xFF) == kIBeaconType;
}

} // namespace

int KEL_iBeaconUpgradeStart(PeripheralUpgradeInfo* info)
{
    state = {};
    if (!info || !isIBeacon(*info))
        return KEL_FAIL("unknow type.\n");
    // The node stays open after an end, and a second descriptor would be left behind for good.
    node.close();
    if (!exists(node.path()))
        return KEL_FAIL("Not found ibeacon driver.\n");
    if (!node.open())
        return KEL_FAIL("Can't open %s \n", node.path());
    const int result = node.request(KEM_IBEACON_UPGRADE_START, 0);
    if (result < 0)
        KEL_ERROR("Fail to ioctl IBeacon_start!\n");
    KEL_INFO("ibeacon start open ok");
    return result;
}

int KEL_ibeaconUpgradeWrite(PeripheralUpgradeInfo* /*info*/, const void* data, uint32_t /*unused*/, int length)
{
    if (!upgrade::takeBlock(data, length, kIBeaconData))
        return -1;
    const uint16_t word = static_cast<uint16_t>((state.packet - 1) * (kIBeaconData / 4));
    IBeaconUpgradePacket packet{.mark = {0xFE, 0x42, 0x4D, 0x01},
                                .wordHigh = static_cast<uint8_t>(word >> 8),
                                .wordLow = static_cast<uint8_t>(word),
                                .data = {},
                                .check = 0};
    const ConstBytes given = bytesAt(data, static_cast<size_t>(length));
    std::ranges::copy(given, packet.data.begin());
    for (const uint8_t byte : given)
        state.sum = static_cast<int16_t>(state.sum + byte);
    state.count += static_cast<uint32_t>(length);
    uint8_t total = 0;
    for (const uint8_t byte : bytesOf(packet))
        total = static_cast<uint8_t>(total + byte);
    packet.check = static_cast<uint8_t>(-total);

    // The bytes count towards the end's size check whether or not a node takes them, as they do for a refused write.
    if (!node) {
        logLine(Level::Error, "iBeaconDevFd is 0\r\n");
        return -1;
    }
    const ssize_t written = node.write(bytesOf(packet));
    if (written < 0)
        return KEL_FAIL("write error!\n");
    KEL_INFO("num write ok \r\n");
    ++state.packet;
    OSA_msleep(kPacketPauseMs);
    return static_cast<int>(written);
}

int KEL_iBeaconUpgradeEnd(PeripheralUpgradeInfo* info)
{
    state.packet = 1;
    if (!info || !isIBeacon(*info))
        return KEL_FAIL("unknow type.\n");
    const bool whole = info->location == state.count;
    if (!whole) {
        KEL_ERROR("Fail to IBeacon_end size= %d filesize=%d\n", static_cast<int>(state.count),
                  static_cast<int>(info->location));
        state.count = 0;
        state.sum = 0;
    }
    const int result = node.request(KEM_IBEACON_UPGRADE_END, whole ? static_cast<uint32_t>(int32_t{state.sum}) : 0);
    if (result < 0)
        KEL_ERROR("Fail to ioctl IBeacon_end!\n");
    return whole ? result : -1;
}

int KEL_ibeaconUpgradeRead(PeripheralUpgradeInfo* /*info*/, void* /*buffer*/, int /*length*/)
{
    return 0;
}

int KEL_iBeaconUpgradeGaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = kIBeaconData;
    return 0;
}
