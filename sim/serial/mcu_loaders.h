// The loaders of the MCUs behind /dev/kemMcu, which take an upgrade through the node's raw reads and writes.
#pragma once

#include "sim/serial/mcu_chip.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

/// The loader of one MCU, addressed by the raw requests' first word (its type) and fifth word (its index). It takes
/// frames of 0x5A, a command, a length n, n bytes and a check byte, and answers each with 0x5A, the command, 0 and a
/// check byte, or with what the test scripted: late, wrongly or never. Under a fuzzer that consults serial frames,
/// each answer is the input's. Types 4 and 5 take their data as long frames
/// (0x5A, 9, piece number, 16-bit length, two zeros, the data) and answer none of them.
class McuLoader {
public:
    McuLoader(uint8_t type, uint8_t index);

    uint8_t type() const { return type_; }
    uint8_t index() const { return index_; }

    /// The answer to every later frame of @p command: these bytes, readable @p lateMs of board time after the
    /// frame; nothing for none at all. With @p gapAt, the read after that many of its bytes finds nothing.
    McuLoader& script(uint8_t command, std::optional<Bytes> answer, uint32_t lateMs = 0,
                      std::optional<size_t> gapAt = std::nullopt);
    /// The answer to the identification query: its texts as entries of tag 1, and one byte more.
    McuLoader& identify(const std::vector<std::string>& texts);

    /// Every write, as it came.
    std::vector<Bytes> writes() const;
    /// The data of the data frames, joined, and the number and data length of each.
    Bytes image() const;
    std::vector<std::pair<uint32_t, size_t>> pieces() const;

    ssize_t take(ByteView frame);
    ssize_t give(std::span<uint8_t> into);

private:
    struct Script {
        std::optional<Bytes> answer;
        uint32_t lateMs = 0;
        std::optional<size_t> gapAt;
    };
    struct Pending {
        Bytes bytes;
        uint64_t readyAtMs = 0;
        std::optional<size_t> gapAt;
        size_t given = 0;
    };

    const uint8_t type_;
    const uint8_t index_;
    mutable std::mutex mutex_;
    std::map<uint8_t, Script> scripts_;
    std::deque<Pending> pending_;
    std::vector<Bytes> writes_;
    Bytes image_;
    std::vector<std::pair<uint32_t, size_t>> pieces_;
};

/// The MCUs of a door station: the capabilities list @p types (7 after them), and each entry has its loader, its
/// index counting the entries of its type directly before it.
class McuLoaders {
public:
    McuLoaders(const Board& board, const std::vector<uint8_t>& types);

    McuChip& chip() const { return chip_; }
    /// The loader at @p position of the list.
    McuLoader& at(size_t position) const { return *loaders_.at(position); }
    /// The begin (true) and end requests, with the type and index of each, in order.
    std::vector<std::pair<bool, std::pair<uint32_t, uint32_t>>> sessions() const;

private:
    McuLoader* find(uint32_t type, uint32_t index) const;

    McuChip& chip_;
    std::vector<McuLoader*> loaders_;
};

McuLoaders& fitMcuLoaders(const Board& board, const std::vector<uint8_t>& types);

/// A frame as the library sends it: 0x5A, the command, the length, the payload and the check byte.
Bytes mcuFrame(uint8_t command, ByteView payload);

} // namespace sim
