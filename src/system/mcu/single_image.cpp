// The upgrade of a lone MCU from a raw image, and the two ways of sending an image's data.
#include "system/mcu/frames.h"

#include "base/buffer.h"

#include <kel/system.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace kel;
using namespace kel::system::mcu;

namespace {

constexpr char kMcuNode[] = "/dev/kemMcu";

/// An ordinary MCU's piece: the 4-byte piece number, then up to 128 bytes.
constexpr uint32_t kPieceData = 128;
constexpr size_t kPieceNumber = 4;
constexpr size_t kPieceRoom = 136;

/// The long frame: 0x5A, 9, the piece number, the data length, two zero bytes, the data.
constexpr uint32_t kLongFrameData = 3840;
constexpr size_t kLongFrameHeader = 10;
constexpr size_t kLongFrameRoom = 4096;

/// The start: the image length, then zeros.
constexpr size_t kStartPayload = 12;
/// The state query after the data, waiting for the MCU to take the last piece.
constexpr uint32_t kSettleMs = 500;
constexpr uint32_t kHighestType = 6;
/// The factory's description for this upgrade: its chip word zero, its fifth byte the loader's start byte.
constexpr size_t kDescMarker = 0;

void putWord(uint8_t* at, uint32_t value)
{
    for (size_t byte = 0; byte < 4; ++byte)
        at[byte] = static_cast<uint8_t>(value >> (8 * byte));
}

/// The MCU type that the capabilities give, or 0.
uint32_t mcuType(Caller caller)
{
    std::array<uint8_t, 128> caps{};
    PeripheralUpgrade* upgrade = gSystemUpgradeMcu.upgrade;
    if (upgrade->getCaps(upgrade, static_cast<int>(kMcuDevice), caps.data()) != 0) {
        logWarning(caller, "get mcu caps failed!\n");
        return 0;
    }
    const uint32_t type = caps[4];
    if (type > kHighestType) {
        logWarning(caller, "mcu type wrong(type = %u)!\n", type);
        return 0;
    }
    return type;
}

int runUpgrade(const uint8_t* image, uint32_t length, uint32_t* progress, uint32_t type, Caller caller)
{
    KEL_INFO("upgrade mcu index is 0, type is %u.\n", type);
    gSystemUpgradeMcu.info.deviceType = kMcuDevice;
    gSystemUpgradeMcu.info.target = type;
    gSystemUpgradeMcu.info.parameter = 0;
    if (beginTransport() != 0)
        return fail(caller, "pUpgrade->begin fail!\n");
    std::array<uint8_t, kStartPayload> start{};
    putWord(start.data(), length);
    if (System_upgradeMcuCmdData(kCmdUpgrade, start.data(), start.size()) != 0) {
        logWarning(caller, "mcu can't response CMD_UPGRADE.\n");
        return -1;
    }
    uint32_t pieces = 0;
    const int sent = takesLongFrames(type)
                         ? System_upgradeMcuSendForTW88xx(image, length, &pieces, progress, gSystemUpgradeMcu.upgrade,
                                                          &gSystemUpgradeMcu.info)
                         : System_upgradeMcuSendForGeneral(image, length, &pieces, progress);
    if (sent != 0) {
        logWarning(caller, "mcu can't response CMD_UPGRADE_DATA.\n");
        return -1;
    }
    OSA_msleep(kSettleMs);
    const uint8_t state = 0;
    if (System_upgradeMcuCmdData(kCmdUpgradeState, &state, 1) != 0) {
        logWarning(caller, "mcu can't response CMD_UPGRADE_STATE.\n");
        return -1;
    }
    return 0;
}

} // namespace

int System_upgradeMcuCmdData(uint8_t command, const uint8_t* payload, uint32_t length)
{
    Reply reply;
    return exchange(command, {payload, length}, kCommandAttempts, reply, Caller{});
}

int System_upgradeMcuSendForGeneral(const uint8_t* data, uint32_t length, uint32_t* pieces, uint32_t* progress)
{
    if (length == 0)
        return -1;
    for (uint32_t offset = 0; offset < length;) {
        const uint32_t size = std::min(kPieceData, length - offset);
        std::array<uint8_t, kPieceRoom> piece{};
        putWord(piece.data(), *pieces);
        memcpy(piece.data() + kPieceNumber, data + offset, size);
        if (System_upgradeMcuCmdData(kCmdUpgradeData, piece.data(), size + kPieceNumber) != 0) {
            KEL_WARN("mcu can't response CMD_UPGRADE_DATA.\n");
            return -1;
        }
        ++*pieces;
        *progress += size;
        offset += size;
    }
    return 0;
}

int System_upgradeMcuSendForTW88xx(const uint8_t* data, uint32_t length, uint32_t* pieces, uint32_t* progress,
                                   PeripheralUpgrade* upgrade, PeripheralUpgradeInfo* info)
{
    Buffer<uint8_t> frame{kLongFrameRoom};
    if (!frame)
        return KEL_FAIL("malloc failed!\n");
    // Nothing to send needs no transport; with something, a missing one is a failed write.
    if (length != 0 && (!upgrade || !info))
        return -1;
    for (uint32_t offset = 0; offset < length;) {
        const uint32_t size = std::min(kLongFrameData, length - offset);
        std::fill(frame.begin(), frame.end(), uint8_t{0});
        frame[0] = kStartByte;
        frame[1] = kCmdUpgradeData;
        putWord(&frame[2], *pieces);
        frame[6] = static_cast<uint8_t>(size);
        frame[7] = static_cast<uint8_t>(size >> 8);
        memcpy(&frame[kLongFrameHeader], data + offset, size);
        const uint32_t total = size + kLongFrameHeader;
        if (upgrade->write(upgrade, info, frame.data(), total) != static_cast<int>(total))
            return -1;
        ++*pieces;
        *progress += size;
        offset += size;
    }
    return 0;
}

int System_upgradeMcuProcess(const uint8_t* image, uint32_t length, uint32_t* progress)
{
    *progress = 0;
    PeripheralUpgradeDesc desc{};
    desc.reserved[kDescMarker] = kStartByte;
    if (createTransport(desc, Caller{}) != 0)
        return -1;
    const int result = runUpgrade(image, length, progress, mcuType(Caller{}), Caller{});
    const Closed closed = closeTransport();
    if (result != 0) {
        if (closed.end != 0 || closed.release != 0)
            KEL_ERROR("pUpgrade->release fail!\n");
        return -1;
    }
    if (closed.end != 0 || closed.release != 0)
        KEL_ERROR("pUpgrade->end or release fail!\n");
    return closed.end | closed.release;
}

int System_upgradeMCU(SystemWrapper* /*thiz*/, const uint8_t* image, uint32_t length, uint32_t* progress)
{
    if (access(kMcuNode, F_OK) != 0)
        return KEL_FAIL("can not upgrade mcu.\n");
    return System_upgradeMcuProcess(image, length, progress);
}
