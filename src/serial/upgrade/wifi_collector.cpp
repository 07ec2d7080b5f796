// The Wi-Fi module behind the USB Wi-Fi collector, upgraded by messages over the collector's pipe. The module answers
// through the collector's receive thread, which leaves the answer in the pipe record's upgrade fields.
#include "base/buffer.h"
#include "base/log.h"
#include "base/sync.h"
#include "peripherals/wifi/collector.h"
#include "peripherals/wifi/packet.h"

#include <kel/module_upgrade.h>
#include <kel/wifi_collector.h>

#include <osa.h>

#include <arpa/inet.h>

#include <array>
#include <atomic>
#include <cstring>

using namespace kel;

namespace {

// The payloads go most significant byte first, as every word of the module's packets.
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

using wifi::kHeaderSize;
using wifi::kUpgradeTopic;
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

uint32_t answer(wifi::UpgradeFields& fields)
{
    return std::atomic_ref{fields.status}.load();
}

/// The collector's send gives 0 once the record has gone.
int send(const void* message, size_t length, Caller caller = {})
{
    wifi::SharedBlock* block = wifi::block();
    // A positive answer means the driver took only part of it: for the module that is no message at all.
    if (!block || KEL_WifiUsbMassSend(&block->send, message, static_cast<uint32_t>(length), kWaitForever) != 0) {
        logWarning(caller, "USB_putFull fail!\n");
        return -1;
    }
    return 0;
}

} // namespace

int KEL_sendWifiMacUpgradeStart(uint32_t imageSize)
{
    if (!wifi::running())
        return 0;
    wifi::SharedBlock* block = wifi::block();
    if (!block)
        return -1;
    wifi::UpgradeFields* fields = &block->upgrade;
    std::array<uint8_t, kHeaderSize + sizeof(WifiStartPayload)> message{};
    const WifiStartPayload payload{
        .topic = htonl(kUpgradeTopic), .step = htonl(kStartStep), .imageSize = htonl(imageSize)};
    memcpy(message.data() + kHeaderSize, &payload, sizeof payload);
    wifi::seal(message.data(), wifi::kControl, sizeof payload);

    const Lock lock{wifi::mutex()};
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
    if (!wifi::running())
        return 0;
    if (length == 0 || length > kMostData)
        return KEL_FAIL("The data length %u error\n", length);
    if (!data)
        return KEL_FAIL("write buf empty!\n");
    wifi::SharedBlock* block = wifi::block();
    if (!block)
        return -1;
    wifi::UpgradeFields* fields = &block->upgrade;
    for (int wait = 0; wait < kStartWaits && answer(*fields) == kNoAnswer; ++wait)
        OSA_msleep(kStartWaitMs);
    const uint32_t status = answer(*fields);
    if (status == kNoAnswer || status == kUpgradeFailed)
        return KEL_FAIL("The peripheral is no respond, give up\n");

    constexpr size_t kHeaders = kHeaderSize + sizeof(WifiDataPayload);
    const Buffer message{kHeaders + length};
    if (!message)
        return KEL_FAIL("malloc failed\n");
    WifiDataPayload payload{
        .topic = htonl(kUpgradeTopic), .step = htonl(kDataStep), .sequence = 0, .length = htonl(length), .last = 0};
    {
        const Lock lock{wifi::mutex()};
        payload.sequence = htonl(fields->sequence++);
        fields->remaining -= length;
        if (fields->remaining == 0) {
            KEL_INFO("send last package\n");
            payload.last = htonl(kLastBlock);
        }
    }
    memcpy(message.data() + kHeaderSize, &payload, sizeof payload);
    memcpy(message.data() + kHeaders, data, length);
    wifi::seal(message.data(), wifi::kControl, static_cast<uint32_t>(sizeof payload + length));
    return send(message.data(), message.size());
}

int KEL_sendWifiMacUpgradeEnd()
{
    if (!wifi::running())
        return 0;
    wifi::SharedBlock* block = wifi::block();
    if (!block)
        return -1;
    wifi::UpgradeFields* fields = &block->upgrade;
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
