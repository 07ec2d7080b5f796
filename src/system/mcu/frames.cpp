// The MCU loader's frames and the exchange of a request and its answer.
#include "system/mcu/frames.h"

#include <osa.h>

#include <algorithm>
#include <cstdio>
#include <numeric>

SystemUpgradeMcu gSystemUpgradeMcu = {};

static_assert(sizeof(SystemUpgradeMcu) == 260 && offsetof(SystemUpgradeMcu, info) == 4);
static_assert(offsetof(PeripheralUpgradeInfo, target) == 4 && offsetof(PeripheralUpgradeInfo, parameter) == 16);
static_assert(sizeof(McuImageBlock) == 8 && sizeof(McuModuleId) == 4);
static_assert(kel::system::mcu::Reply::kHeader == 3, "the answer's header is its start, command and length");

namespace kel::system::mcu {
namespace {

constexpr size_t kMaxPayload = 255;
/// Start, command, length and check byte around the payload.
constexpr size_t kFrameExtra = 4;
/// Where a frame, sent or answered, holds its start byte, its command and its payload's length; the payload follows.
constexpr size_t kStartAt = 0, kCommandAt = 1, kLengthAt = 2, kPayloadAt = 3;
constexpr int kPollsPerAttempt = 10;
constexpr uint32_t kPollMs = 50;

using Frame = std::array<uint8_t, kMaxPayload + kFrameExtra>;

size_t buildFrame(uint8_t command, std::span<const uint8_t> payload, Frame& frame)
{
    frame[kStartAt] = kStartByte;
    frame[kCommandAt] = command;
    frame[kLengthAt] = static_cast<uint8_t>(payload.size());
    std::ranges::copy(payload, frame.begin() + kPayloadAt);
    // The check byte is the sum of all before it.
    const size_t checked = kPayloadAt + payload.size();
    frame[checked] = std::accumulate(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(checked), uint8_t{0},
                                     [](uint8_t sum, uint8_t byte) { return static_cast<uint8_t>(sum + byte); });
    return checked + 1;
}

void logFrame(std::span<const uint8_t> frame)
{
    // Three characters for each byte, as "%02x ".
    std::array<char, (kMaxPayload + kFrameExtra) * 3 + 1> text{};
    size_t at = 0;
    for (const uint8_t byte : frame)
        at += static_cast<size_t>(snprintf(text.data() + at, text.size() - at, "%02x ", byte));
    KEL_INFO("TX:%s\n", text.data());
}

/// One byte from the MCU, or false when none came.
bool readByte(uint8_t& byte, int* status = nullptr)
{
    const int result = gSystemUpgradeMcu.upgrade->read(gSystemUpgradeMcu.upgrade, &gSystemUpgradeMcu.info, &byte, 1);
    if (status)
        *status = result;
    return result > 0;
}

/// The polls of one attempt: true once 0x5A, the command (or nothing in its place) and a length came.
bool awaitAnswer(uint8_t command, Reply& reply)
{
    for (int poll = 0; poll < kPollsPerAttempt; ++poll) {
        OSA_msleep(kPollMs);
        const bool started = readByte(reply.bytes[kStartAt]);
        KEL_INFO("rxBuf[0]:0x%02x\n", reply.bytes[kStartAt]);
        if (!started || reply.bytes[kStartAt] != kStartByte)
            continue;
        // Only a wrong echo marks the answer to another request; a missing one still counts.
        const bool echoed = readByte(reply.bytes[kCommandAt]);
        KEL_INFO("rxBuf[1]:0x%02x\n", reply.bytes[kCommandAt]);
        if (echoed && reply.bytes[kCommandAt] != command) {
            logLine(Level::Warning, "rxBuf[1] is not 0x%02x \n", command);
            continue;
        }
        const bool sized = readByte(reply.bytes[kLengthAt]);
        KEL_INFO("rxBuf[2]:0x%02x\n", reply.bytes[kLengthAt]);
        if (sized)
            return true;
    }
    return false;
}

/// The m + 1 bytes after the header; those past the buffer are read and dropped.
void readRest(Reply& reply)
{
    const size_t last = Reply::kHeader + reply.length() + 1;
    reply.held = Reply::kHeader;
    for (size_t position = Reply::kHeader; position < last; ++position) {
        uint8_t byte = 0;
        int status = 0;
        if (!readByte(byte, &status)) {
            logLine(Level::Warning, "status = %d\n", status);
            continue;
        }
        KEL_INFO("rxBuf[%d]:0x%02x\n", static_cast<int>(position), byte);
        if (position < Reply::kRoom) {
            reply.bytes[position] = byte;
            reply.held = position + 1;
        }
    }
}

} // namespace

std::span<const uint8_t> Reply::body() const
{
    const size_t end = std::min<size_t>(kHeader + length(), held);
    return std::span{bytes}.subspan(kHeader, end > kHeader ? end - kHeader : 0);
}

int exchange(uint8_t command, std::span<const uint8_t> payload, int attempts, Reply& reply, Caller caller)
{
    if (payload.size() > kMaxPayload)
        return fail(caller, "dataLen = %d is too big!\n", static_cast<int>(payload.size()));
    Frame frame{};
    const size_t size = buildFrame(command, payload, frame);
    const std::span<const uint8_t> bytes{frame.data(), size};
    PeripheralUpgrade* upgrade = gSystemUpgradeMcu.upgrade;
    // Outside an upgrade no transport names an MCU to ask.
    if (!upgrade)
        return -1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        logFrame(bytes);
        const int written = upgrade->write(upgrade, &gSystemUpgradeMcu.info, frame.data(), static_cast<uint32_t>(size));
        if (written != static_cast<int>(size))
            return fail(caller, "pUpgrade->write fail!status=%d\n", written);
        reply = {};
        if (awaitAnswer(command, reply)) {
            readRest(reply);
            return 0;
        }
    }
    logWarning(caller, "mcu can't response CMD_UPGRADE_DATA.\n");
    return -1;
}

int createTransport(const PeripheralUpgradeDesc& desc, Caller caller)
{
    PeripheralUpgrade* upgrade = nullptr;
    if (const int result = createPeripheralUpgrade(&desc, &upgrade); result != 0 || !upgrade) {
        logError(caller, "createPeripheralUpgrade fail!\n");
        return result != 0 ? result : -1;
    }
    gSystemUpgradeMcu.upgrade = upgrade;
    gSystemUpgradeMcu.info.deviceType = kMcuDevice;
    return 0;
}

int beginTransport()
{
    return gSystemUpgradeMcu.upgrade->begin(gSystemUpgradeMcu.upgrade, &gSystemUpgradeMcu.info);
}

int endTransport()
{
    return gSystemUpgradeMcu.upgrade->end(gSystemUpgradeMcu.upgrade, &gSystemUpgradeMcu.info);
}

Closed closeTransport()
{
    PeripheralUpgrade* upgrade = gSystemUpgradeMcu.upgrade;
    if (!upgrade)
        return {};
    Closed closed{.end = endTransport()};
    closed.release = upgrade->release(upgrade);
    gSystemUpgradeMcu.upgrade = nullptr;
    return closed;
}

} // namespace kel::system::mcu
