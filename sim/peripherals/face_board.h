// The face board's nodes and files, and the alarm box's multiple-alarm node.
#pragma once

#include "sim/board.h"

#include <atomic>
#include <map>
#include <memory>

namespace sim {

inline constexpr char kCoilNode[] = "/dev/kemCoil";
inline constexpr char kRfcardNode[] = "/dev/kemRfcard";
inline constexpr char kMultipleAlarmNode[] = "/dev/kemMultipleAlarm";
inline constexpr char kUsbStateFile[] = "/proc/usbState";

/// The misc node's face-board configuration, the coil node's input mask, the card reader's node and the driver's USB
/// state file: `board.part<FaceBoardParts>()`. The coil and card requests are those of their nodes.
class FaceBoardParts {
public:
    explicit FaceBoardParts(const Board& board);

    /// The 32 capability bytes and the 96 bytes of the extension, as the misc node answers them.
    FaceBoardParts& setCaps(ByteView caps, ByteView extension = {});
    FaceBoardParts& setCoilMask(uint32_t mask);
    /// A card held to the reader: its read finds none `polls` times, and then gives the number's bytes from byte 12
    /// and their count at byte 8 (a count beyond the record's 44 bytes, as a faulty driver would, with `count`).
    FaceBoardParts& holdCard(ByteView number, int polls = 0, std::optional<uint32_t> count = {});
    /// Rewrites the USB state file, as the driver does while the library holds it open.
    void setUsbErrors(int count) const;

    /// The card reads that found none.
    int emptyPolls() const { return *emptyPolls_; }

private:
    Board board_;
    std::shared_ptr<std::atomic<int>> emptyPolls_ = std::make_shared<std::atomic<int>>(0);
};

/// The alarm box's bus: `board.part<MultipleAlarm>()`. It answers its count, each channel's active modules and module
/// index, and the alarm data of each channel and sub-address; its requests are those of `node()`, which refuses on
/// demand.
class MultipleAlarm {
public:
    explicit MultipleAlarm(const Board& board);

    MultipleAlarm& setCount(uint32_t channels);
    /// A channel's module type and 32 bytes of module data.
    MultipleAlarm& setModules(uint32_t channel, uint32_t type, ByteView data);
    /// The two index words of a channel's module address.
    MultipleAlarm& setIndex(uint32_t channel, uint32_t address, uint32_t low, uint32_t high);
    /// The 256 bytes of alarm data of a channel's sub-address.
    MultipleAlarm& setData(uint32_t channel, uint32_t subAddress, ByteView data);
    /// The next `count` reads fail.
    MultipleAlarm& failReads(int count);

    Node& node() const { return board_.node(kMultipleAlarmNode); }

private:
    struct State {
        std::atomic<uint32_t> count = 0;
        std::atomic<int> failingReads = 0;
        std::mutex mutex;
        std::map<uint32_t, Bytes> modules;
        std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> indexes;
        std::map<std::pair<uint32_t, uint32_t>, Bytes> data;
    };

    Board board_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace sim
