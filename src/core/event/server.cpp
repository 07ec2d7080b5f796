// The thread that reads event texts such as "ZOOM:DONE" from a socket, and tells every receiver.
#include "core/event/server.h"

#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/adapter.h>
#include <kel/event.h>

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

using namespace kel;

const char* const s_eventType[EVENT_TYPE_COUNT] = {"PANTILT", "ZOOM", "FOCUS", "AEW"};
const char* const s_eventAction[EVENT_ACTION_COUNT] = {"CANCEL", "DONE"};

namespace {

struct Slot {
    void* context;
    event::Receiver receiver;
};

/// Threads that outlive the unload may still send an event text, so the shut-down step stops the thread and only
/// withdraws the socket pair, which stays open. Only a second start-up step closes it.
struct Server {
    Descriptor reading;
    Descriptor writing;
    Shown<bool> connected;
    OSA_ThrHandle thread = nullptr;
    std::atomic<bool> running = false;
    std::atomic<uint32_t> threadId = 0;
};

constinit Lasting<Server> server;
constinit Mutex tableMutex;
constinit Slot table[16]{};

struct Masks {
    uint32_t events = 0;
    uint32_t done = 0;
};

Masks parse(std::string_view text, Caller caller = {})
{
    Masks masks;
    for (uint32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        const std::string_view name = s_eventType[type];
        const size_t at = text.find(name);
        if (at == text.npos)
            continue;
        const std::string_view action = text.substr(std::min(at + name.size() + 1, text.size()));
        const bool done = action.starts_with(s_eventAction[EVENT_DONE]);
        if (done || action.starts_with(s_eventAction[EVENT_CANCEL])) {
            masks.events |= 1U << type;
            masks.done |= uint32_t{done} << type;
        } else {
            logWarning(caller, "ptr:%s\n", text.data() + at + name.size());
        }
    }
    return masks;
}

int KEL_eventSeverThr(void* /*argument*/)
{
    server->threadId = OSA_thrGetTid();
    while (server->running) {
        char text[256]{};
        const ssize_t length = server->reading.read(bytesOf(text).first(sizeof text - 1));
        if (!server->running)
            break;
        if (length <= 0) {
            KEL_WARN("Something happen, but No data ~~\n");
            continue;
        }

        const Masks masks = parse(text);
        KEL_DEBUG("buf:%s e:%x s:%x\n", text, masks.events, masks.done);
        if (masks.events == 0)
            continue;
        const Lock lock{tableMutex};
        for (const Slot& slot : table) {
            if (slot.receiver)
                slot.receiver(masks.events, masks.done, slot.context);
        }
    }
    return 0;
}

} // namespace

bool event::KEL_eventRegReceiver(Receiver receiver, void* context)
{
    const Lock lock{tableMutex};
    Slot* free = std::ranges::find(table, nullptr, &Slot::receiver);
    if (free == std::end(table))
        return false;
    *free = {context, receiver};
    return true;
}

void event::unregisterReceiver(const void* context)
{
    const Lock lock{tableMutex};
    for (Slot& slot : table) {
        if (slot.context == context)
            slot = {};
    }
}

bool event::sendText(std::string_view text)
{
    // Only the server makes room in the socket, so waiting for room needs a server, and one that is not the caller.
    if (!server->connected.get())
        return false;
    const bool mayWait = server->running && server->threadId != OSA_thrGetTid();
    const int flags = MSG_NOSIGNAL | (mayWait ? 0 : MSG_DONTWAIT);
    return TEMP_FAILURE_RETRY(send(server->writing.fd(), text.data(), text.size(), flags)) ==
           static_cast<ssize_t>(text.size());
}

int KEL_eventInit()
{
    KEL_eventDeinit();
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return KEL_FAIL("socketpair: %s", strerror(errno));
    server->reading = Descriptor{ends[0]};
    server->writing = Descriptor{ends[1]};
    server->connected.show(true);
    if (KEL_adapterGetProcessID() != PROCESS_MAIN_APPLICATION) {
        KEL_INFO("KEL_eventInit Wrapper OK!!!\n");
        return 0;
    }

    server->running = true;
    const OSA_ThrAttrs attrs = atMiddlePriority("kel_eventSrv_thr");
    if (OSA_thrCreate(&attrs, KEL_eventSeverThr, nullptr, &server->thread) != 0) {
        KEL_eventDeinit();
        return OSA_EFAIL;
    }
    KEL_INFO("KEL_eventInit OK!!!\n");
    return 0;
}

int KEL_eventDeinit()
{
    server->running = false;
    if (server->thread) {
        // Deleting the thread inside a callback would leave the table locked, so it is woken and ends by itself.
        event::sendText("\n");
        OSA_thrJoin(std::exchange(server->thread, nullptr));
    }
    server->connected.withdraw();
    return 0;
}
