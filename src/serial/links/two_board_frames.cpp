// The frames of the two-board serial link, the master's heartbeat and the slave's receiver.
#include "base/log.h"
#include "serial/links/two_board_link.h"

#include <osa.h>

#include <algorithm>
#include <cstring>

using namespace kel;
using namespace kel::two_board;

namespace {

constexpr uint32_t kFirstWaitMs = 15;
constexpr uint32_t kReadGapMs = 10;
constexpr int kMoreReads = 9;
constexpr int kPollMs = 1;
constexpr uint32_t kHeartPeriodMs = 5000;
constexpr uint32_t kLostAfterFailures = 3;
constexpr uint32_t kMaxHeld = 517; // A partial frame beyond this is not worth waiting for.
constexpr int kFramesEachRead = 5;
constexpr uint32_t kIdleMs = 10;
constexpr uint32_t kLinkPort = 2;
constexpr uint32_t kFirstObject = 1; // The objects that a frame may name; the error reply's 6 is only ever sent.
constexpr uint32_t kLastObject = 5;

void putHeader(uint8_t* into, uint32_t op, uint32_t object, uint32_t length)
{
    into[0] = static_cast<uint8_t>(op);
    into[1] = static_cast<uint8_t>(object);
    into[2] = static_cast<uint8_t>(length >> 8);
    into[3] = static_cast<uint8_t>(length);
}

uint32_t announcedLength(const uint8_t* frame)
{
    return static_cast<uint32_t>(frame[2]) << 8 | frame[3];
}

/// A read request's length word names what it asks for; the frame itself is only the header.
uint32_t frameSize(const TwoEyesTransfer& frame)
{
    return frame.op == TWOEYES_OP_READ ? kHeaderSize : kHeaderSize + frame.length;
}

/// The size that the header at the start of the receive buffer announces.
uint32_t heldFrameSize()
{
    const uint8_t* held = serialLink.rx.data();
    return held[0] == TWOEYES_OP_READ ? kHeaderSize : kHeaderSize + announcedLength(held);
}

int writeBytes(const uint8_t* bytes, uint32_t size)
{
    CommPort* port = serialLink.port;
    return port->write(port, bytes, static_cast<int>(size)) > 0 ? 0 : OSA_EFAIL;
}

int writeFrame(uint32_t size)
{
    return writeBytes(serialLink.tx.data(), size);
}

/// Takes what has come of the peer's answer. The protocol waits between its reads, so a read only takes what is
/// there; a port without a read of its own wait waits its usual time.
int readAnswer(uint8_t* into, uint32_t size)
{
    CommPort* port = serialLink.port;
    const int count = static_cast<int>(size);
    return port->readWithTimeOut ? port->readWithTimeOut(port, into, count, 0, kPollMs) : port->read(port, into, count);
}

/// Collects the peer's answer into the receive buffer: a first read after the peer's turnaround, then up to nine
/// more, each of at most `each` bytes after those held.
bool collectAnswer(uint32_t each)
{
    serialLink.rx.fill(0);
    uint32_t held = 0;
    const auto readMore = [&] {
        const uint32_t room = kFrameSize - held;
        const int count = readAnswer(serialLink.rx.data() + held, std::min(each, room));
        if (count > 0)
            held += static_cast<uint32_t>(count);
    };
    const auto complete = [&] {
        return held >= kHeaderSize && held >= kHeaderSize + announcedLength(serialLink.rx.data());
    };
    OSA_msleep(kFirstWaitMs);
    OSA_msleep(kReadGapMs);
    readMore();
    for (int reads = 0; !complete(); ++reads) {
        if (reads == kMoreReads) {
            KEL_WARN("twoeyes read fail\n");
            return false;
        }
        OSA_msleep(kReadGapMs);
        readMore();
    }
    return true;
}

int masterWriteAcknowledged(const TwoEyesTransfer& frame)
{
    if (writeFrame(kHeaderSize + frame.length) != 0 || !collectAnswer(kHeaderSize))
        return OSA_EFAIL;
    const uint8_t* answer = serialLink.rx.data();
    const bool acknowledged = answer[0] == TWOEYES_OP_ACK && answer[1] == frame.object && announcedLength(answer) == 0;
    return acknowledged ? 0 : OSA_EFAIL;
}

int masterRead(TwoEyesTransfer& frame)
{
    uint8_t request[kHeaderSize];
    putHeader(request, TWOEYES_OP_READ, frame.object, 0);
    if (writeBytes(request, kHeaderSize) != 0 || !collectAnswer(frame.length + kHeaderSize))
        return OSA_EFAIL;
    const uint8_t* answer = serialLink.rx.data();
    if (answer[0] != TWOEYES_OP_READ_REPLY)
        return KEL_FAIL("twoeyescom operation type is invalid !\n");
    if (answer[1] != frame.object)
        return KEL_FAIL("twoeyescom read return object is invalid!\n");
    const uint32_t length = announcedLength(answer);
    if (length < 1 || length > kMaxPayload)
        return KEL_FAIL("twoeyescom  read return content len is invalid!\n");
    frame.length = length;
    frame.payload = serialLink.rx.data() + kHeaderSize;
    return 0;
}

// The slave's receiver.

void clearReceived()
{
    serialLink.rx.fill(0);
    gcommObj.rxFill = 0;
}

void answer(uint32_t op, uint32_t object, ConstBytes payload, const char* failure)
{
    std::ranges::copy(payload, serialLink.tx.begin() + kHeaderSize);
    TwoEyesTransfer frame{op, object, static_cast<uint32_t>(payload.size()), nullptr};
    if (ProtocoltospiTransfer(&frame) != 0)
        KEL_ERROR("%s", failure);
}

enum class Handled { Consumed, Kept, Dropped };

/// A write from the master. The bytes are stored as they came.
Handled takeWrite(const TwoEyesTransfer& frame)
{
    const bool acknowledge = frame.op == TWOEYES_OP_WRITE_ACK;
    switch (frame.object) {
    case TWOEYES_OBJ_NETPARA: {
        if (frame.length < kAddressesSize)
            return Handled::Dropped;
        {
            const Lock lock{serialLink.mutex};
            uint32_t* peer[] = {&gcommObj.peerIp, &gcommObj.peerMask, &gcommObj.peerGateway};
            for (size_t i = 0; i < std::size(peer); ++i) {
                const auto value = load<uint32_t>(frame.payload + 4 * i);
                if (value != 0)
                    *peer[i] = value;
            }
        }
        if (acknowledge)
            answer(TWOEYES_OP_ACK, frame.object, {}, "Fail to send back transdata ack!\n");
        return Handled::Consumed;
    }
    case TWOEYES_OBJ_TRANSDATA: {
        // The length word must not promise more bytes than the frame brings.
        const bool fits = frame.length >= kTransHeader && frame.length <= kStoreSize &&
                          load<uint32_t>(frame.payload + kTransLengthAt) <= frame.length - kTransHeader;
        if (!fits) {
            KEL_ERROR("Receive transdata len is invalid!\n");
            return Handled::Dropped;
        }
        {
            const Lock lock{serialLink.mutex};
            gcommObj.transDataLength = frame.length;
            std::memcpy(serialLink.transData.data(), frame.payload, frame.length);
        }
        if (acknowledge)
            answer(TWOEYES_OP_ACK, frame.object, {}, "Fail to send back transdata ack!\n");
        return Handled::Consumed;
    }
    case TWOEYES_OBJ_HEART:
        if (acknowledge)
            answer(TWOEYES_OP_ACK, frame.object, {}, "Fail to send back parkled ack!\n");
        {
            const Lock lock{serialLink.mutex};
            noteHeartbeat({frame.length > 0 ? frame.payload[0] : 0U, OSA_getCurTimeInMsec()});
        }
        return Handled::Consumed;
    default:
        return Handled::Kept;
    }
}

/// A read request, or an answer that a slave does not expect.
Handled takeOther(const TwoEyesTransfer& frame)
{
    if (frame.object == TWOEYES_OBJ_NETPARA) {
        if (frame.op == TWOEYES_OP_READ) {
            uint8_t own[kAddressesSize];
            {
                // A caller may be setting them; the peer must not get one address half old.
                const Lock lock{serialLink.mutex};
                std::memcpy(own, &gcommObj.ownIp, 4);
                std::memcpy(own + 4, &gcommObj.ownMask, 4);
                std::memcpy(own + 8, &gcommObj.ownGateway, 4);
            }
            answer(TWOEYES_OP_READ_REPLY, TWOEYES_OBJ_NETPARA, own, "Fail to send netpara back!\n");
        }
        return Handled::Consumed;
    }
    if (frame.object == TWOEYES_OBJ_TRANSDATA) {
        answer(TWOEYES_OP_ACK, TWOEYES_OBJ_ERROR, {}, "twoeyescom transdata send failed\n");
        KEL_ERROR("twoeyes com received op_type is invalid\n");
        return Handled::Consumed;
    }
    return frame.object == TWOEYES_OBJ_HEART ? Handled::Consumed : Handled::Kept;
}

/// Handles the frames at the start of the receive buffer, up to five of them.
void takeFrames()
{
    for (int taken = 0; taken < kFramesEachRead; ++taken) {
        TwoEyesTransfer frame{};
        if (getProtocolFromTransfer(&frame, serialLink.rx.data(), gcommObj.rxFill) != 0) {
            clearReceived();
            return;
        }
        const uint32_t size = frameSize(frame);
        if (gcommObj.rxFill < size)
            return;
        const bool write = frame.op == TWOEYES_OP_WRITE || frame.op == TWOEYES_OP_WRITE_ACK;
        const Handled handled = write ? takeWrite(frame) : takeOther(frame);
        if (handled == Handled::Kept)
            return;
        if (handled == Handled::Dropped || gcommObj.rxFill == size) {
            clearReceived();
            return;
        }
        const auto held = serialLink.rx.begin() + gcommObj.rxFill;
        std::copy(serialLink.rx.begin() + size, held, serialLink.rx.begin());
        gcommObj.rxFill -= size;
        std::fill(serialLink.rx.begin() + gcommObj.rxFill, held, 0);
    }
}

int receiveThread(void*)
{
    for (;;) {
        if (gcommObj.rxFill > kMaxHeld)
            clearReceived();
        CommPort* port = serialLink.port;
        const int count =
            port->read(port, serialLink.rx.data() + gcommObj.rxFill, static_cast<int>(kFrameSize - gcommObj.rxFill));
        if (count <= 0) {
            clearReceived();
            OSA_msleep(kIdleMs);
            continue;
        }
        gcommObj.rxFill += static_cast<uint32_t>(count);
        if (gcommObj.rxFill < kHeaderSize || gcommObj.rxFill < heldFrameSize())
            continue;
        takeFrames();
    }
}

int ComSPI_HeartThread(void*)
{
    KEL_INFO("ComSPI_HeartThread\n");
    uint32_t failures = 0;
    for (;;) {
        {
            const Lock lock{serialLink.mutex};
            constexpr uint8_t kBeat[] = {1};
            if (!isMaster() || sendAcknowledged(TWOEYES_OBJ_HEART, kBeat) == 0) {
                failures = 0;
                noteHeartbeat({1, OSA_getCurTimeInMsec()});
            } else if (++failures < kLostAfterFailures) {
                noteHeartbeat({1, OSA_getCurTimeInMsec()});
            } else {
                noteHeartbeat({0, 0});
            }
        }
        OSA_msleep(kHeartPeriodMs);
    }
}

} // namespace

namespace kel::two_board {

constinit Link serialLink;

void putAddresses(uint8_t* into, const TwoEyesNetPara& para)
{
    for (const uint32_t address : {para.ip, para.mask, para.gateway}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            *into++ = static_cast<uint8_t>(address >> shift);
    }
}

int sendAcknowledged(uint32_t object, ConstBytes payload)
{
    if (payload.size() > kMaxPayload)
        return OSA_EFAIL;
    std::ranges::copy(payload, serialLink.tx.begin() + kHeaderSize);
    TwoEyesTransfer frame{TWOEYES_OP_WRITE_ACK, object, static_cast<uint32_t>(payload.size()), nullptr};
    return ProtocoltospiTransfer(&frame);
}

int startSerialLink(uint32_t role, Caller caller)
{
    // Two first creates at once must not both set up the link; its threads wait for this one.
    const Lock lock{serialLink.mutex};
    if (serialLink.ready)
        return 0;
    gcommObj.port = kLinkPort;
    // The port object is made once and kept: a create after a failed open tries the same object again.
    const CommPortDesc desc{.port = gcommObj.port};
    if (!serialLink.port && createCommPort(&desc, &serialLink.port) != 0)
        return OSA_EFAIL;
    CommPort* port = serialLink.port;
    if (!serialLink.open) {
        // A thread on a port that did not open would only fail its frames: the create fails, and a later one tries.
        if (port->open(port) != 0)
            return OSA_EFAIL;
        constexpr ComAttribute k115200{
            .baudRate = 115200, .dataBits = 8, .parity = COM_PARITY_NONE, .stopBits = COM_STOP_BITS_1};
        port->setAttribute(port, &k115200);
        serialLink.open = true;
    }
    gcommObj.commPort = port;
    gcommObj.txBuffer = serialLink.tx.data();
    gcommObj.rxBuffer = serialLink.rx.data();
    gcommObj.transData = serialLink.transData.data();
    gcommObj.spareBuffer = serialLink.spare.data();
    gcommObj.linkMutex = &serialLink.mutex;
    gcommObj.role = role;
    const OSA_ThrAttrs attributes = role != kRoleSlave ? atLowestPriority("ComSPI_HeartThread", OSA_SCHED_FIFO)
                                                       : atLowestPriority("ComSPI_RecvThread");
    if (OSA_thrCreate(&attributes, role != kRoleSlave ? ComSPI_HeartThread : receiveThread, nullptr, nullptr) != 0)
        return fail(caller, "Fail to create twoeyescom heart thread!\n");
    serialLink.ready = true;
    return 0;
}

} // namespace kel::two_board

int ProtocoltospiTransfer(TwoEyesTransfer* transfer)
{
    if (!transfer) {
        KEL_INFO("pCommObj is nULL\n");
        return OSA_EFAIL;
    }
    uint8_t* payload = serialLink.tx.data() + kHeaderSize;
    const bool master = isMaster();
    const uint32_t op = transfer->op;
    const bool sends = master ? op == TWOEYES_OP_READ || op == TWOEYES_OP_WRITE || op == TWOEYES_OP_WRITE_ACK
                              : op == TWOEYES_OP_ACK || op == TWOEYES_OP_READ_REPLY;
    if (!sends)
        return 0;
    if (!serialLink.open || transfer->length > kMaxPayload)
        return OSA_EFAIL;
    if (op == TWOEYES_OP_READ)
        return masterRead(*transfer);
    if (transfer->payload && transfer->payload != payload)
        std::memmove(payload, transfer->payload, transfer->length);
    putHeader(serialLink.tx.data(), op, transfer->object, transfer->length);
    if (op == TWOEYES_OP_WRITE_ACK)
        return masterWriteAcknowledged(*transfer);
    if (writeFrame(kHeaderSize + transfer->length) == 0)
        return 0;
    if (!master)
        KEL_WARN("twoeyes masterwrite fail\n");
    return OSA_EFAIL;
}

int getProtocolFromTransfer(TwoEyesTransfer* transfer, uint8_t* data, uint32_t count)
{
    if (!transfer || !data)
        return KEL_FAIL("Fail to get slave device data!\n");
    if (count < kHeaderSize)
        return OSA_EFAIL;
    const uint32_t op = data[0];
    const uint32_t object = data[1];
    const uint32_t length = announcedLength(data);
    const bool valid = op >= TWOEYES_OP_READ && op <= TWOEYES_OP_READ_REPLY && object >= kFirstObject &&
                       object <= kLastObject && length <= kMaxPayload && !(op == TWOEYES_OP_WRITE && length == 0);
    if (!valid)
        return OSA_EFAIL;
    *transfer = {op, object, length, data + kHeaderSize};
    return 0;
}
