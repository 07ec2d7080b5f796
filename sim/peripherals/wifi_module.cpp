#include "sim/peripherals/wifi_module.h"

#include "sim/clock.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace sim {
namespace {

constexpr uint32_t kStatus = 0x80047508;
constexpr uint32_t kSetUp = 0x8004750B;
constexpr uint32_t kCreate = 0x80047509;
constexpr uint32_t kDelete = 0x8004750A;
constexpr uint32_t kTakeFull = 0x80047501;
constexpr uint32_t kPutEmpty = 0x80047502;
constexpr uint32_t kSend = 0x8004750E;
constexpr size_t kLinkRecord = 24;
constexpr size_t kPipeRecord = 40;
constexpr uint32_t kLinkWordA = 0x1A2B3C4D;
constexpr uint32_t kLinkWordB = 0x5E6F7081;
constexpr uint32_t kDescriptorMark = 0xD5C00000;
constexpr uint32_t kToken = 0x55454978;
constexpr uint32_t kRecords = 1;
constexpr uint32_t kControl = 3;
constexpr uint32_t kCollectChain = 1;
constexpr uint32_t kMapsBuffer = 2;

uint32_t wordIn(const void* record, size_t index)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return word;
}

void putWord(void* record, size_t index, uint32_t word)
{
    memcpy(static_cast<uint8_t*>(record) + 4 * index, &word, 4);
}

uint32_t wireAt(ByteView bytes, size_t offset)
{
    return bytes.size() < offset + 4 ? 0
                                     : (uint32_t{bytes[offset]} << 24) | (uint32_t{bytes[offset + 1]} << 16) |
                                           (uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

} // namespace

Bytes wireWords(std::initializer_list<uint32_t> values)
{
    Bytes bytes;
    for (const uint32_t value : values) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
    return bytes;
}

Bytes wifiPacket(uint32_t command, ByteView payload)
{
    const auto crc = static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size())));
    Bytes packet = wireWords({kToken, command, static_cast<uint32_t>(payload.size()), crc});
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

UsbPipeDriver::Locked::Locked(State& state) : lock_{state.lock}
{
    if (pthread_mutex_lock(&lock_) == EOWNERDEAD)
        pthread_mutex_consistent(&lock_);
}

UsbPipeDriver::UsbPipeDriver(const Board& board, const std::string& node) : file_{board.path(node)}
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&state_->lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
    on(kStatus, kLinkRecord, [this](void* argument) {
        memset(argument, 0, kLinkRecord);
        const bool ready = state_->notReady.fetch_sub(1) <= 0;
        putWord(argument, 1, ready ? 2 : 1);
        return 0;
    });
    on(kSetUp, kLinkRecord, [this](void* argument) {
        if (state_->refusesSetUp)
            return -EIO;
        const bool two = state_->regions >= 2;
        putWord(argument, 0, kRegionAt[0]);
        putWord(argument, 1, two ? kRegionAt[1] : 0);
        putWord(argument, 2, kRegionSize);
        putWord(argument, 3, two ? kRegionSize : 0);
        putWord(argument, 4, kLinkWordA);
        putWord(argument, 5, kLinkWordB);
        return 0;
    });
    on(kCreate, kPipeRecord, [this](void* argument) {
        const uint32_t pipe = wordIn(argument, 0);
        if (pipe < 32 && (state_->refusedPipes & (1U << pipe)))
            return -EIO;
        const bool maps = state_->offersMapping && (wordIn(argument, 4) & kMapsBuffer);
        putWord(argument, 3, maps ? kPipeBufferAt[wordIn(argument, 1) == 0 ? 0 : 1] : 0);
        putWord(argument, 4, maps ? kMapsBuffer : 0);
        putWord(argument, 5, maps ? kPipeBufferSize : 0);
        pipes_.append(1, wireWords({pipe}));
        return 0;
    });
    on(kDelete, kPipeRecord, [this](void* argument) {
        pipes_.append(2, wireWords({wordIn(argument, 0)}));
        return 0;
    });
    on(kTakeFull, kPipeRecord, [this](void* argument) { return takeFull(argument); });
    on(kPutEmpty, kPipeRecord, [this](void* argument) { return putEmpty(argument); });
    on(kSend, kPipeRecord, [this](void* argument) {
        const auto* record = static_cast<const uint8_t*>(argument);
        uintptr_t data = 0;
        memcpy(&data, record + 8, sizeof data);
        const uint32_t length = wordIn(argument, (8 + sizeof data) / 4);
        const Bytes packet = bytesAt(reinterpret_cast<const void*>(data), length);
        wire_.append(0, packet);
        receive(packet);
        return state_->sendResult.load();
    });
}

UsbPipeDriver& UsbPipeDriver::notReady(int times)
{
    state_->notReady = times;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::regions(int count)
{
    state_->regions = count;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::offerMapping(bool offer)
{
    state_->offersMapping = offer;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::refuseCreate(uint32_t pipe, bool refuse)
{
    if (refuse)
        state_->refusedPipes |= 1U << pipe;
    else
        state_->refusedPipes &= ~(1U << pipe);
    return *this;
}

UsbPipeDriver& UsbPipeDriver::refuseSetUp(bool refuse)
{
    state_->refusesSetUp = refuse;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::sendResult(int result)
{
    state_->sendResult = result;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::absentFor(int64_t milliseconds)
{
    state_->absentUntilMs = milliseconds < 0 ? INT64_MAX : static_cast<int64_t>(nowMs()) + milliseconds;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::answerUpgrade(uint32_t start, uint32_t last)
{
    state_->startAnswer = start;
    state_->lastAnswer = last;
    return *this;
}

UsbPipeDriver& UsbPipeDriver::reportOnChain(ByteView records)
{
    const Locked lock{*state_};
    state_->reportLength = static_cast<uint32_t>(std::min(records.size(), kMostReport));
    std::copy_n(records.begin(), state_->reportLength, state_->report);
    return *this;
}

int UsbPipeDriver::open(int /*fd*/, int /*flags*/)
{
    return static_cast<int64_t>(nowMs()) < state_->absentUntilMs ? -ENOENT : 0;
}

void UsbPipeDriver::send(ByteView packet, Delivery delivery)
{
    const uint32_t region = delivery.region == 0 ? 0 : 1;
    Taken taken{};
    {
        const Locked lock{*state_};
        uint32_t at = state_->cursor[region];
        if (at + packet.size() > kRegionSize)
            at = 0;
        state_->cursor[region] = static_cast<uint32_t>((at + packet.size() + 63) / 64 * 64);
        taken = {delivery.region, delivery.offset.value_or(at),
                 delivery.bytesUsed.value_or(static_cast<uint32_t>(packet.size())),
                 kDescriptorMark + static_cast<uint32_t>(state_->queued.load())};
        const int file = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
        if (file >= 0) {
            const ssize_t written [[maybe_unused]] = pwrite(file, packet.data(), packet.size(), kRegionAt[region] + at);
            close(file);
        }
        state_->queue[state_->queued % kQueued] = taken;
        ++state_->queued;
    }
    arrived_.raise();
}

void UsbPipeDriver::sendPacket(uint32_t command, ByteView payload, Delivery delivery)
{
    send(wifiPacket(command, payload), delivery);
}

int UsbPipeDriver::takeFull(void* argument)
{
    arrived_.wait();
    Taken taken{};
    {
        const Locked lock{*state_};
        taken = state_->queue[state_->taken % kQueued];
        ++state_->taken;
        state_->outstanding = taken;
    }
    putWord(argument, 2, taken.offset);
    putWord(argument, 3, taken.region);
    putWord(argument, 4, taken.bytesUsed);
    putWord(argument, 6, taken.descriptor);
    putWord(argument, 7, ~taken.descriptor);
    putWord(argument, 8, 0);
    putWord(argument, 9, 0);
    return 0;
}

int UsbPipeDriver::putEmpty(void* argument)
{
    Taken outstanding{};
    {
        const Locked lock{*state_};
        outstanding = state_->outstanding;
    }
    const bool right = wordIn(argument, 6) == outstanding.descriptor &&
                       wordIn(argument, 7) == ~outstanding.descriptor && wordIn(argument, 1) == kLinkWordA &&
                       static_cast<int32_t>(wordIn(argument, 5)) == -1 && wordIn(argument, 4) == outstanding.bytesUsed;
    if (!right)
        ++state_->wrongGiveBacks;
    ++state_->givenBack;
    returned_.raise();
    return right ? 0 : -EINVAL;
}

void UsbPipeDriver::receive(ByteView packet)
{
    if (wireAt(packet, 0) != kToken || wireAt(packet, 4) != kControl)
        return;
    if (wireAt(packet, 16) == kCollectChain) {
        Bytes report;
        {
            const Locked lock{*state_};
            report.assign(state_->report, state_->report + state_->reportLength);
        }
        if (!report.empty())
            sendPacket(kRecords, report);
        return;
    }
    // An upgrade message: the sub-command 2 with its step.
    if (wireAt(packet, 16) != 2)
        return;
    const uint32_t step = wireAt(packet, 20);
    const bool last = step == 2 && wireAt(packet, 32) == 3;
    const uint32_t answer = step == 1 ? state_->startAnswer.load() : last ? state_->lastAnswer.load() : 0;
    if (answer != 0)
        sendPacket(kControl, wireWords({2, answer}));
}

bool UsbPipeDriver::waitHandled(uint32_t milliseconds) const
{
    return waitUntil([this] { return state_->givenBack >= state_->queued; }, milliseconds);
}

std::vector<uint32_t> UsbPipeDriver::createdPipes() const
{
    std::vector<uint32_t> pipes;
    for (const Journal::Entry& entry : pipes_.entries()) {
        if (entry.tag == 1)
            pipes.push_back(wireAt(entry.data, 0));
    }
    return pipes;
}

std::vector<uint32_t> UsbPipeDriver::deletedPipes() const
{
    std::vector<uint32_t> pipes;
    for (const Journal::Entry& entry : pipes_.entries()) {
        if (entry.tag == 2)
            pipes.push_back(wireAt(entry.data, 0));
    }
    return pipes;
}

UsbPipeDriver& fitUsbPipeDriver(const Board& board, const std::string& node)
{
    UsbPipeDriver& driver = board.attach<UsbPipeDriver>(node, board, node);
    // The regions and the pipes' buffers lie in the node's file, where the library maps them. The driver maps only
    // memory that exists, and a set-up answer can name any 32-bit address and length, so the file, which stays sparse,
    // reaches beyond the sum of the two: a mapping is either refused or backed to its end.
    constexpr off_t kCovers = off_t{2} << 32;
    if (truncate(board.path(node).c_str(), kCovers) != 0)
        perror(node.c_str());
    return driver;
}

} // namespace sim

namespace sim {

UsbPipeDriver& usbPipeDriverOf(const Board& board)
{
    return dynamic_cast<UsbPipeDriver&>(*deviceAt(board.path(kUsbPipeNode)));
}

} // namespace sim
