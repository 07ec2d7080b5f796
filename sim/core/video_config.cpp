#include "sim/core/video_config.h"

#include "sim/core/identity.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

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
    node.on(0xc0044801, 128, [this](void* argument) { return fillInput(0, static_cast<uint8_t*>(argument)); });
    node.on(0xc0044804, 8, [this](void* argument) {
        const auto* request = static_cast<const uint8_t*>(argument);
        return fillInput(u32At({request, 8}, 0), pointerAt(request, 4));
    });
    node.on(0xc0044803, 0, [this](void* argument) {
        std::ranges::copy(overrides, static_cast<uint8_t*>(argument));
        return overrides.empty() ? 0 : 3;
    });
    node.on(0xc0044805, 292, [this](void* argument) {
        const auto* request = static_cast<const uint8_t*>(argument);
        for (const auto& [where, bytes] : input(u32At({request, 4}, 0)).splices) {
            if (uint8_t* array = pointerAt(request, 4 + 128 * where.first + 4 * where.second))
                std::ranges::copy(bytes, array);
        }
        return 0;
    });
    node.on(0xc0044802, 128, [this](void* argument) {
        auto* record = static_cast<uint8_t*>(argument);
        fillAround(record, output.words, {1, 2});
        fill(record, 1, output.caps);
        fill(record, 2, output.modes);
        return 0;
    });
}

int VideoConfig::fillInput(uint32_t channel, uint8_t* record)
{
    const Input& in = input(channel);
    fillAround(record, in.words, {0, 1, 2, 3, 9, 11, 12, 13});
    fill(record, 0, in.caps);
    fill(record, 1, in.formats[0]);
    fill(record, 2, in.formats[1]);
    fill(record, 3, in.capsEx);
    fill(record, 9, in.fishEye);
    fill(record, 11, in.conflicts);
    fill(record, 12, in.dynamicCaps);
    if (uint8_t* lighting = pointerAt(record, 4 * 13)) {
        fillAround(lighting, in.lighting, {11, 13});
        fill(lighting, 11, in.lighting16);
        fill(lighting, 13, in.lighting32);
    }
    return 0;
}

} // namespace sim
