#include "sim/video/outputs.h"

#include "sim/clock.h"
#include "sim/fuzzed.h"
#include "sim/serial/serial_ports.h"

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

/// The read and write requests' record: the buffer's address, its length, the time-out in milliseconds.
struct Transfer {
    uint8_t* buffer;
    uint32_t length;
    uint32_t timeoutMs;
};
constexpr size_t kTransferSize = 12;
constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;
constexpr size_t kStatusSize = 8;
constexpr size_t kAudioSize = 32;
constexpr uint32_t kFrameTag = 0;
constexpr uint32_t kFailureTag = 1;
/// More than a read's room, so that a driver that reports more than it copied is seen.
constexpr size_t kMostFuzzedFrame = 64;

constexpr uint32_t kVideoModeFunction = 27;
constexpr uint32_t kHdmiSetFormat = 0xc0045300;
constexpr uint32_t kHdmiGetFormats = 0xc0045301;
constexpr size_t kHdmiFormatRecord = 128;
constexpr size_t kHdmiFormats = 256;

Transfer transferAt(void* argument)
{
    Transfer transfer{};
    memcpy(&transfer, argument, kTransferSize);
    return transfer;
}

/// Copies what the read has room for and reports `reported` bytes, as a driver that counts what it received does.
int deliver(void* argument, ByteView frame, uint32_t reported)
{
    const Transfer transfer = transferAt(argument);
    if (const size_t copied = std::min<size_t>(frame.size(), transfer.length); copied > 0)
        memcpy(transfer.buffer, frame.data(), copied);
    memcpy(static_cast<uint8_t*>(argument) + offsetof(Transfer, length), &reported, sizeof reported);
    return 0;
}

} // namespace

CoaxLink& CoaxLink::fit(uint8_t kind, Bytes values)
{
    Record status{kStatusSize};
    status.put(0, values).u8(6, kind);
    node()
        .answer(kGetStatus, status)
        .accept(kSetVideoMode, 4)
        .accept(kSetAudioMode, kAudioSize)
        .onValue(kReset)
        .on(kRead, kTransferSize, [link = *this](void* argument) { return link.read(argument); })
        .on(kWrite, kTransferSize, [written = written_](void* argument) {
            const Transfer transfer = transferAt(argument);
            written.append(transfer.timeoutMs, ByteView{transfer.buffer, transfer.length});
            return 0;
        });
    return *this;
}

int CoaxLink::read(void* argument) const
{
    ++*reads_;
    const uint32_t timeoutMs = transferAt(argument).timeoutMs;
    const uint64_t deadline = nowMs() + timeoutMs;
    while (true) {
        if (fuzzed::consults(fuzzed::TriloFrames)) {
            const Bytes frame = fuzzed::frame(fuzzed::TriloFrames, kMostFuzzedFrame).value_or(Bytes{});
            return deliver(argument, frame, uint32_t(frame.size()));
        }
        if (*failing_) {
            errno = EIO;
            return -1;
        }
        const std::vector<Journal::Entry> sent = incoming_.entries();
        if (*taken_ < sent.size()) {
            const Journal::Entry& next = sent[taken_->fetch_add(1)];
            if (next.tag == kFailureTag) {
                errno = EIO;
                return -1;
            }
            const ByteView whole{next.data};
            return deliver(argument, whole.subspan(sizeof(uint32_t)), u32At(whole, 0));
        }
        if (timeoutMs == kNoTimeLimit) {
            arrived_.wait();
        } else if (const uint64_t now = nowMs(); now >= deadline || !arrived_.wait(int(deadline - now))) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

void CoaxLink::send(ByteView frame, std::optional<uint32_t> reported) const
{
    incoming_.append(kFrameTag,
                     join({words({reported.value_or(uint32_t(frame.size()))}), Bytes(frame.begin(), frame.end())}));
    arrived_.raise();
}

void CoaxLink::wake() const
{
    arrived_.raise();
}

void CoaxLink::failRead() const
{
    incoming_.append(kFailureTag, {});
    arrived_.raise();
}

void CoaxLink::failEveryRead() const
{
    *failing_ = true;
    arrived_.raise();
}

Node& fitHdmiNode(const Board& board, Bytes formats)
{
    formats.resize(kHdmiFormats);
    return fitWaitableNode(board, kHdmiNode).accept(kHdmiSetFormat, kHdmiFormatRecord).answer(kHdmiGetFormats, formats);
}

SerialLine& fitVideoModeLine(const Board& board, uint32_t port)
{
    setSerialMap(board, {{.port = 0},
                         {.port = 1, .function = 1, .rs485 = true},
                         {.port = port, .function = kVideoModeFunction, .ttyIndex = int(port)}});
    return fitSerialLine(board, "/dev/ttyS" + std::to_string(port));
}

} // namespace sim
