/*
 * Answers ioctl requests on the misc, coil, card reader and alarm nodes with records laid out byte
 * by byte, and writes the USB state file. FaceBoardParts replaces a node's script when one of its
 * records changes, while MultipleAlarm installs four handlers once and lets its setters change a
 * State that the handlers look up at request time. Handlers keep what they need by value or
 * through shared pointers, so they stay valid after the object that installed them is gone.
 */
#include "sim/peripherals/face_board.h"
#include "sim/core/identity.h"

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kGetCaps = 0xc0044d06;
constexpr uint32_t kGetExtension = 0xc0044d46;
constexpr size_t kCapsSize = 32;
constexpr size_t kExtensionSize = 96;
constexpr uint32_t kCoilMask = 0xc0044305;
constexpr uint32_t kReadCard = 0xc0045200;
constexpr size_t kCardRecord = 56;
constexpr size_t kCardBytes = 44;

constexpr uint32_t kRead = 0xc0045300;
constexpr uint32_t kCount = 0xc0045301;
constexpr uint32_t kModules = 0xc0045302;
constexpr uint32_t kIndex = 0xc0045303;
constexpr size_t kAlarmRecord = 100;

// Copies the word out, since the offset need not be aligned for a uint32_t. The caller must know
// that the record holds `offset + 4` bytes.
uint32_t wordAt(const void* record, size_t offset)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof word);
    return word;
}

} // namespace

FaceBoardParts::FaceBoardParts(const Board& board) : board_{board}
{
    setCaps({});
    setCoilMask(0);
    // No script yet: until holdCard() gives one, the node model has no handler for a card read and
    // fails it with ENOTTY.
    board.node(kRfcardNode);
    setUsbErrors(0);
}

FaceBoardParts& FaceBoardParts::setCaps(ByteView caps, ByteView extension)
{
    // Both answers are replaced together, so a call with `caps` alone also drops an earlier
    // extension. Longer input is cut to what the record holds.
    board_.node(kMiscNode)
        .answer(kGetCaps, Record{4 + kCapsSize}.put(4, caps.first(std::min(caps.size(), kCapsSize))))
        .answer(kGetExtension,
                Record{kExtensionSize}.put(0, extension.first(std::min(extension.size(), kExtensionSize))));
    return *this;
}

FaceBoardParts& FaceBoardParts::setCoilMask(uint32_t mask)
{
    board_.node(kCoilNode).answer(kCoilMask, Record{128}.u32(0, mask));
    return *this;
}

FaceBoardParts& FaceBoardParts::holdCard(ByteView number, int polls, std::optional<uint32_t> count)
{
    const Bytes bytes{number.begin(), number.begin() + static_cast<ptrdiff_t>(std::min(number.size(), kCardBytes))};
    // The count keeps the untrimmed size: a 60-byte number gives 44 bytes and a count of 60,
    // unless `count` overrides it.
    const uint32_t length = count.value_or(static_cast<uint32_t>(number.size()));
    auto empty = emptyPolls_;
    auto left = std::make_shared<std::atomic<int>>(polls);
    board_.node(kRfcardNode).on(kReadCard, kCardRecord, [bytes, length, empty, left](void* argument) {
        // fetch_sub gives the value before the subtraction: with 2 polls, two reads see 2 and 1
        // and find no card, and the third sees 0 and gets it.
        if (left->fetch_sub(1) > 0) {
            ++*empty;
            return -EAGAIN;
        }
        Record answer{kCardRecord};
        answer.u32(8, length).put(12, bytes);
        memcpy(argument, answer.data(), std::min(answer.size(), roomAt(argument, kCardRecord)));
        return 0;
    });
    return *this;
}

void FaceBoardParts::setUsbErrors(int count) const
{
    board_.writeFile(kUsbStateFile, "usbErrCnt:" + std::to_string(count) + "\n");
}

MultipleAlarm::MultipleAlarm(const Board& board) : board_{board}
{
    auto state = state_;
    node()
        .on(kCount, kAlarmRecord,
            [state](void* argument) {
                const uint32_t count = state->count;
                memcpy(static_cast<uint8_t*>(argument) + 4, &count, 4);
                return 0;
            })
        .on(kModules, kAlarmRecord,
            [state](void* argument) {
                const std::lock_guard lock{state->mutex};
                const auto found = state->modules.find(wordAt(argument, 0));
                if (found == state->modules.end())
                    return -EIO;
                // The stored 40 bytes land at byte 16, which puts the type at 16 and the module
                // data at 24 to 55.
                memcpy(static_cast<uint8_t*>(argument) + 16, found->second.data(), found->second.size());
                return 0;
            })
        .on(kIndex, kAlarmRecord,
            [state](void* argument) {
                const std::lock_guard lock{state->mutex};
                const auto found = state->indexes.find({wordAt(argument, 0), wordAt(argument, 20)});
                if (found == state->indexes.end())
                    return -EIO;
                memcpy(static_cast<uint8_t*>(argument) + 8, &found->second.first, 4);
                memcpy(static_cast<uint8_t*>(argument) + 12, &found->second.second, 4);
                return 0;
            })
        .on(kRead, 8, [state](void* argument) {
            // Every read counts down, even below zero; failReads() therefore stores a new count
            // instead of adding to the old one.
            if (state->failingReads.fetch_sub(1) > 0)
                return -EIO;
            const std::lock_guard lock{state->mutex};
            const auto found = state->data.find({wordAt(argument, 0), wordAt(argument, 4)});
            if (found == state->data.end())
                return -EIO;
            // The data follows the 8-byte key, so with setData()'s 256 bytes the caller's record
            // must hold 264.
            memcpy(static_cast<uint8_t*>(argument) + 8, found->second.data(), found->second.size());
            return 0;
        });
}

MultipleAlarm& MultipleAlarm::setCount(uint32_t channels)
{
    state_->count = channels;
    return *this;
}

MultipleAlarm& MultipleAlarm::setModules(uint32_t channel, uint32_t type, ByteView data)
{
    const std::lock_guard lock{state_->mutex};
    state_->modules[channel] = Record{40}.u32(0, type).put(8, data.first(std::min<size_t>(data.size(), 32)));
    return *this;
}

MultipleAlarm& MultipleAlarm::setIndex(uint32_t channel, uint32_t address, uint32_t low, uint32_t high)
{
    const std::lock_guard lock{state_->mutex};
    state_->indexes[{channel, address}] = {low, high};
    return *this;
}

MultipleAlarm& MultipleAlarm::setData(uint32_t channel, uint32_t subAddress, ByteView data)
{
    const std::lock_guard lock{state_->mutex};
    state_->data[{channel, subAddress}] = Record{256}.put(0, data.first(std::min<size_t>(data.size(), 256)));
    return *this;
}

MultipleAlarm& MultipleAlarm::failReads(int count)
{
    state_->failingReads = count;
    return *this;
}

} // namespace sim
