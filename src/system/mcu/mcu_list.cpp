// The capabilities' list of MCUs.
#include "system/mcu/mcu_list.h"

#include <algorithm>

namespace kel::system {

McuList McuList::of(std::span<const uint8_t> caps)
{
    McuList list;
    if (caps.size() < kMcuListOffset + kMcuListRoom)
        return list;
    std::copy_n(caps.begin() + kMcuListOffset, kMcuListRoom, list.codes.begin());
    const auto end = std::find(list.codes.begin(), list.codes.end(), kMcuListEnd);
    list.listed = static_cast<size_t>(end - list.codes.begin());
    return list;
}

McuAddress McuList::address(size_t position) const
{
    const uint8_t type = codes[position];
    uint8_t index = 0;
    for (size_t before = position; before > 0 && codes[before - 1] == type; --before)
        ++index;
    return {type, index};
}

} // namespace kel::system
