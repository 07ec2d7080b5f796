/*
 * Plays the fingerprint driver's node and a module behind it, which talk in frames passed by
 * address inside a raw transfer record. A raw write goes to take(), which journals the frame, runs
 * the script of its code and queues the answers with the times they fall due; a raw read goes to
 * give(), which hands over at most one frame that is due. AlgbrModule's mutex guards scripts,
 * queue, templates and finger state, and scripts run while take() holds it. A reply may therefore
 * use those members directly, but must not call on(), send() or another method that locks.
 */
#include "sim/peripherals/finger_module.h"

#include "sim/fuzzed.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace finger {

// The count covers the two code bytes and the data, and the code goes low byte first: head 0x80,
// code 801 (0x0321) and no data give 80 02 21 03. The count is one byte, so the data may be 253
// bytes at most.
Bytes frame(uint8_t head, uint16_t code, ByteView data)
{
    Bytes bytes{head, static_cast<uint8_t>(data.size() + 2), static_cast<uint8_t>(code),
                static_cast<uint8_t>(code >> 8)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

Bytes answer(uint16_t code, uint16_t status, ByteView after)
{
    Bytes data{static_cast<uint8_t>(status), static_cast<uint8_t>(status >> 8)};
    data.insert(data.end(), after.begin(), after.end());
    return frame(0x80, code, data);
}

} // namespace finger

namespace {

/// The raw transfer record: micro-controller type, 0, length, the frame's address, micro-controller index.
constexpr size_t kLengthAt = 8;
constexpr size_t kFrameAt = 12;
constexpr size_t kCodeAt = 2;
constexpr size_t kDataAt = 4;
constexpr uint8_t kLast = 0x80;
/// Frames of one answer leave the module this far apart.
constexpr uint32_t kFramePaceMs = 20;
/// The data of one frame of a template that the module sends.
constexpr size_t kTemplateChunk = 120;

// The record carries the address as 32 bits, so the frame has to lie in the low 4 GiB of the
// process.
uint8_t* frameOf(void* record)
{
    const uint32_t address = u32At(bytesAt(record, finger::kRawRecordSize), kFrameAt);
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

Bytes u16s(std::initializer_list<uint16_t> values)
{
    Bytes bytes;
    for (const uint16_t value : values)
        bytes.insert(bytes.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    return bytes;
}

} // namespace

FingerNode::FingerNode(const Board& /*board*/)
{
    fit(finger::kUsb, finger::kBr6211);
    onValue(finger::kPowerReset, [this](uint32_t) {
        std::vector<std::function<void()>> actions;
        {
            // The actions are copied so that they run without the lock; one that calls
            // onPowerReset() would otherwise deadlock.
            const std::lock_guard lock{mutex_};
            actions = powerResets_;
        }
        for (const auto& action : actions)
            action();
        return 0;
    });
}

void FingerNode::fit(uint32_t kind, uint32_t type, uint32_t readMode, uint8_t mcuType, uint8_t mcuIndex)
{
    Record info{finger::kDevInfoSize};
    info.u32(0, kind).u32(4, type).u32(8, readMode).u8(12, mcuType).u8(13, mcuIndex);
    on(finger::kGetDevInfo, 0, [this, info](void* argument) {
        const std::span<uint8_t> record{static_cast<uint8_t*>(argument), finger::kDevInfoSize};
        // The flag is read at request time, so infoFromInput() works before or after fit(). When
        // the input fills nothing, the fitted record is the answer.
        if (!infoFromInput_ || !fuzzed::fill(fuzzed::FingerFrames, record))
            std::ranges::copy(info, record.begin());
        return 0;
    });
}

void FingerNode::onPowerReset(std::function<void()> action)
{
    const std::lock_guard lock{mutex_};
    powerResets_.push_back(std::move(action));
}

int FingerNode::open(int /*fd*/, int /*flags*/)
{
    ++*opens_;
    return 0;
}

// Reuses the node if one is already fitted, so that parts built on the same board script one node
// and share its open count.
FingerNode& fingerNode(const Board& board)
{
    if (auto* fitted = dynamic_cast<FingerNode*>(deviceAt(board.path(kFingerNode))))
        return *fitted;
    return board.attach<FingerNode>(kFingerNode, board);
}

AlgbrModule::AlgbrModule(const Board& board) : node_{fingerNode(board)}
{
    constexpr uint8_t kMcuType = 3;
    constexpr uint8_t kMcuIndex = 1;
    node_.fit(finger::kBehindMcu, finger::kAlgbr, 0, kMcuType, kMcuIndex);
    // These handlers hold `this`, so the module must stay where it is for as long as the node
    // serves raw requests.
    node_.on(finger::kRawWrite, finger::kRawRecordSize, [this](void* record) { return take(record); });
    node_.on(finger::kRawRead, finger::kRawRecordSize, [this](void* record) { return give(record); });
    workingScripts();
}

void AlgbrModule::workingScripts()
{
    const auto status = [](uint16_t code) {
        return [code](ByteView) { return std::vector<Bytes>{finger::answer(code, 0)}; };
    };
    on(801, [this](ByteView) { return std::vector<Bytes>{finger::answer(801, fingerOn_ ? 0 : 1)}; });
    on(803, status(803));
    on(805, status(805));
    on(822, [](ByteView) { return std::vector<Bytes>{finger::answer(822, 0, u16s({0x55}))}; });
    // Only tells the next index; storing a template under 807 is what moves it on.
    on(836, [this](ByteView) { return std::vector<Bytes>{finger::answer(836, 0, u16s({nextIndex_, 0}))}; });
    on(807, [this](ByteView request) {
        const uint16_t index = u16At(request, kDataAt);
        stored_[index] = Bytes(810, static_cast<uint8_t>(index));
        // Moves forward only: after storing index 5 the next is at least 6, and storing a lower
        // index later does not bring it back. Deleting templates leaves it alone too.
        nextIndex_ = static_cast<uint16_t>(std::max<int>(nextIndex_, index + 1));
        return std::vector<Bytes>{finger::answer(807, 0, u16s({index, 0}))};
    });
    on(809, [this](ByteView request) {
        stored_.erase(u16At(request, kDataAt));
        return std::vector<Bytes>{finger::answer(809, 0)};
    });
    on(810, [this](ByteView) {
        stored_.clear();
        return std::vector<Bytes>{finger::answer(810, 0)};
    });
    on(817, [this](ByteView) {
        return std::vector<Bytes>{finger::answer(817, 0, words({0x12345678, uint32_t(stored_.size())}))};
    });
    // A download comes in several frames whose data is joined until one has bit 7 in its head; the
    // frames before it get no answer. The first four bytes joined are the index and the rest is
    // the template, so frames with 124 and 50 data bytes store 170.
    on(834, [this](ByteView request) {
        download_.insert(download_.end(), request.begin() + kDataAt, request.end());
        if ((request[0] & kLast) == 0 || download_.size() < sizeof(uint32_t))
            return std::vector<Bytes>{};
        const auto index = static_cast<uint16_t>(u32At(download_, 0));
        stored_[index] = slice(download_, sizeof(uint32_t), download_.size() - sizeof(uint32_t));
        download_.clear();
        return std::vector<Bytes>{finger::answer(834, 0)};
    });
    on(835, [this](ByteView request) {
        const auto found = stored_.find(static_cast<uint16_t>(u32At(request, kDataAt)));
        if (found == stored_.end())
            return std::vector<Bytes>{finger::answer(835, 1)};
        std::vector<Bytes> frames;
        const Bytes& stored = found->second;
        // The 810 bytes that 807 stores leave as seven frames, six of 120 bytes and one of 90,
        // with heads 0 to 5 and then 0x86. The first also carries the u16 status ahead of its
        // chunk. Bit 7 marks the last frame, which leaves 128 numbers, or 15360 bytes of template.
        for (size_t at = 0, number = 0; at < stored.size(); at += kTemplateChunk, ++number) {
            const size_t size = std::min(kTemplateChunk, stored.size() - at);
            const bool last = at + size == stored.size();
            Bytes data = number == 0 ? u16s({0}) : Bytes{};
            const Bytes chunk = slice(stored, at, size);
            data.insert(data.end(), chunk.begin(), chunk.end());
            frames.push_back(finger::frame(static_cast<uint8_t>(number | (last ? kLast : 0)), 835, data));
        }
        return frames;
    });
}

AlgbrModule& AlgbrModule::on(uint16_t code, Reply reply, uint32_t delayMs)
{
    const std::lock_guard lock{mutex_};
    if (reply)
        scripts_[code] = {std::move(reply), delayMs};
    else
        scripts_.erase(code);
    return *this;
}

AlgbrModule& AlgbrModule::answer(uint16_t code, std::vector<Bytes> frames, uint32_t delayMs)
{
    return on(
        code, [frames = std::move(frames)](ByteView) { return frames; }, delayMs);
}

void AlgbrModule::send(ByteView frame, uint32_t delayMs, int count)
{
    const std::lock_guard lock{mutex_};
    // A `count` of 0 still uses the frame up: the read that takes it copies the bytes and returns
    // 0.
    queue({nowMs() + delayMs, Bytes(frame.begin(), frame.end()), count < 0 ? int(frame.size()) : count});
}

void AlgbrModule::setFingerOn(bool on)
{
    const std::lock_guard lock{mutex_};
    fingerOn_ = on;
}

std::vector<Bytes> AlgbrModule::written(uint16_t code) const
{
    std::vector<Bytes> frames;
    for (const Journal::Entry& entry : written_.entries()) {
        if (entry.tag == code)
            frames.push_back(entry.data);
    }
    return frames;
}

std::map<uint16_t, Bytes> AlgbrModule::stored() const
{
    const std::lock_guard lock{mutex_};
    return stored_;
}

// give() looks at the front alone, so the earliest frame has to be there. With frames due at 100
// and 120, another due at 100 goes between them.
void AlgbrModule::queue(Due due)
{
    // In the order they fall due, and in the order they were queued among equals.
    const auto later = std::ranges::find_if(queue_, [&](const Due& queued) { return queued.atMs > due.atMs; });
    queue_.insert(later, std::move(due));
}

int AlgbrModule::take(void* record)
{
    const Bytes raw = bytesAt(record, finger::kRawRecordSize);
    writeRecords_.append(0, raw);
    const uint32_t length = u32At(raw, kLengthAt);
    const Bytes frame = bytesAt(frameOf(record), length);
    // A frame too short to hold a code counts as code 0, so the scripts of other codes can rely on
    // at least four bytes.
    const uint16_t code = frame.size() >= kDataAt ? u16At(frame, kCodeAt) : 0;
    written_.append(code, frame);
    const std::lock_guard lock{mutex_};
    constexpr uint32_t kInputFramesPerWrite = 4;
    // Set anew and not added to, so unread frames of an earlier write do not pile up.
    inputFrames_ = kInputFramesPerWrite;
    const auto script = scripts_.find(code);
    if (script == scripts_.end())
        return static_cast<int>(length);
    // At time 1000 with a delay of 50, three answer frames fall due at 1050, 1070 and 1090.
    uint64_t due = nowMs() + script->second.delayMs;
    for (Bytes& answer : script->second.reply(frame)) {
        // Taken before the move below, which empties `answer`.
        const int count = static_cast<int>(answer.size());
        queue({due, std::move(answer), count});
        due += kFramePaceMs;
    }
    return static_cast<int>(length);
}

int AlgbrModule::give(void* record)
{
    uint8_t* into = frameOf(record);
    // On a read, the record's length field is the room in the caller's buffer, and it bounds each
    // copy below.
    const uint32_t room = u32At(bytesAt(record, finger::kRawRecordSize), kLengthAt);
    const std::lock_guard lock{mutex_};
    if (fuzzed::consults(fuzzed::FingerFrames)) {
        if (inputFrames_ == 0)
            return 0;
        --inputFrames_;
        const std::optional<Bytes> frame = fuzzed::frame(fuzzed::FingerFrames, 255);
        // Drawn before the frame is checked, so a read takes its byte from the input whether or
        // not there is a frame.
        const std::optional<uint8_t> lie = fuzzed::byte(fuzzed::FingerFrames);
        if (!frame)
            return 0;
        std::copy_n(frame->begin(), std::min<size_t>(frame->size(), room), into);
        // Mostly the frame's length; at times a count that the driver gets wrong.
        return lie && *lie > 0xf0 ? *lie : static_cast<int>(frame->size());
    }
    if (queue_.empty() || queue_.front().atMs > nowMs())
        return 0;
    const Due due = std::move(queue_.front());
    // The frame is gone after one read, even if `room` cut it short, and the count returned is the
    // queued one, not the bytes copied.
    queue_.pop_front();
    std::copy_n(due.frame.begin(), std::min<size_t>(due.frame.size(), room), into);
    return due.count;
}

} // namespace sim
