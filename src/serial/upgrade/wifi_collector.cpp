// The Wi-Fi module behind the USB Wi-Fi collector, upgraded by messages over the collector's pipe. The module answers
// through the collector's receive thread, which leaves the answer in the pipe record's upgrade fields.
#include "base/buffer.h"
#include "base/log.h"
#include "base/sync.h"
#include "unbuilt.h"

#include <kel/crc.h>
#include <kel/module_upgrade.h>

#include <osa.h>

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cstring>

using namespace kel;

namespace {

// The module reads every word most significant byte first.
struct WifiUpgradeMsg {
    std::array<char, 4> mark;
    uint32_t kind;
    uint32_t length; ///< Of the payload.
    uint32_t crc;    ///< Of the payload.
};
static_assert(sizeof(WifiUpgradeMsg) == 16);

struct WifiStartPayload {
    uint32_t topic;
    uint32_t step;
    uint32_t imageSize;
};
static_assert(sizeof(WifiStartPayload) == 12);

struct WifiDataPayload {
    uint32_t topic;
    uint32_t step;
    uint32_t sequence;
    uint32_t length;
    uint32_t last;
};
static_assert(sizeof(WifiDataPayload) == 20);

constexpr uint32_t kUpgradeKind = 3;
constexpr uint32_t kUpgradeTopic = 2;
constexpr uint32_t kStartStep = 1;
constexpr uint32_t kDataStep = 2;
constexpr uint32_t kLastBlock = 3;
constexpr uint32_t kMostData = 655340;
constexpr int kWaitForever = -1;

// The answer status, as the collector's receive thread sets it.
constexpr uint32_t kNoAnswer = 0;
constexpr uint32_t kUpgradeDone = 3;
constexpr uint32_t kUpgradeFailed = 4;

constexpr int kStartWaits = 20;
constexpr uint32_t kStartWaitMs = 100;
constexpr int kEndWaits = 100;
constexpr uint32_t kEndWaitMs = 1000;

struct CollectorMutex {
    void lock() { unbuilt::wifiCollectorLock(); }
    void unlock() { unbuilt::wifiCollectorUnlock(); }
};

uint32_t answer(unbuilt::WifiUpgradeFields& fields)
{
    return std::atomic_ref{fields.status}.load();
}

/// Fills the header in front of a payload of `length` bytes at `message + 16`.
void seal(uint8_t* message, uint32_t length)
{
    uint32_t crc = 0;
    KEL_calCrc32(&crc, message + sizeof(WifiUpgradeMsg), static_cast<int>(length));
    const WifiUpgradeMsg header{
        .mark = {'U', 'E', 'I', 'x'}, .kind = htonl(kUpgradeKind), .length = htonl(length), .crc = htonl(crc)};
    memcpy(message, &header, sizeof header);
}

/// The collector's send gives 0 once the record has gone.
int send(const void* message, size_t length, Caller caller = {})
{
    if (unbuilt::KEL_WifiUsbMassSend(message, static_cast<uint32_t>(length), kWaitForever) != 0) {
        logWarning(caller, "USB_putFull fail!\n");
        return -1;
    }
    return 0;
}

} // namespace

int KEL_sendWifiMacUpgradeStart(uint32_t imageSize)
{
    if (!unbuilt::wifiCollectorRunning())
        return 0;
    unbuilt::WifiUpgradeFields* fields = unbuilt::wifiCollectorUpgradeFields();
    if (!fields)
        return -1;
    std::array<uint8_t, sizeof(WifiUpgradeMsg) + sizeof(WifiStartPayload)> message{};
    const WifiStartPayload payload{
        .topic = htonl(kUpgradeTopic), .step = htonl(kStartStep), .imageSize = htonl(imageSize)};
    memcpy(message.data() + sizeof(WifiUpgradeMsg), &payload, sizeof payload);
    seal(message.data(), sizeof payload);

    CollectorMutex mutex;
    const Lock lock{mutex};
    if (send(message.data(), message.size()) != 0)
        return -1;
    // The receive thread takes the same mutex to store the module's answer, so an answer to this start cannot come
    // before the fields are cleared, and an answer to the last upgrade no longer counts.
    fields->remaining = imageSize;
    fields->sequence = 0;
    std::atomic_ref{fields->status}.store(kNoAnswer);
    return 0;
}

int KEL_sendWifiMacUpgradeData(const void* data, uint32_t length)
{
    if (!unbuilt::wifiCollectorRunning())
        return 0;
    if (length == 0 || length > kMostData)
        return KEL_FAIL("The data length %u error\n", length);
    if (!data)
        return KEL_FAIL("write buf empty!\n");
    unbuilt::WifiUpgradeFields* fields = unbuilt::wifiCollectorUpgradeFields();
    if (!fields)
        return -1;
    for (int wait = 0; wait < kStartWaits && answer(*fields) == kNoAnswer; ++wait)
        OSA_msleep(kStartWaitMs);
    const uint32_t status = answer(*fields);
    if (status == kNoAnswer || status == kUpgradeFailed)
        return KEL_FAIL("The peripheral is no respond, give up\n");

    constexpr size_t kHeaders = sizeof(WifiUpgradeMsg) + sizeof(WifiDataPayload);
    const Buffer message{kHeaders + length};
    if (!message)
        return KEL_FAIL("malloc failed\n");
    WifiDataPayload payload{
        .topic = htonl(kUpgradeTopic), .step = htonl(kDataStep), .sequence = 0, .length = htonl(length), .last = 0};
    {
        CollectorMutex mutex;
        const Lock lock{mutex};
        payload.sequence = htonl(fields->sequence++);
        fields->remaining -= length;
        if (fields->remaining == 0) {
            KEL_INFO("send last package\n");
            payload.last = htonl(kLastBlock);
        }
    }
    memcpy(message.data() + sizeof(WifiUpgradeMsg), &payload, sizeof payload);
    memcpy(message.data() + kHeaders, data, length);
    seal(message.data(), static_cast<uint32_t>(sizeof payload + length));
    return send(message.data(), message.size());
}

int KEL_sendWifiMacUpgradeEnd()
{
    if (!unbuilt::wifiCollectorRunning())
        return 0;
    unbuilt::WifiUpgradeFields* fields = unbuilt::wifiCollectorUpgradeFields();
    if (!fields)
        return -1;
    for (int wait = 0; wait < kEndWaits; ++wait) {
        const uint32_t status = answer(*fields);
        if (status == kUpgradeFailed)
            return KEL_FAIL("upgrade fail\n");
        if (status == kUpgradeDone) {
            KEL_INFO("success to upgrade\n");
            return 0;
        }
        OSA_msleep(kEndWaitMs);
    }
    // Callers take a module that stays silent this long for upgraded.
    return 0;
}
