#include "sim/core/video_config.h"

#include "sim/core/identity.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// The hardware-id node's requests for the video configuration.
constexpr uint32_t kGetInput = 0xc0044801;
constexpr uint32_t kGetOutput = 0xc0044802;
constexpr uint32_t kGetOverrides = 0xc0044803;
constexpr uint32_t kGetChannelInput = 0xc0044804;
constexpr uint32_t kGetSplices = 0xc0044805;

/// The driver's answer when it has override values.
constexpr int kOverridesGiven = 3;

/// An input's record, by 32-bit word: the blocks that the library allocates and the driver fills.
namespace inputRecord {
constexpr size_t kSize = 128;
constexpr size_t kCaps = 0;
constexpr size_t kPalFormats = 1;
constexpr size_t kNtscFormats = 2;
constexpr size_t kCapsEx = 3;
constexpr size_t kFishEye = 9;
constexpr size_t kConflicts = 11;
constexpr size_t kDynamicCaps = 12;
constexpr size_t kLighting = 13;
} // namespace inputRecord

/// The lighting block, by 32-bit word: two more blocks of the library's.
namespace lightingBlock {
constexpr size_t kExtension16 = 11;
constexpr size_t kExtension32 = 13;
} // namespace lightingBlock

/// The output's record, by 32-bit word.
namespace outputRecord {
constexpr size_t kSize = 128;
constexpr size_t kCaps = 1;
constexpr size_t kModes = 2;
} // namespace outputRecord

/// The request for one channel's input: the channel, then the address of the record to fill.
namespace channelRequest {
constexpr size_t kSize = 8;
constexpr size_t kChannel = 0;
constexpr size_t kRecord = 4;
} // namespace channelRequest

/// The request for a channel's splice entries: the channel, then an address per format of each table.
namespace spliceRequest {
constexpr size_t kSize = 292;
constexpr size_t kChannel = 0;
constexpr size_t kArrays = 4;
constexpr size_t kAddressSize = 4;
constexpr size_t kTableSize = 128;
} // namespace spliceRequest

uint8_t* pointerAt(const uint8_t* record, size_t offset)
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(u32At({record, offset + 4}, offset)));
}

/// Copies into the block that a word of the record points to, when it points anywhere.
void fill(const uint8_t* record, size_t word, ByteView bytes)
{
    if (uint8_t* block = pointerAt(record, 4 * word))
        std::ranges::copy(bytes, block);
}

/// Copies bytes of a record around the library's pointer words.
void fillAround(uint8_t* record, ByteView bytes, std::initializer_list<size_t> pointerWords)
{
    for (size_t word = 0; word < bytes.size() / 4; ++word) {
        if (std::ranges::find(pointerWords, word) == pointerWords.end())
            memcpy(record + 4 * word, bytes.data() + 4 * word, 4);
    }
}

} // namespace

VideoConfig::VideoConfig(const Board& board)
{
    Node& node = board.node(kHwidNode);
    node.on(kGetInput, inputRecord::kSize,
            [this](void* argument) { return fillInput(0, static_cast<uint8_t*>(argument)); });
    node.on(kGetChannelInput, channelRequest::kSize, [this](void* argument) {
        const auto* request = static_cast<const uint8_t*>(argument);
        return fillInput(u32At({request, channelRequest::kSize}, channelRequest::kChannel),
                         pointerAt(request, channelRequest::kRecord));
    });
    node.on(kGetOverrides, 0, [this](void* argument) {
        std::ranges::copy(overrides, static_cast<uint8_t*>(argument));
        return overrides.empty() ? 0 : kOverridesGiven;
    });
    node.on(kGetSplices, spliceRequest::kSize, [this](void* argument) {
        const auto* request = static_cast<const uint8_t*>(argument);
        const uint32_t channel = u32At({request, spliceRequest::kArrays}, spliceRequest::kChannel);
        for (const auto& [where, bytes] : input(channel).splices) {
            const auto& [table, entry] = where;
            const size_t at =
                spliceRequest::kArrays + spliceRequest::kTableSize * table + spliceRequest::kAddressSize * entry;
            if (uint8_t* array = pointerAt(request, at))
                std::ranges::copy(bytes, array);
        }
        return 0;
    });
    node.on(kGetOutput, outputRecord::kSize, [this](void* argument) {
        auto* record = static_cast<uint8_t*>(argument);
        fillAround(record, output.words, {outputRecord::kCaps, outputRecord::kModes});
        fill(record, outputRecord::kCaps, output.caps);
        fill(record, outputRecord::kModes, output.modes);
        return 0;
    });
}

int VideoConfig::fillInput(uint32_t channel, uint8_t* record)
{
    const Input& in = input(channel);
    fillAround(record, in.words,
               {inputRecord::kCaps, inputRecord::kPalFormats, inputRecord::kNtscFormats, inputRecord::kCapsEx,
                inputRecord::kFishEye, inputRecord::kConflicts, inputRecord::kDynamicCaps, inputRecord::kLighting});
    fill(record, inputRecord::kCaps, in.caps);
    fill(record, inputRecord::kPalFormats, in.formats[0]);
    fill(record, inputRecord::kNtscFormats, in.formats[1]);
    fill(record, inputRecord::kCapsEx, in.capsEx);
    fill(record, inputRecord::kFishEye, in.fishEye);
    fill(record, inputRecord::kConflicts, in.conflicts);
    fill(record, inputRecord::kDynamicCaps, in.dynamicCaps);
    if (uint8_t* block = pointerAt(record, 4 * inputRecord::kLighting)) {
        fillAround(block, in.lighting, {lightingBlock::kExtension16, lightingBlock::kExtension32});
        fill(block, lightingBlock::kExtension16, in.lighting16);
        fill(block, lightingBlock::kExtension32, in.lighting32);
    }
    return 0;
}

} // namespace sim
