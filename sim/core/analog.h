// The SoC's ADC and the light-sensor device. Each reads per channel, from the channel word of the request.
#pragma once

#include "sim/board.h"

#include <array>

namespace sim {

inline constexpr char kAdcNode[] = "/dev/kemAdc";
inline constexpr char kLdrNode[] = "/dev/kemLdr";

/// `board.part<Adc>().describe({Record{64}.u32(20, 4)})`, then `adc.states[0] = 7`. Its requests are those of
/// `board.node(kAdcNode)`.
class Adc {
public:
    explicit Adc(const Board& board);

    /// The channel records, 64 bytes each. The count request answers `count`, or the number of records.
    Adc& describe(std::vector<Bytes> records, std::optional<uint32_t> count = {});

    std::array<uint32_t, 16> states{};
    std::array<uint32_t, 16> values{};
    std::array<uint32_t, 16> keys{};

private:
    std::vector<Bytes> records_;
    uint32_t count_ = 0;
};

/// The light-sensor device, `board.part<Ldr>()`. An entry is {kind, sub-kind}.
class Ldr {
public:
    explicit Ldr(const Board& board);

    Ldr& describe(std::vector<std::pair<uint8_t, uint8_t>> entries);

    std::array<uint32_t, 16> states{};
    std::array<uint32_t, 16> values{};

private:
    std::vector<std::pair<uint8_t, uint8_t>> entries_;
};

} // namespace sim
