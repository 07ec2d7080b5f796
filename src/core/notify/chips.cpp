// Notifications between chips. The master reaches a slave through the adapter; each slave has a channel of its own for
// the way back.
#include "base/sync.h"
#include "base/text.h"
#include "core/adapter/call.h"
#include "core/adapter/channel.h"
#include "core/notify/notify.h"

#include <kel/adc.h>
#include <kel/ptz_control.h>

#include <algorithm>
#include <atomic>

using namespace kel;
using namespace kel::notify;

namespace {

enum Command : uint32_t { NOTIFY_ADAPTER_SUBSCRIBE = 1, NOTIFY_ADAPTER_START = 2, NOTIFY_ADAPTER_ADC_VALUE = 3 };

constexpr size_t kPayloadSize = 136;

struct Subscription {
    uint32_t chip;
    NotifyKey key;
    NotifyAuthor author;
};

struct AdcValue {
    uint32_t chip;
    uint32_t slot;
    uint32_t value;
};

constexpr uint32_t kRetryMs = 100;
constexpr adapter::ChannelKind kChannel{.name = "Notify", .bufferSize = 1024, .rebindMs = kRetryMs};

struct NotifyXccHead {
    uint32_t command;
    uint32_t argument;
};

struct NotifyXccMsg {
    NotifyXccHead head;
    uint8_t data[kChannel.bufferSize - sizeof head];
};

/// What each of a slave's commands carries.
constexpr size_t kSlaveDataSize = 32;

constinit std::atomic<bool> channelsSetUp = false;
constinit std::atomic<XCC_Handle> toMaster = nullptr;

int KEL_notifyAdapterMasterProc(uint32_t chip, Command command, ConstBytes payload)
{
    adapter::Message<uint8_t[kPayloadSize]> message{};
    std::ranges::copy(payload, message.payload);
    const adapter::Call call{chip, ADAPTER_MODULE_NOTIFY, command, OSA_TIMEOUT_NONE, false};
    return message.send(call) == 0 ? 0 : OSA_EFAIL;
}

bool startThread(const char* name, int (*body)(void*), void* argument, Caller caller = {})
{
    const OSA_ThrAttrs attrs = belowHighestPriority(name, 1);
    const int status = OSA_thrCreate(&attrs, body, argument, nullptr);
    if (status != 0)
        logError(caller, "OSA_thrCreate failed, ret is %d. \n", status);
    return status == 0;
}

/// Binding waits for the other chip, so the set-up has a thread of its own.
int setUpOnce(const char* side, int (*body)(void*), Caller caller = {})
{
    if (channelsSetUp.exchange(true)) {
        KEL_INFO("Notify XCC %s has been Created!\n", side);
        return 0;
    }
    if (startThread(FixedText<32>{"KEL_notifyAdapt%sTsk", side}.c_str(), body, nullptr, caller))
        return 0;
    channelsSetUp = false;
    return OSA_EFAIL;
}

XCC_Handle openNotifyChannel(ChipInfo own, uint8_t slave, Caller caller = {})
{
    XCC_Handle channel = nullptr;
    if (!adapter::startChannels(own))
        logError(caller, "XCC init failed, chipId = %u.\n", own.index);
    else if (const int status = adapter::connect(kChannel, own, slave, channel); status != 0)
        logError(caller, "XCC_create failed, slave %d, ret is %d.\n", slave, status);
    return channel;
}

void handleSlaveMessage(ConstBytes message, Caller caller = {})
{
    const auto head = message.size() >= sizeof(NotifyXccHead) ? load<NotifyXccHead>(message.data()) : NotifyXccHead{};
    if (message.size() < sizeof head + kSlaveDataSize) {
        logWarning(caller, "xcc cmd:%d is too short: %u\n", head.command, message.size());
        return;
    }

    const uint8_t* data = &message[sizeof head];
    switch (head.command) {
    case KEL_S2MCMD_PTZ_POS: {
        const auto position = load<PtzAbsPos>(data);
        KEL_PtzCtrlUpdatePTZ(head.argument, &position);
        break;
    }
    case KEL_S2MCMD_PATTERN:
        KEL_PtzCtrlUpdatePattern(head.argument, data);
        break;
    case KEL_S2MCMD_NOTIFY_MSG:
        logWarning(caller, "master get KEL_S2MCMD_NOTIFY_MSG!\n");
        KEL_notifySlaveData(head.argument, load<NotifyAuthor>(data));
        break;
    default:
        logWarning(caller, "xcc cmd:%d err\n", head.command);
    }
}

} // namespace

int notify::subscribeOnSlave(uint32_t chip, NotifyKey key, const NotifyAuthor& author)
{
    return KEL_notifyAdapterMasterProc(chip, NOTIFY_ADAPTER_SUBSCRIBE, bytesOf(Subscription{chip, key, author}));
}

int notify::startOnSlave(uint32_t chip)
{
    return KEL_notifyAdapterMasterProc(chip, NOTIFY_ADAPTER_START, bytesOf(chip));
}

int notify::setAdcValueOnSlave(uint32_t chip, uint32_t slot, uint32_t value)
{
    return KEL_notifyAdapterMasterProc(chip, NOTIFY_ADAPTER_ADC_VALUE, bytesOf(AdcValue{chip, slot, value}));
}

int KEL_notifyAdapterSlaveProc(AdapterMsgHeader* message)
{
    if (!message || message->module != ADAPTER_MODULE_NOTIFY)
        return failAssertion();
    // The handler is attached before the service starts up, which empties the table, and the master may be quicker.
    awaitInit();

    switch (message->command) {
    case NOTIFY_ADAPTER_SUBSCRIBE: {
        const auto* request = adapter::payloadAs<Subscription>(*message);
        if (!request)
            return OSA_EFAIL;
        return KEL_notifySlaveData(request->key, request->author) == 0 ? 0 : KEL_FAIL("KEL_notifySlaveData err\n");
    }
    case NOTIFY_ADAPTER_START:
        return KEL_notifyStart() == 0 ? 0 : KEL_FAIL("KEL_notifyStart err\n");
    case NOTIFY_ADAPTER_ADC_VALUE: {
        const auto* request = adapter::payloadAs<AdcValue>(*message);
        if (!request)
            return OSA_EFAIL;
        return KEL_adcSetValue(request->slot, request->value) == 0 ? 0 : KEL_FAIL("KEL_adcSetValue err\n");
    }
    default:
        KEL_WARN("xcc cmd:%d err\n", message->command);
        return OSA_EFAIL;
    }
}

int KEL_notifyAdapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_NOTIFY, KEL_notifyAdapterSlaveProc);
}

int KEL_notifyAdapterDeinit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_NOTIFY);
}

int KEL_adapterNotifySlaveInit()
{
    return setUpOnce("Slave", [](void*) { return KEL_notifySlaveXccCreateTsk(); });
}

int KEL_adapterNotifyMasterInit()
{
    return setUpOnce("Master", [](void*) { return KEL_notifyMasterXccCreateTsk(); });
}

int KEL_notifySlaveXccCreateTsk()
{
    ChipInfo own{};
    if (KEL_getChipInfo(&own) != 0)
        return KEL_FAIL("KEL_getChipInfo is fail!!\n");
    const XCC_Handle channel = openNotifyChannel(own, own.index);
    if (!channel)
        return OSA_EFAIL;
    toMaster = channel;
    return 0;
}

int KEL_notifyMasterXccCreateTsk()
{
    ChipInfo own{};
    if (KEL_getChipInfo(&own) != 0)
        return KEL_FAIL("KEL_getChipInfo is fail!!\n");
    for (uint8_t slave = 1; slave < own.count; ++slave) {
        const XCC_Handle channel = openNotifyChannel(own, slave);
        const FixedText<40> name{"KEL_notifyMasterRecvSlaveTsk_%d", slave};
        if (!channel || !startThread(name.c_str(), KEL_notifyMasterXccRecvTsk, channel))
            return OSA_EFAIL;
    }
    return 0;
}

int KEL_notifyMasterXccRecvTsk(void* channel)
{
    if (!channel)
        return KEL_FAIL("KEL_notifyMasterXccRecvTsk Handle is null!!\n");
    while (true) {
        XccBufDesc buffer{};
        if (const int status = XCC_get(static_cast<XCC_Handle>(channel), &buffer, OSA_TIMEOUT_FOREVER); status != 0) {
            KEL_WARN("XCC_get failed, ret is %d\n", status);
            OSA_msleep(kRetryMs);
            continue;
        }
        handleSlaveMessage(bytesAt(buffer.message, buffer.length));
        XCC_release(static_cast<XCC_Handle>(channel), &buffer);
    }
}

int KEL_notifyUpdataByXcc(uint32_t argument, const void* data, uint32_t size, uint32_t command)
{
    if (ChipInfo own{}; KEL_getChipInfo(&own) != 0)
        return KEL_FAIL("KEL_getChipInfo is fail!!\n");
    KEL_WARN("###why send to Master cmd %d\n", command);

    int status = OSA_EFAIL;
    if (toMaster && size <= sizeof NotifyXccMsg::data && (data || size == 0)) {
        NotifyXccMsg message{.head = {command, argument}};
        std::ranges::copy(bytesAt(data, size), message.data);
        XccBufDesc buffer{.message = &message, .length = sizeof message.head + size};
        status = XCC_put(toMaster, &buffer, OSA_TIMEOUT_FOREVER);
    }
    if (status != 0)
        KEL_WARN("failed to up ptz info to master\n");
    return status;
}
