// The message queue to the process that flashes a peripheral micro-controller, and the block transfer spoken on it.
#include "base/counted.h"
#include "base/log.h"
#include "base/sync.h"
#include "serial/upgrade/block_packet.h"

#include <kel/ipc_msg.h>

#include <osa.h>

#include <sys/ipc.h>
#include <sys/msg.h>

#include <atomic>
#include <cerrno>
#include <cstring>

using namespace kel;

static_assert(sizeof(IpcMsgDesc) == 12 && offsetof(IpcMsgDesc, create) == 8);
static_assert(sizeof(IpcMsgRequest) == 12 && offsetof(IpcMsgRequest, size) == 8);
static_assert(sizeof(QX_PAL_MsgInterface) == 20 && offsetof(QX_PAL_MsgInterface, recv) == 16);

namespace {

constexpr long kToPeer = 3;
constexpr long kFromPeer = 4;
constexpr uint32_t kBlockSize = upgrade::kBlockData;
constexpr uint32_t kMaxMessage = 256;
constexpr uint8_t kPadding = 0x1A;
constexpr uint8_t kLastNumber = 254;
constexpr uint8_t kResultSuccess = 0;
constexpr uint8_t kResultFailure = 1;
constexpr int kChecks = 3;
constexpr uint32_t kLengthWaitMs = 2100;
constexpr uint32_t kBlockWaitMs = 10;
constexpr uint32_t kFlashWaitMs = 225000;
constexpr uint32_t kResultPollMs = 50;

struct Message {
    long type;
    uint8_t text[kMaxMessage];
};

class MsgQueue;
constinit std::atomic<MsgQueue*> current{nullptr};

int KEL_msgAddref(QX_PAL_MsgInterface* thiz);
int KEL_msgRelease(QX_PAL_MsgInterface* thiz);
int KEL_msgSend(QX_PAL_MsgInterface* thiz, const IpcMsgRequest* request);
int KEL_msgRecv(QX_PAL_MsgInterface* thiz, IpcMsgRequest* request);

/// The count starts at 0: the owner takes its reference with addRef.
constexpr CountPolicy kQueueCounts{.firstCount = 0, .signedCount = true};

class MsgQueue : public Counted<MsgQueue, QX_PAL_MsgInterface, kQueueCounts> {
public:
    MsgQueue()
    {
        table.addRef = KEL_msgAddref;
        table.release = KEL_msgRelease;
        table.send = KEL_msgSend;
        table.recv = KEL_msgRecv;
    }

    void retire()
    {
        // The first queue of a system gets id 0, so 0 is a queue too.
        if (id >= 0)
            msgctl(id, IPC_RMID, nullptr);
        MsgQueue* self = this;
        current.compare_exchange_strong(self, nullptr);
        delete this;
    }

    int send(const void* message, uint32_t size, bool noWait, Caller caller = {})
    {
        const int result = msgsnd(id, message, size, noWait ? IPC_NOWAIT : 0);
        if (result != 0)
            logError(caller, "msgsnd fail: %d\n", errno);
        return result;
    }

    int sendToPeer(const uint8_t* data, uint32_t size, Caller caller = {})
    {
        Message message{.type = kToPeer, .text = {}};
        memcpy(message.text, data, size);
        return send(&message, size, true, caller);
    }

    /// The peer's one-byte answer, or -1 when none is queued.
    int answer()
    {
        struct {
            long type;
            uint8_t text[1];
        } message{.type = kFromPeer, .text = {}};
        if (msgrcv(id, &message, sizeof message.text, kFromPeer, IPC_NOWAIT) != 1)
            return -1;
        return message.text[0];
    }

    int sendBlock(const uint8_t* data, uint32_t size, Caller caller = {})
    {
        if (resend)
            resend = false;
        else if (++block > kLastNumber)
            block = 1;
        upgrade::BlockPacket packet;
        upgrade::fillBlock(packet, block, {data, size}, kPadding, true);
        sendToPeer(reinterpret_cast<const uint8_t*>(&packet), sizeof packet, caller);
        OSA_msleep(kBlockWaitMs);
        return 0;
    }

    int id = -1;
    uint8_t block = 0;
    bool resend = false;
};

int KEL_msgAddref(QX_PAL_MsgInterface* thiz)
{
    MsgQueue* self = MsgQueue::of(thiz);
    return self ? self->addRef() : -1;
}

int KEL_msgRelease(QX_PAL_MsgInterface* thiz)
{
    MsgQueue* self = MsgQueue::of(thiz);
    if (!self)
        return -1;
    return self->release() == 0 ? 0 : KEL_FAIL("release error\n");
}

int KEL_msgSend(QX_PAL_MsgInterface* thiz, const IpcMsgRequest* request)
{
    MsgQueue* self = MsgQueue::of(thiz);
    if (!self || !request)
        return KEL_FAIL("pThz is NULL\n");
    return self->send(request->message, request->size, request->noWait == 1);
}

int KEL_msgRecv(QX_PAL_MsgInterface* thiz, IpcMsgRequest* request)
{
    MsgQueue* self = MsgQueue::of(thiz);
    if (!self || !request)
        return KEL_FAIL("pThz is NULL\n");
    // The message type to take is read from the caller's buffer before the call.
    if (!request->message)
        return -1;
    const long type = *static_cast<const long*>(request->message);
    return static_cast<int>(
        msgrcv(self->id, request->message, request->size, type, request->noWait == 1 ? IPC_NOWAIT : 0));
}

MsgQueue* currentQueue(Caller caller = {})
{
    MsgQueue* queue = current.load();
    if (!queue)
        logError(caller, "pThz is NULL\n");
    return queue;
}

} // namespace

int createIpcMsg(const IpcMsgDesc* desc, QX_PAL_MsgInterface** msg)
{
    if (!desc || !msg)
        return -1;
    *msg = nullptr;
    if (!desc->path) {
        KEL_INFO("pDesc->path is NULL\n");
        return -1;
    }
    std::unique_ptr<MsgQueue> queue = MsgQueue::make();
    if (!queue)
        return KEL_FAIL("malloc(QX_PAL_MsgInterface) failed \n");
    const key_t key = ftok(desc->path, static_cast<int>(desc->projectId));
    if (key == -1)
        return KEL_FAIL("key make fail\n");
    queue->id = msgget(key, desc->create == 1 ? IPC_CREAT | IPC_EXCL | 0660 : 0);
    if (queue->id < 0)
        return KEL_FAIL("msgget fail\n");
    current.store(queue.get());
    *msg = &queue.release()->table;
    return 0;
}

int KEL_upgradeMsgCaps(uint32_t* size)
{
    if (!size)
        return -1;
    *size = kBlockSize;
    return 0;
}

int KEL_upgradeMsgSend(const uint8_t* data, uint32_t size)
{
    if (!data)
        return KEL_FAIL("upgrade msg send pData is NULL\n");
    if (size > kMaxMessage)
        return KEL_FAIL("upgrade msg size %u is above %u\n", size, kMaxMessage);
    MsgQueue* queue = currentQueue();
    return queue ? queue->sendToPeer(data, size) : -1;
}

int KEL_upgradeMsgLengthSend(uint32_t length)
{
    MsgQueue* queue = currentQueue();
    if (!queue)
        return -1;
    const uint8_t bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    queue->sendToPeer(bytes, sizeof bytes);
    OSA_msleep(kLengthWaitMs);
    for (int check = 1; check <= kChecks; ++check) {
        if (queue->answer() == upgrade::kAck) {
            KEL_INFO("recv length ACK success\n");
            return 0;
        }
        KEL_WARN("recv ACK fail, try again:%d\n", check);
        queue->sendToPeer(bytes, sizeof bytes);
        OSA_msleep(kLengthWaitMs);
    }
    return -1;
}

int KEL_upgradeMsgDataSend(const uint8_t* data, uint32_t size)
{
    if (!data)
        return KEL_FAIL("upgrade msg send pData is NULL\n");
    if (size > kBlockSize)
        return KEL_FAIL("upgrade block size %u is above %u\n", size, kBlockSize);
    MsgQueue* queue = currentQueue();
    if (!queue)
        return -1;
    queue->sendBlock(data, size);
    for (int check = 1; check <= kChecks; ++check) {
        if (queue->answer() == upgrade::kAck)
            return 0;
        KEL_WARN("recv ACK fail, try again:%d\n", check);
        queue->resend = true;
        queue->sendBlock(data, size);
    }
    return -1;
}

int KEL_upgradeMsgEndRecv()
{
    MsgQueue* queue = currentQueue();
    if (!queue)
        return -1;
    const uint8_t end = upgrade::kEot;
    queue->sendToPeer(&end, 1);
    OSA_msleep(kFlashWaitMs);
    for (int tries = 0; tries < kChecks;) {
        const int answer = queue->answer();
        if (answer == kResultSuccess) {
            KEL_INFO("IPC MSG upgrade success\n");
            return 0;
        }
        if (answer == kResultFailure) {
            KEL_WARN("IPC MSG upgrade fail\n");
            return -1;
        }
        // A late acknowledgement of a block is no result, and must not use up the tries that wait for it.
        if (answer == upgrade::kAck)
            continue;
        OSA_msleep(kResultPollMs);
        ++tries;
    }
    return 0;
}
