// The lens micro-controller's link: numbered requests, their answers, and the controller's own frames.
#include "base/log.h"
#include "base/sync.h"

#include <kel/comm_port.h>
#include <kel/lens_link.h>
#include <kel/sem_lock.h>
#include <kel/serial_map.h>

#include <osa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

static_assert(sizeof(CommLenMsg) == 268 && offsetof(CommLenMsg, timeoutMs) == 260);

namespace {

constexpr uint32_t kMagic = 0x15975325;
constexpr uint8_t kStart = 0xAA;
constexpr uint8_t kAddress = 0x10;
constexpr uint8_t kEnd = 0x55;
constexpr uint8_t kLengthExtra = 2; // The length byte counts the command code and the checksum too.
/// A frame: start, address, sequence, length and command code, the payload, then its checksum and the end.
constexpr size_t kPayloadAt = 5;
constexpr size_t kFrameOverhead = kPayloadAt + 2;
constexpr uint8_t kLastSequence = 254;
constexpr uint8_t kOwnFrame = 0;
constexpr int kSlots = 256;
constexpr int kReadWaitMs = 2000;
constexpr uint32_t kPausedPollMs = 1000;
constexpr size_t kReadChunk = 128;
constexpr int kFree = 1;

/// A sender that waits for the answer to its sequence.
struct AnswerWaiter {
    CommLenMsg* msg;
    bool done; ///< The answer is in msg, and the slot's semaphore was posted for it.
};

/// A reader that waits for the controller's own frame of a code.
struct ReadWaiter {
    CommLenMsg* msg;
    bool done;
    ReadWaiter* next;
};

/// The frame being assembled.
struct Received {
    uint8_t commandCode;
    uint8_t length;
    std::array<uint8_t, COMMLEN_PAYLOAD_ROOM> payload;
};

struct Parser {
    enum State { Start, Address, Sequence, Length, Command, Payload, Checksum, End };
    State state = Start;
    uint8_t sequence = 0;
    uint8_t lengthByte = 0;
    uint8_t index = 0;
    Received frame{};

    /// True when the byte completes a sound frame.
    bool feed(uint8_t byte);
    uint32_t sum() const;
};

} // namespace

struct CommLenObj {
    uint32_t magic;
    int32_t port;
    CommPort* portObj; ///< Made by the first create; port objects are never freed.
    bool portOpen;
    uint8_t nextSeq;
    std::array<OSA_SemHandle, kSlots> answerSems;
    std::array<AnswerWaiter*, kSlots> answers;
    std::array<OSA_SemHandle, COMMLEN_READ_CODES> listSems;
    std::array<ReadWaiter*, COMMLEN_READ_CODES> lists;
    kel::Mutex mutex;
    OSA_ThrHandle thread;
    Parser parser;
    SemLockHandle lock;
};

constinit CommLenObj commObj{};

using namespace kel;

namespace {

constinit Mutex createMutex; // Keeps two first creates from both opening the port.

uint32_t Parser::sum() const
{
    uint32_t total = kStart + kAddress + sequence + lengthByte + frame.commandCode;
    for (uint8_t i = 0; i < frame.length; ++i)
        total += frame.payload[i];
    return total;
}

bool Parser::feed(uint8_t byte)
{
    switch (state) {
    case Start:
        if (byte == kStart) {
            index = 0;
            state = Address;
        }
        return false;
    case Address:
        state = byte == kAddress ? Sequence : byte == kStart ? Address : Start;
        return false;
    case Sequence:
        sequence = byte;
        state = Length;
        return false;
    case Length:
        lengthByte = byte;
        if (byte < kLengthExtra) {
            state = Start;
            return false;
        }
        frame.length = static_cast<uint8_t>(byte - kLengthExtra);
        state = Command;
        return false;
    case Command:
        frame.commandCode = byte;
        state = frame.length != 0 ? Payload : Checksum;
        return false;
    case Payload:
        frame.payload[index++] = byte;
        if (index == frame.length)
            state = Checksum;
        return false;
    case Checksum:
        if (byte == static_cast<uint8_t>(sum())) {
            state = End;
        } else {
            KEL_WARN("READ_IDLE %x %x %d\n", byte, sum(), frame.length);
            state = Start;
        }
        return false;
    case End:
        state = Start;
        if (byte == kEnd)
            return true;
        KEL_WARN("read  PROTOC_END error\n");
        return false;
    }
    return false;
}

void deliver(const Received& frame, CommLenMsg& into)
{
    into.commandCode = frame.commandCode;
    into.length = frame.length;
    std::ranges::copy(frame.payload, into.payload);
}

void deliverFrame(uint8_t sequence, const Received& frame)
{
    const Lock lock{commObj.mutex};
    if (sequence != kOwnFrame) {
        AnswerWaiter* waiter = std::exchange(commObj.answers[sequence], nullptr);
        if (!waiter)
            return;
        deliver(frame, *waiter->msg);
        waiter->done = true;
        OSA_semPost(commObj.answerSems[sequence]);
        return;
    }
    if (frame.commandCode >= COMMLEN_READ_CODES)
        return;
    ReadWaiter* waiter = std::exchange(commObj.lists[frame.commandCode], nullptr);
    for (; waiter; waiter = waiter->next) {
        deliver(frame, *waiter->msg);
        waiter->done = true;
        OSA_semPost(commObj.listSems[frame.commandCode]);
    }
}

/// 1 while no process has paused the link.
int lockValue(Caller caller = {})
{
    if (!commObj.lock)
        logWarning(caller, "lock is null\n");
    return KEL_semGetVal(commObj.lock);
}

int CommLen_ReceiveData(void*)
{
    std::array<uint8_t, kReadChunk> bytes{};
    for (;;) {
        for (int value = lockValue(); value != kFree; value = lockValue()) {
            OSA_msleep(kPausedPollMs);
            KEL_INFO("sleep,semval is %d\n", value);
        }
        CommPort* port = commObj.portObj;
        const int count = port->read(port, bytes.data(), static_cast<int>(bytes.size()));
        for (int i = 0; i < count; ++i) {
            // The parser is only this thread's; the frame is copied out under the lock.
            if (commObj.parser.feed(bytes[i]))
                deliverFrame(commObj.parser.sequence, commObj.parser.frame);
        }
    }
}

int CreateReadDataThread()
{
    const CommPortDesc desc{.port = static_cast<uint32_t>(commObj.port)};
    if (!commObj.portObj && createCommPort(&desc, &commObj.portObj) != 0)
        return OSA_EFAIL;
    CommPort* port = commObj.portObj;
    if (!commObj.portOpen) {
        // A thread on a port that did not open would read nothing for ever: the create fails, and a later one tries.
        if (port->open(port) != 0)
            return OSA_EFAIL;
        constexpr ComAttribute k115200{
            .baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
        port->setAttribute(port, &k115200);
        commObj.portOpen = true;
    }
    const OSA_ThrAttrs attributes = atLowestPriority("kel_lenRecvData_thr");
    if (const int result = OSA_thrCreate(&attributes, CommLen_ReceiveData, &commObj, &commObj.thread); result != 0) {
        commObj.thread = nullptr;
        KEL_ERROR("Fail to create CommLen_Handle!\n");
        return result;
    }
    KEL_INFO("CreateReadDataThread ok\n");
    return 0;
}

CommLenObj* linkOf(void* handle, const CommLenMsg* msg, Caller caller = {})
{
    if (!handle || !msg) {
        logError(caller, "comLenHandle=%p,commLenMsg=%p\n", handle, static_cast<const void*>(msg));
        return nullptr;
    }
    if (*static_cast<const uint32_t*>(handle) != kMagic) {
        logError(caller, "magicNum is error\n");
        return nullptr;
    }
    return &commObj;
}

uint8_t takeSequence()
{
    const Lock lock{commObj.mutex};
    if (commObj.nextSeq > kLastSequence || commObj.nextSeq == 0) {
        commObj.nextSeq = 2;
        return 1;
    }
    return commObj.nextSeq++;
}

void unlink(ReadWaiter& waiter, uint8_t code)
{
    for (ReadWaiter** at = &commObj.lists[code]; *at; at = &(*at)->next) {
        if (*at == &waiter) {
            *at = waiter.next;
            return;
        }
    }
}

} // namespace

int KEL_commlenInit()
{
    commObj.port = -1;
    ComMapInfo map{};
    if (KEL_comGetMapInfo(&map) == 0) {
        const auto ports = std::span{map.entries}.first<MAX_COMM_NUM>();
        const auto found =
            std::ranges::find(ports, static_cast<uint32_t>(COM_FUNCTION_LENS_MCU), &ComMapEntry::function);
        if (found != ports.end())
            commObj.port = static_cast<int32_t>(found->portNumber);
    }
    if (commObj.port == -1) {
        KEL_INFO("can't find commLen cfg\n");
        return 0;
    }
    constexpr uint32_t kLockNumber = SEM_LOCK_LENS_MCU;
    if (KEL_semLockCreate(&kLockNumber, &commObj.lock) != 0) {
        KEL_ERROR("CommLen_CreatSemLock fail\n");
        KEL_WARN("CommLen_CreatSemLock fail\n");
    }
    int result = 0;
    const auto create = [&result](OSA_SemHandle& semaphore, int index) {
        result = OSA_semCreate(0, &semaphore);
        if (result != 0)
            KEL_WARN("OSA_semCreate %d fail\n", index);
    };
    for (int i = 0; i < kSlots; ++i) {
        create(commObj.answerSems[i], i);
        commObj.answers[i] = nullptr;
    }
    for (int i = 0; i < COMMLEN_READ_CODES; ++i) {
        create(commObj.listSems[i], i);
        commObj.lists[i] = nullptr;
    }
    commObj.magic = kMagic;
    commObj.nextSeq = 1;
    return result;
}

int KEL_commlenDeinit()
{
    if (commObj.port == -1)
        return 0;
    if (commObj.thread) {
        if (OSA_thrDelete(commObj.thread) != 0)
            return KEL_FAIL("DeleteReadDataThread fail\n");
        commObj.thread = nullptr;
    }
    // Calls after this find no link rather than deleted semaphores.
    commObj.magic = 0;
    const auto destroy = [](OSA_SemHandle& semaphore, int index) {
        if (semaphore && OSA_semDelete(semaphore) != 0)
            KEL_WARN("OSA_semCreate %d fail\n", index);
        semaphore = nullptr;
    };
    for (int i = 0; i < kSlots; ++i)
        destroy(commObj.answerSems[i], i);
    for (int i = 0; i < COMMLEN_READ_CODES; ++i)
        destroy(commObj.listSems[i], i);
    if (commObj.lock && KEL_semLockDelete(commObj.lock) != 0) {
        KEL_ERROR("CommLen_DeleteSemLock fail\n");
        KEL_WARN("CommLen_DeleteSemLock fail\n");
    }
    commObj.lock = nullptr;
    return 0;
}

int KEL_commlenCreate(void* /*unused*/, void** handle)
{
    if (commObj.port == -1) {
        KEL_WARN("can not find commlen cfg\n");
        return OSA_EFAIL;
    }
    if (!handle)
        return KEL_FAIL("handle is NULL\n");
    int result = 0;
    {
        const Lock lock{createMutex};
        if (!commObj.thread)
            result = CreateReadDataThread();
    }
    if (result != 0)
        return result;
    *handle = &commObj;
    return 0;
}

int KEL_commlenWrite(void* handle, CommLenMsg* msg)
{
    CommLenObj* link = linkOf(handle, msg);
    if (!link)
        return OSA_EFAIL;
    const uint8_t n = msg->length;
    if (n > COMMLEN_MAX_PAYLOAD)
        return KEL_FAIL("payload of %u bytes is too long\n", n);
    const uint8_t sequence = takeSequence();

    std::array<uint8_t, COMMLEN_MAX_PAYLOAD + kFrameOverhead> frame{};
    const std::array<uint8_t, kPayloadAt> head{kStart, kAddress, sequence, static_cast<uint8_t>(n + kLengthExtra),
                                               msg->commandCode};
    std::ranges::copy(head, frame.begin());
    std::copy_n(msg->payload, n, frame.begin() + kPayloadAt);
    uint32_t sum = 0;
    for (size_t i = 0; i < kPayloadAt + n; ++i)
        sum += frame[i];
    frame[kPayloadAt + n] = static_cast<uint8_t>(sum);
    frame[kPayloadAt + n + 1] = kEnd;

    if (lockValue() != kFree)
        return 0;
    const bool wantsAnswer = msg->answerWanted != 0;
    AnswerWaiter waiter{msg, false};
    if (wantsAnswer) {
        const Lock lock{link->mutex};
        link->answers[sequence] = &waiter;
    }
    // A frame that did not leave, or a handle used before any create opened the port, shows as a missing answer.
    if (link->portOpen)
        link->portObj->write(link->portObj, frame.data(), static_cast<int>(n + kFrameOverhead));
    if (!wantsAnswer)
        return 0;

    const bool posted = OSA_semPend(link->answerSems[sequence], static_cast<int>(msg->timeoutMs)) == 0;
    const Lock lock{link->mutex};
    if (!waiter.done) {
        if (link->answers[sequence] == &waiter)
            link->answers[sequence] = nullptr;
    } else if (!posted) {
        // The answer came as the wait ran out: take its post, so that it cannot wake the sequence's next sender.
        OSA_semPend(link->answerSems[sequence], OSA_TIMEOUT_NONE);
    }
    return 0;
}

int KEL_commlenRead(void* handle, CommLenMsg* msg)
{
    CommLenObj* link = linkOf(handle, msg);
    if (!link)
        return OSA_EFAIL;
    const uint8_t code = msg->commandCode;
    if (code >= COMMLEN_READ_CODES)
        return OSA_EFAIL;
    ReadWaiter waiter{msg, false, nullptr};
    {
        const Lock lock{link->mutex};
        waiter.next = link->lists[code];
        link->lists[code] = &waiter;
    }
    const uint32_t start = OSA_getCurTimeInMsec();
    for (;;) {
        const uint32_t waited = OSA_getCurTimeInMsec() - start;
        const int left = waited >= kReadWaitMs ? OSA_TIMEOUT_NONE : static_cast<int>(kReadWaitMs - waited);
        const int result = OSA_semPend(link->listSems[code], left);
        {
            const Lock lock{link->mutex};
            if (waiter.done) {
                if (result != 0)
                    OSA_semPend(link->listSems[code], OSA_TIMEOUT_NONE);
                return 0;
            }
            if (result != 0 || left == OSA_TIMEOUT_NONE) {
                unlink(waiter, code);
                KEL_WARN("Fail to OSA_semPend %d, wait comandCode:0x%x!\n", result, code);
                return result != 0 ? result : OSA_EFAIL;
            }
            // The post was for a reader of an earlier frame that has not woken yet: it is that reader's.
            OSA_semPost(link->listSems[code]);
        }
        OSA_msleep(1);
    }
}

int KEL_commlenSemLock()
{
    if (!commObj.lock)
        KEL_WARN("lock is null\n");
    const int result = KEL_semLock(commObj.lock);
    if (result != 0)
        KEL_WARN("lock fail\n");
    KEL_INFO("KEL_commlenSemLock OK\n");
    return result;
}

int KEL_commlenSemUnlock()
{
    if (!commObj.lock)
        KEL_WARN("lock is null\n");
    const int result = KEL_semUnLock(commObj.lock);
    if (result != 0)
        KEL_WARN("unlock fail\n");
    KEL_INFO("KEL_commlenSemUnlock OK\n");
    return result;
}
