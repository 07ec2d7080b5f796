// A slave's side of the adapter. One task receives, and hands each request to a task that serves only the master
// thread that sent it: one thread's requests run in order, and a slow one holds up no other thread.
#include "base/buffer.h"
#include "base/lasting.h"
#include "base/sync.h"
#include "base/text.h"
#include "core/adapter/channel.h"

#include <kel/watchdog.h>

#include <atomic>

using namespace kel;

namespace {

constexpr uint32_t kSlotCount = 64;
constexpr uint32_t kHandleRequest = 255;
constexpr uint32_t kRetryMs = 100;
constexpr int kAdapterWatchdog = 3;

/// The task that serves one master thread. It lasts until the process ends.
struct CallerTask {
    uint32_t threadId;
    OSA_TskHandle task;
    CallerTask* next;
};

struct Slave {
    uint32_t chipIndex = 0;
    std::atomic<XCC_Handle> channel = nullptr;
    OSA_TskHandle receiver = nullptr;
    Buffer<XccBufDesc> slots; // One for each request in handling.
    OSA_QueHandle freeSlots = nullptr;
    CallerTask* callers = nullptr; // Only the receive task walks or extends the list.
};

constinit Lasting<Slave> slave;
constinit std::atomic<AdapterSlaveProc> handlers[ADAPTER_MODULE_COUNT]{};

AdapterMsgHeader& headerOf(const XccBufDesc& buffer)
{
    return *static_cast<AdapterMsgHeader*>(buffer.message);
}

/// Gives the buffer back. A master that waits always gets an answer, since it may be waiting without limit.
void finish(XccBufDesc& buffer, bool succeeded, Caller caller = {})
{
    if (buffer.needReply != 1) {
        XCC_release(slave->channel, &buffer);
        return;
    }
    buffer.needReply = 0;
    buffer.isReply = 1;
    if (buffer.length >= sizeof(AdapterMsgHeader)) {
        headerOf(buffer).needReply = 0;
        headerOf(buffer).isReply = succeeded ? ADAPTER_REPLY : ADAPTER_REFUSAL;
    }
    KEL_adapterPrintBuffer("put:", buffer.message, buffer.length);
    if (const int status = XCC_put(slave->channel, &buffer, OSA_TIMEOUT_FOREVER); status != 0)
        logWarning(caller, "XCC_put err:%d\n", status);
}

/// The master may be ahead of this chip's start-up, so a request waits for its handler.
AdapterSlaveProc awaitHandler(uint32_t module, Caller caller = {})
{
    if (module >= ADAPTER_MODULE_COUNT)
        return nullptr;
    while (true) {
        if (const AdapterSlaveProc handler = handlers[module])
            return handler;
        logWarning(caller, "Proc[%d] doesn't attach !\r\n", module);
        OSA_msleep(kRetryMs);
    }
}

int KEL_adapterSlaveTskRun(void* /*callerTask*/, uint32_t /*command*/, void* slot)
{
    auto& buffer = *static_cast<XccBufDesc*>(slot);
    const uint32_t module = headerOf(buffer).module;
    const AdapterSlaveProc handler = awaitHandler(module);
    const bool succeeded = handler && handler(&headerOf(buffer)) == 0;
    if (!succeeded)
        KEL_ERROR("Proc[%d]:%p err !\r\n", module, reinterpret_cast<void*>(handler));
    finish(buffer, succeeded);

    if (OSA_quePut(slave->freeSlots, slot, OSA_TIMEOUT_NONE) != 0)
        KEL_WARN("kel_adapterSlave tsk quePut failed\n");
    return 0;
}

CallerTask* KEL_adapterGetTskInfo(uint32_t threadId)
{
    for (CallerTask* known = slave->callers; known; known = known->next) {
        if (known->threadId == threadId)
            return known;
    }

    Buffer<CallerTask> record{1};
    if (!record) {
        KEL_WARN("malloc failed\n");
        return nullptr;
    }
    *record = {.threadId = threadId, .task = nullptr, .next = slave->callers};
    const FixedText<32> name{"KEL_SlaveTid%d", threadId};
    const OSA_TskAttrs attrs{
        .thread = belowHighestPriority(name.c_str(), 9), .handle = KEL_adapterSlaveTskRun, .argument = record.data()};
    if (OSA_tskCreate(&attrs, &record->task) != 0) {
        KEL_ERROR("OSA_tskCreate is fail !!\n");
        return nullptr;
    }
    return slave->callers = record.release();
}

bool handToCallerTask(const XccBufDesc& buffer, Caller caller = {})
{
    const CallerTask* record = KEL_adapterGetTskInfo(headerOf(buffer).threadId);
    if (!record) {
        logWarning(caller, "KEL_adapterGetTskInfo failed\n");
        return false;
    }
    void* slot = nullptr;
    if (OSA_queGet(slave->freeSlots, &slot, OSA_TIMEOUT_FOREVER) != 0) {
        logWarning(caller, "queGet failed\n");
        return false;
    }
    *static_cast<XccBufDesc*>(slot) = buffer;
    if (OSA_tskSendMsg(record->task, kHandleRequest, slot) == 0)
        return true;

    logWarning(caller, "KEL slave sendMsg failed\n");
    if (OSA_quePut(slave->freeSlots, slot, OSA_TIMEOUT_NONE) != 0)
        logWarning(caller, "OSA_quePut failed\n");
    return false;
}

int KEL_adapterSlaveProc(void* /*argument*/)
{
    const XCC_Handle channel = slave->channel;
    if (!channel) {
        // The task outlives the channel, and must not starve the process that is shutting down.
        OSA_msleep(kRetryMs);
        return OSA_EFAIL;
    }
    XccBufDesc buffer{};
    if (XCC_get(channel, &buffer, OSA_TIMEOUT_FOREVER) != 0)
        return OSA_EFAIL;
    KEL_wdtFeed(kAdapterWatchdog);
    KEL_adapterPrintBuffer("get:", buffer.message, buffer.length);

    if (buffer.length < sizeof(AdapterMsgHeader) ||
        buffer.length - sizeof(AdapterMsgHeader) < headerOf(buffer).length) {
        finish(buffer, false);
        return failAssertion();
    }
    if (const uint32_t chip = headerOf(buffer).nChipId; chip != slave->chipIndex) {
        XCC_release(channel, &buffer);
        return KEL_FAIL("nChipId err:(%d)\r\n", chip);
    }
    if (!handToCallerTask(buffer))
        finish(buffer, false);
    return 0;
}

bool makeSlots(Caller caller = {})
{
    if (OSA_queCreate(kSlotCount, &slave->freeSlots) != 0) {
        logWarning(caller, "Failed to create que\n");
        return false;
    }
    slave->slots = Buffer<XccBufDesc>{kSlotCount};
    if (!slave->slots) {
        logWarning(caller, "Failed to malloc XCC_BufInfo\n");
        return false;
    }
    for (XccBufDesc& slot : slave->slots) {
        if (OSA_quePut(slave->freeSlots, &slot, OSA_TIMEOUT_NONE) != 0) {
            logWarning(caller, "OSA_quePut failed\n");
            return false;
        }
    }
    return true;
}

void KEL_closeSlaveXcc()
{
    adapter::closeChannel(slave->channel.exchange(nullptr));
}

} // namespace

int KEL_adapterSlaveInit(unsigned chipIndex, unsigned chipCount)
{
    if (chipIndex == 0 || chipCount < 2 || chipIndex > UINT8_MAX || chipCount > UINT8_MAX || slave->receiver)
        return failAssertion();
    slave->chipIndex = chipIndex;

    AtExit undo{[] {
        KEL_closeSlaveXcc();
        if (slave->freeSlots)
            OSA_queDelete(std::exchange(slave->freeSlots, nullptr));
        slave->slots = {};
    }};
    if (!makeSlots())
        return OSA_EFAIL;

    const ChipInfo own{.count = static_cast<uint8_t>(chipCount), .index = static_cast<uint8_t>(chipIndex)};
    slave->channel = adapter::openChannel(own, own.index, Caller{"KEL_openSlaveXcc"});
    if (!slave->channel) {
        KEL_WARN("KEL_openSlaveXcc err\n");
        return OSA_EFAIL;
    }

    const OSA_TskAttrs attrs{.thread = atMiddlePriority("KELAdapterThread", OSA_SCHED_FIFO),
                             .step = KEL_adapterSlaveProc};
    if (OSA_tskCreate(&attrs, &slave->receiver) != 0)
        return KEL_FAIL("KEL_adapterSlaveInit create thread failed\n");
    undo.cancel();
    return 0;
}

int KEL_adapterSlaveDeInit()
{
    KEL_closeSlaveXcc();
    return 0;
}

int KEL_adapterSlaveAttachProc(AdapterSlaveProc handler, unsigned module)
{
    if (!handler || module >= ADAPTER_MODULE_COUNT)
        return OSA_EFAIL;
    handlers[module] = handler;
    KEL_INFO("KEL adapter Attach Proc[%d] OK !\r\n", module);
    return 0;
}

int KEL_adapterSlaveDetachProc(unsigned module)
{
    if (module >= ADAPTER_MODULE_COUNT)
        return OSA_EFAIL;
    handlers[module] = nullptr;
    return 0;
}
