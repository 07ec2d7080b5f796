// The board's micro-controller behind /dev/kemMcu, and the M-Bus channels behind /dev/kemMbus.
#pragma once

#include "sim/board.h"

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

inline constexpr char kMcuNode[] = "/dev/kemMcu";
inline constexpr char kMbusNode[] = "/dev/kemMbus";

/// The micro-controller as the driver serves it. Every request 0xc0044d00 to 0xc0044d25 succeeds with 0 and is
/// recorded with its argument (32 bytes, or the size of the record that the request takes), or the word 0xdead for
/// none; the card reader's requests that point at their data (0x1c, 0x1e) are recorded as their 12 bytes before the
/// address and the data, and the password read (0x1d) as those 12 bytes. Its UART and CAN channels deliver what the
/// test sends on them; what the library sends on them is on the wire, tagged with the channel. The version,
/// capabilities, module, power-state and card requests answer with what the test set. The node stays scriptable.
class McuChip {
public:
    explicit McuChip(const Board& board);

    /// Bytes that arrive on a UART channel (or, with `can`, the CAN channel) for the library to get.
    void send(uint32_t channel, ByteView bytes, bool can = false);
    /// The answer of the version request: up to 32 bytes, put at the start of its record as they stand.
    void setVersion(ByteView version);
    /// The capabilities' record, up to 64 bytes: bytes 4 to 19 list the MCUs behind the node, 7 ending the list.
    void setCaps(ByteView caps);
    /// The version of one MCU of the list, by its type and index; once one is set, a request for another fails.
    void setModuleVersion(uint32_t type, uint32_t index, ByteView version);
    /// The modules' records of 76 bytes, handed out in turn, and the count that the MCU reports (their number unless
    /// given).
    void setModules(std::vector<Bytes> records, std::optional<uint32_t> count = std::nullopt);
    /// Words 1 to 4 of the power-state answer.
    void setPowerState(std::array<uint32_t, 4> words);

    /// A card held to the reader: each read of a card's number (0x1f) gives its bytes until takeCard(); with none, a
    /// read gives the length 0. More than 44 bytes give their length and the 44 that the record holds, as a faulty
    /// driver would.
    void holdCard(ByteView number);
    void takeCard();
    /// The card's password block that 0x1d writes where its record points, up to 32 bytes, and its length.
    void setPassword(ByteView password);
    /// What the reader writes over the first bytes of a card number that it takes (0x1c); without it they stay.
    void answerCardNumbers(uint32_t word);

    Node& node() const { return node_; }
    /// The UART and CAN bytes that the library sent, one entry per request, tagged with the channel.
    const Journal& wire() const { return wire_; }
    /// The UART settings that the library sent, one entry per request, tagged with the channel.
    const Journal& settings() const { return settings_; }
    /// The recorded argument of the last request with this number, or nothing.
    Bytes lastArgument(uint32_t number) const;

private:
    int deliver(void* argument, bool can);
    /// The card reader's requests, 0x1c to 0x1f, which the driver copies in and out as the kernel does.
    int card(uint32_t number, void* argument);

    Node& node_;
    std::mutex mutex_;
    std::map<std::pair<bool, uint32_t>, Bytes> input_;
    Bytes version_;
    Bytes caps_;
    std::map<std::pair<uint32_t, uint32_t>, Bytes> versions_;
    std::vector<Bytes> modules_;
    uint32_t moduleCount_ = 0;
    size_t nextModule_ = 0;
    std::array<uint32_t, 4> powerState_{};
    Bytes card_;
    Bytes password_;
    std::optional<uint32_t> cardAnswer_;
    Journal wire_;
    Journal settings_;
};

McuChip& fitMcuChip(const Board& board);

/// The IC-card reader on the board's micro-controller (the board's McuChip part), with the misc node's count of
/// readers and its secret-key request, which records 32 bytes.
McuChip& fitCardReader(const Board& board, uint32_t readers = 1);

/// The M-Bus node: answers the driver's description of its channels, takes writes and serves what the test sends.
class Mbus : public Node {
public:
    /// A channel count and up to 4 type bytes.
    Mbus(uint32_t channelCount, std::vector<uint8_t> types);

    void send(ByteView bytes);
    const Journal& wire() const { return wire_; }

    ssize_t read(int fd, std::span<uint8_t> into) override;
    ssize_t write(int fd, ByteView from) override;

private:
    std::mutex mutex_;
    Bytes input_;
    Journal wire_;
};

Mbus& fitMbus(const Board& board, uint32_t channelCount, std::vector<uint8_t> types);

} // namespace sim
