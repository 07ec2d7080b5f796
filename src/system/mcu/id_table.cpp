// The MCUs' identification texts and the search for them in an image.
#include "system/mcu/id_table.h"

#include <algorithm>
#include <array>

namespace kel::system::mcu {
namespace {

/// An answer's entry: a tag, a length of at most 63, the value. Tag 1 carries an identification text.
constexpr uint8_t kIdTag = 1;
constexpr size_t kMaxText = 63;

struct IdText {
    std::array<char, kMaxText + 1> text{};
    size_t length = 0;

    std::string_view view() const { return {text.data(), length}; }
};

using Position = std::array<IdText, kIdSlots>;

/// Texts of a position whose MCU does not answer stay from an earlier upgrade of the process.
constinit std::array<Position, kIdPositions> table{};

bool store(Position& slots, size_t position, std::string_view text, Caller caller)
{
    const auto free = std::ranges::find_if(slots, [](const IdText& slot) { return slot.length == 0; });
    if (free == slots.end())
        return false;
    std::ranges::copy(text, free->text.begin());
    free->text[text.size()] = '\0';
    free->length = text.size();
    const auto slot = static_cast<unsigned>(free - slots.begin());
    if (slot == 0)
        logWarning(caller, "add main index = %u.\n", static_cast<unsigned>(position));
    else
        logWarning(caller, "add main index = %u, child index = %u.\n", static_cast<unsigned>(position), slot - 1);
    return true;
}

} // namespace

size_t storeIdAnswer(size_t position, uint32_t type, std::span<const uint8_t> entries, Caller caller)
{
    Position& slots = table[position];
    slots = {};
    size_t found = 0;
    while (entries.size() >= 2) {
        const uint8_t tag = entries[0];
        const size_t length = entries[1];
        if (length > kMaxText || length > entries.size() - 2)
            break;
        const std::string_view text{reinterpret_cast<const char*>(entries.data() + 2), length};
        entries = entries.subspan(2 + length);
        if (tag != kIdTag || length == 0)
            continue;
        logLine(Level::Info, "mcu index %u type %u get id:%.*s.\n", static_cast<unsigned>(position), type,
                static_cast<int>(length), text.data());
        if (store(slots, position, text, caller))
            ++found;
    }
    return found;
}

bool occursIn(std::span<const uint8_t> data, std::string_view text, Caller caller)
{
    const auto total = static_cast<uint32_t>(data.size());
    const auto length = static_cast<uint32_t>(text.size());
    if (total <= length)
        return false;
    logWarning(caller, "src len = %u, dst = %.*s, len = %u.\n", total, static_cast<int>(length), text.data(), length);
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    for (uint32_t offset = 0; offset < total - length; ++offset) {
        if (std::string_view{bytes + offset, length} == text)
            return true;
    }
    return false;
}

std::optional<size_t> findMcuId(std::span<const uint8_t> data, Caller caller)
{
    for (size_t position = 0; position < kIdPositions; ++position) {
        const Position& slots = table[position];
        if (slots[0].length == 0)
            continue;
        logWarning(caller, "find main = %u.\n", static_cast<unsigned>(position));
        if (occursIn(data, slots[0].view(), caller))
            return position;
        for (size_t child = 1; child < kIdSlots; ++child) {
            if (slots[child].length == 0)
                continue;
            logWarning(caller, "find main = %u, child = %u, len = %u.\n", static_cast<unsigned>(position),
                       static_cast<unsigned>(child - 1), static_cast<unsigned>(slots[child].length));
            if (occursIn(data, slots[child].view(), caller))
                return position;
        }
    }
    return std::nullopt;
}

} // namespace kel::system::mcu
