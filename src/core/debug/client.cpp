// A tool's side of the debug server: attach, put one message into the ring, detach.
#include "base/text.h"
#include "core/debug/debug.h"

#include <kel/debug.h>

using namespace kel;
using namespace kel::debug;

namespace {

int DBG_clientInit(ShmObj* ring)
{
    if (!ring)
        return KEL_FAIL("DBG client: Failed to open Shm!\n");
    if (ring->serverNum == 0)
        return KEL_FAIL("DBG client: server is not ready yet!");
    if (const uint32_t magic = ring->magic; ring->clientNum == 0 && magic != ShmObj::kMagic)
        return KEL_FAIL("DBG client: magic is wrong --- %#x!\n", magic);
    // In one step, so that two clients cannot both take the ring.
    if (uint32_t none = 0; !ring->clientNum.compare_exchange_strong(none, 1))
        return KEL_FAIL("DBG client: Shm is already used by others!\n");
    return 0;
}

int DBG_sendMsg(ShmObj& ring, const Message& message)
{
    const uint32_t slot = ring.wr;
    if (slot >= ShmObj::kSlots || ring.count >= ShmObj::kSlots) {
        KEL_ERROR("DBG client: Fail to send msg!\n");
        return slot < ShmObj::kSlots ? 0 : OSA_EFAIL; // A full ring is no failure to a tool; a damaged one is.
    }
    ring.slots[slot] = message;
    ring.wr = (slot + 1) % ShmObj::kSlots;
    ++ring.count;
    return 0;
}

int DBG_clientDeinit(ShmObj& ring)
{
    if (ring.clientNum == 0)
        return KEL_FAIL("DBG client has not been set up yet\n");
    --ring.clientNum;
    return 0;
}

} // namespace

int KEL_dbgClientSendMsg(const char* module, const char* text)
{
    if (!module || !text) {
        KEL_ERROR("Invalid input param!\n");
        return KEL_FAIL("Failed to init DBG client!\n");
    }
    if (!findModule(module))
        return KEL_FAIL("Invalid input module name: %s\n", module);
    const Attachment ring = attachRing();
    if (DBG_clientInit(ring.get()) != 0)
        return KEL_FAIL("Failed to init DBG client!\n");

    Message message{};
    copyText(message.module, module);
    copyText(message.text, text);
    const int status = DBG_sendMsg(*ring, message);
    return DBG_clientDeinit(*ring) == 0 ? status : KEL_FAIL("Failed to deinit DBG client!\n");
}
