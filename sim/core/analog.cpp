#include "sim/core/analog.h"

#include <algorithm>

namespace sim {
namespace {

// The ADC node's requests.
constexpr uint32_t kAdcGetState = 0xc0045200;
constexpr uint32_t kAdcGetKeyState = 0xc0045201;
constexpr uint32_t kAdcGetChannelRecords = 0xc0045203;
constexpr uint32_t kAdcGetValue = 0xc0045204;
constexpr uint32_t kAdcGetChannelCount = 0xc0045205;

// The light-sensor node's requests.
constexpr uint32_t kLdrGetState = 0xc0044c00;
constexpr uint32_t kLdrGetValue = 0xc0044c01;
constexpr uint32_t kLdrGetChannels = 0xc0044c02;

/// An ADC reading's record, by 32-bit word: the reading goes where the library asks for the channel's.
namespace adcReading {
constexpr size_t kSize = 32;
constexpr size_t kResult = 0;
constexpr size_t kChannel = 1;
} // namespace adcReading

/// A light-sensor reading's record, by 32-bit word.
namespace ldrReading {
constexpr size_t kSize = 128;
constexpr size_t kChannel = 0;
constexpr size_t kState = 1;
constexpr size_t kValue = 2;
} // namespace ldrReading

/// The light-sensor channels' description: a count, then an entry per channel.
namespace ldrChannels {
constexpr size_t kCountSize = 4;
constexpr size_t kEntriesAt = 4;
constexpr size_t kEntrySize = 32;
constexpr size_t kKind = 0;
constexpr size_t kSubKind = 1;
} // namespace ldrChannels

uint32_t& word(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

/// Answers word `into` of the request from the reading of the channel in word `channel`.
Node::Handler reading(const std::array<uint32_t, 16>& readings, size_t channel, size_t into)
{
    return [&readings, channel, into](void* argument) {
        const uint32_t index = word(argument, channel);
        if (index >= readings.size())
            return -EINVAL;
        word(argument, into) = readings[index];
        return 0;
    };
}

} // namespace

Adc::Adc(const Board& board)
{
    Node& node = board.node(kAdcNode);
    node.on(kAdcGetChannelCount, 0, [this](void* argument) {
        word(argument, 0) = count_;
        return 0;
    });
    node.on(kAdcGetChannelRecords, 0, [this](void* argument) {
        // The driver writes the records of the count that it reported, which a fuzz target's input may have made
        // fewer than the model's.
        Bytes all;
        for (const Bytes& record : records_)
            all.insert(all.end(), record.begin(), record.end());
        std::copy_n(all.begin(), roomAt(argument, all.size()), static_cast<uint8_t*>(argument));
        return 0;
    });
    node.on(kAdcGetState, adcReading::kSize, reading(states, adcReading::kChannel, adcReading::kResult));
    node.on(kAdcGetValue, adcReading::kSize, reading(values, adcReading::kChannel, adcReading::kResult));
    node.on(kAdcGetKeyState, adcReading::kSize, reading(keys, adcReading::kChannel, adcReading::kResult));
}

Adc& Adc::describe(std::vector<Bytes> records, std::optional<uint32_t> count)
{
    records_ = std::move(records);
    count_ = count.value_or(records_.size());
    return *this;
}

Ldr::Ldr(const Board& board)
{
    Node& node = board.node(kLdrNode);
    node.on(kLdrGetChannels, ldrChannels::kCountSize, [this](void* argument) {
        word(argument, 0) = entries_.size();
        auto* entry = static_cast<uint8_t*>(argument) + ldrChannels::kEntriesAt;
        for (const auto& [kind, subKind] : entries_) {
            entry[ldrChannels::kKind] = kind;
            entry[ldrChannels::kSubKind] = subKind;
            entry += ldrChannels::kEntrySize;
        }
        return 0;
    });
    node.on(kLdrGetState, ldrReading::kSize, reading(states, ldrReading::kChannel, ldrReading::kState));
    node.on(kLdrGetValue, ldrReading::kSize, reading(values, ldrReading::kChannel, ldrReading::kValue));
}

Ldr& Ldr::describe(std::vector<std::pair<uint8_t, uint8_t>> entries)
{
    entries_ = std::move(entries);
    return *this;
}

} // namespace sim
