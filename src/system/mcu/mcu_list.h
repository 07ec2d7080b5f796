// The MCUs behind the MCU node, as its capabilities list them: the system information asks each for its version, and
// the multi-MCU upgrade queries each and addresses the one it chose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::system {

/// Where the type codes stand in the capabilities, how many there can be, and the code that ends them.
constexpr size_t kMcuListOffset = 4;
constexpr size_t kMcuListRoom = 16;
constexpr uint8_t kMcuListEnd = 7;

/// How a request names one MCU: its type code, and its index among the MCUs of that type.
struct McuAddress {
    uint8_t type = 0;
    uint8_t index = 0;

    friend bool operator==(const McuAddress&, const McuAddress&) = default;
};

/// The capabilities' list of MCUs, in their order.
class McuList {
public:
    /// Reads the list from a capabilities record; a record too short for the list gives an empty one.
    static McuList of(std::span<const uint8_t> caps);

    /// The MCUs before the end code: 0 when the first code ends the list, 16 when none does.
    size_t count() const { return listed; }
    bool empty() const { return listed == 0; }

    /// The code at @p position of the list's sixteen, also past its end (the end code itself there).
    uint8_t code(size_t position) const { return codes[position]; }

    /// How a request names the MCU at @p position: the index counts the MCUs of its type directly before it, so the
    /// first of each run is 0 and a type that comes back after another starts again at 0.
    McuAddress address(size_t position) const;

private:
    std::array<uint8_t, kMcuListRoom> codes{};
    size_t listed = 0;
};

} // namespace kel::system
