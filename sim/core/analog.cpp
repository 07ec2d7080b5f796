#include "sim/core/analog.h"

#include <algorithm>

namespace sim {
namespace {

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
    node.on(0xc0045205, 0, [this](void* argument) {
        word(argument, 0) = count_;
        return 0;
    });
    node.on(0xc0045203, 0, [this](void* argument) {
        auto* into = static_cast<uint8_t*>(argument);
        for (const Bytes& record : records_)
            into = std::ranges::copy(record, into).out;
        return 0;
    });
    node.on(0xc0045200, 32, reading(states, 1, 0));
    node.on(0xc0045204, 32, reading(values, 1, 0));
    node.on(0xc0045201, 32, reading(keys, 1, 0));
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
    node.on(0xc0044c02, 4, [this](void* argument) {
        word(argument, 0) = entries_.size();
        auto* entry = static_cast<uint8_t*>(argument) + 4;
        for (const auto& [kind, subKind] : entries_) {
            entry[0] = kind;
            entry[1] = subKind;
            entry += 32;
        }
        return 0;
    });
    node.on(0xc0044c00, 128, reading(states, 0, 1));
    node.on(0xc0044c01, 128, reading(values, 0, 2));
}

Ldr& Ldr::describe(std::vector<std::pair<uint8_t, uint8_t>> entries)
{
    entries_ = std::move(entries);
    return *this;
}

} // namespace sim
