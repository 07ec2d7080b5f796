/*
 * Plays the boot loaders of the micro-controllers behind the chip's node. McuLoaders lists them in
 * the capabilities record and routes each raw write and read to the loader with the request's type
 * and index. A loader's take() logs the frame, collects image data and may queue an answer; give()
 * hands the queue out later, so a read finds only what earlier writes have called for. Both take
 * the loader's mutex, as do the script and the getters of its logs.
 */
#include "sim/serial/mcu_loaders.h"

#include "sim/clock.h"
#include "sim/fuzzed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace sim {
namespace {

constexpr uint32_t kRawRead = 0xc0044d05;
constexpr uint32_t kRawWrite = 0xc0044d06;
constexpr uint32_t kUpgradeStart = 0xc0044d07;
constexpr uint32_t kUpgradeEnd = 0xc0044d08;

/// The raw requests' record: the type, an address, the length, the data's address, the index.
constexpr size_t kRequestSize = 32;
constexpr size_t kType = 0;
constexpr size_t kLength = 8;
constexpr size_t kData = 12;
constexpr size_t kIndex = 16;

constexpr uint8_t kStart = 0x5A;
constexpr uint8_t kData9 = 9;
constexpr uint8_t kGetId = 0x21;
constexpr size_t kLongHeader = 10;
/// Longer than any answer the library keeps: 0x5A, the command, a length of 255 and 256 bytes.
constexpr size_t kLongestAnswer = 300;

uint32_t wordAt(const void* record, size_t offset)
{
    uint32_t word = 0;
    memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof word);
    return word;
}

uint8_t* dataAt(const void* record)
{
    uint8_t* data = nullptr;
    memcpy(&data, static_cast<const uint8_t*>(record) + kData, sizeof data);
    return data;
}

uint32_t littleWord(ByteView bytes, size_t offset)
{
    uint32_t word = 0;
    // The lowest byte comes first: 00 10 00 08 gives 0x08001000. The caller makes sure that four
    // bytes are there.
    for (size_t byte = 0; byte < 4; ++byte)
        word |= static_cast<uint32_t>(bytes[offset + byte]) << (8 * byte);
    return word;
}

} // namespace

Bytes mcuFrame(uint8_t command, ByteView payload)
{
    Bytes frame{kStart, command, static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The sum takes in the start byte too, modulo 256: command 0x21 without a payload gives 5A 21
    // 00 7B.
    frame.push_back(std::accumulate(frame.begin(), frame.end(), uint8_t{0},
                                    [](uint8_t sum, uint8_t byte) { return static_cast<uint8_t>(sum + byte); }));
    return frame;
}

McuLoader::McuLoader(uint8_t type, uint8_t index) : type_{type}, index_{index} {}

McuLoader& McuLoader::script(uint8_t command, std::optional<Bytes> answer, uint32_t lateMs, std::optional<size_t> gapAt)
{
    const std::lock_guard lock{mutex_};
    scripts_[command] = {std::move(answer), lateMs, gapAt};
    return *this;
}

McuLoader& McuLoader::identify(const std::vector<std::string>& texts)
{
    Bytes entries;
    for (const std::string& text : texts) {
        entries.push_back(1);
        entries.push_back(static_cast<uint8_t>(text.size()));
        entries.insert(entries.end(), text.begin(), text.end());
    }
    // The one text "AB" gives 5A 21 04 01 02 41 42 00. The length is a single byte, so the entries
    // together must stay within 255 bytes.
    Bytes answer{kStart, kGetId, static_cast<uint8_t>(entries.size())};
    answer.insert(answer.end(), entries.begin(), entries.end());
    answer.push_back(0);
    return script(kGetId, answer);
}

std::vector<Bytes> McuLoader::writes() const
{
    const std::lock_guard lock{mutex_};
    return writes_;
}

Bytes McuLoader::image() const
{
    const std::lock_guard lock{mutex_};
    return image_;
}

std::vector<std::pair<uint32_t, size_t>> McuLoader::pieces() const
{
    const std::lock_guard lock{mutex_};
    return pieces_;
}

ssize_t McuLoader::take(ByteView frame)
{
    const std::lock_guard lock{mutex_};
    // Every write is kept, even one too short or without the start byte, and the result is the
    // full size in each case.
    writes_.emplace_back(frame.begin(), frame.end());
    if (frame.size() < 4 || frame[0] != kStart)
        return static_cast<ssize_t>(frame.size());
    const uint8_t command = frame[1];
    // Types 4 and 5 take data in a longer frame: address at byte 2, length at bytes 6 and 7, data
    // from byte 10. The length is cut to the bytes present, and no answer is queued.
    if (command == kData9 && (type_ == 4 || type_ == 5)) {
        if (frame.size() >= kLongHeader) {
            const size_t length = std::min<size_t>(frame[6] | (frame[7] << 8), frame.size() - kLongHeader);
            pieces_.emplace_back(littleWord(frame, 2), length);
            image_.insert(image_.end(), frame.begin() + kLongHeader, frame.begin() + kLongHeader + length);
        }
        return static_cast<ssize_t>(frame.size());
    }
    const size_t length = std::min<size_t>(frame[2], frame.size() - 4);
    // The payload opens with the 4-byte address, so a length of 132 means 128 data bytes, from
    // byte 7 to byte 134.
    if (command == kData9 && length >= 4) {
        pieces_.emplace_back(littleWord(frame, 3), length - 4);
        image_.insert(image_.end(), frame.begin() + 7, frame.begin() + 3 + length);
    }
    // Under a fuzzer, each answer is what its input gives, so that the library meets every shape of it.
    if (fuzzed::consults(fuzzed::SerialFrames)) {
        if (std::optional<Bytes> answer = fuzzed::frame(fuzzed::SerialFrames, kLongestAnswer))
            pending_.push_back({std::move(*answer), nowMs(), std::nullopt});
        return static_cast<ssize_t>(frame.size());
    }
    const auto found = scripts_.find(command);
    // A command without a script gets an empty frame of its own code, such as 5A 11 00 6B for
    // 0x11.
    const Script script = found != scripts_.end() ? found->second : Script{mcuFrame(command, {})};
    if (script.answer)
        pending_.push_back({*script.answer, nowMs() + script.lateMs, script.gapAt});
    return static_cast<ssize_t>(frame.size());
}

// Fills one read from the queue, in order. Answers that are ready run together, but a late one at
// the front holds back those behind it, and with nothing ready the result is 0.
ssize_t McuLoader::give(std::span<uint8_t> into)
{
    const std::lock_guard lock{mutex_};
    size_t given = 0;
    while (given < into.size() && !pending_.empty() && pending_.front().readyAtMs <= nowMs()) {
        Pending& front = pending_.front();
        // A gap ends one read and is then forgotten. An answer of 8 bytes with a gap at 3 gives 3
        // bytes to a read of 16 and the other 5 to the next.
        if (front.gapAt == front.given) {
            front.gapAt.reset();
            break;
        }
        size_t count = std::min(into.size() - given, front.bytes.size());
        // The count stops at the gap, so the bytes given never pass it and the subtraction cannot
        // wrap.
        if (front.gapAt)
            count = std::min(count, *front.gapAt - front.given);
        std::copy_n(front.bytes.begin(), count, into.begin() + static_cast<ptrdiff_t>(given));
        front.bytes.erase(front.bytes.begin(), front.bytes.begin() + static_cast<ptrdiff_t>(count));
        front.given += count;
        given += count;
        if (front.bytes.empty())
            pending_.pop_front();
    }
    return static_cast<ssize_t>(given);
}

McuLoaders::McuLoaders(const Board& board, const std::vector<uint8_t>& types) : chip_{board.part<McuChip>()}
{
    Record caps{64};
    for (size_t position = 0; position < types.size(); ++position) {
        caps.u8(4 + position, types[position]);
        uint8_t index = 0;
        // The index counts the equal types right before this one: 4, 4, 5 give 0, 1, 0. Equal
        // types must stand together, or two loaders share an index and find() returns the first.
        for (size_t before = position; before > 0 && types[before - 1] == types[position]; --before)
            ++index;
        loaders_.push_back(new McuLoader(types[position], index));
    }
    // Sixteen types fill bytes 4 to 19 and leave no place for the ending 7.
    if (types.size() < 16)
        caps.u8(4 + types.size(), 7);
    chip_.setCaps(caps);
    Node& node = chip_.node();
    node.on(kRawWrite, kRequestSize, [this, &node](void* record) {
        node.journal().append(kRawWrite & 0xff, bytesAt(record, kRequestSize));
        McuLoader* loader = find(wordAt(record, kType), wordAt(record, kIndex));
        if (!loader)
            return -ENODEV;
        return static_cast<int>(loader->take({dataAt(record), wordAt(record, kLength)}));
    });
    node.on(kRawRead, kRequestSize, [this, &node](void* record) {
        node.journal().append(kRawRead & 0xff, bytesAt(record, kRequestSize));
        McuLoader* loader = find(wordAt(record, kType), wordAt(record, kIndex));
        if (!loader)
            return -ENODEV;
        return static_cast<int>(loader->give({dataAt(record), wordAt(record, kLength)}));
    });
}

McuLoader* McuLoaders::find(uint32_t type, uint32_t index) const
{
    const auto found = std::ranges::find_if(
        loaders_, [&](const McuLoader* loader) { return loader->type() == type && loader->index() == index; });
    return found == loaders_.end() ? nullptr : *found;
}

std::vector<std::pair<bool, std::pair<uint32_t, uint32_t>>> McuLoaders::sessions() const
{
    std::vector<std::pair<bool, std::pair<uint32_t, uint32_t>>> sessions;
    for (const Journal::Entry& entry : chip_.node().journal().entries()) {
        const uint32_t number = entry.tag;
        // The index ends at byte 20 of the record, so a request journalled without an argument, as
        // a single word, is passed over.
        if ((number != (kUpgradeStart & 0xff) && number != (kUpgradeEnd & 0xff)) || entry.data.size() < 20)
            continue;
        sessions.push_back(
            {number == (kUpgradeStart & 0xff), {wordAt(entry.data.data(), kType), wordAt(entry.data.data(), kIndex)}});
    }
    return sessions;
}

McuLoaders& fitMcuLoaders(const Board& board, const std::vector<uint8_t>& types)
{
    return *new McuLoaders(board, types);
}

} // namespace sim
