// The driver's fingerprint node /dev/kemFinger, and the ALGBR module that answers behind it.
#pragma once

#include "sim/board.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

inline constexpr char kFingerNode[] = "/dev/kemFinger";

namespace finger {
inline constexpr uint32_t kGetDevInfo = 0xce475200;
inline constexpr uint32_t kRawWrite = 0xce475201;
inline constexpr uint32_t kRawRead = 0xce475202;
inline constexpr uint32_t kPowerReset = 0xce475203;
/// The module kinds and types of the device information record.
inline constexpr uint32_t kUsb = 1;
inline constexpr uint32_t kBehindMcu = 2;
inline constexpr uint32_t kAlgbr = 2;
inline constexpr uint32_t kBr6211 = 1;
inline constexpr size_t kDevInfoSize = 40;
inline constexpr size_t kRawRecordSize = 32;

/// A frame as the module and the library write it: the head byte (number, bit 7 on the last), the count of bytes
/// after the count byte, the code and the data.
Bytes frame(uint8_t head, uint16_t code, ByteView data = {});
/// A single answer frame: 0x80, the count, the code, the u16 status and what follows it.
Bytes answer(uint16_t code, uint16_t status, ByteView after = {});
} // namespace finger

/// The driver's node. It answers the device information request with what fit() set (the USB module by default,
/// as on the door station), counts its opens, and switches the module's power at request 0xce475203, which it
/// records as a value. It stays scriptable, as any node.
class FingerNode : public Node {
public:
    explicit FingerNode(const Board& board);

    /// The device information record: kind, type, read mode, and the micro-controller's type and index.
    void fit(uint32_t kind, uint32_t type, uint32_t readMode = 0, uint8_t mcuType = 0, uint8_t mcuIndex = 0);
    /// For a fuzz target: the device information record comes from the input (sim/fuzzed.h).
    void infoFromInput() { infoFromInput_ = true; }
    /// Called at each power reset, in the library's process.
    void onPowerReset(std::function<void()> action);
    /// The opens of the node in all processes.
    int opens() const { return *opens_; }

    int open(int fd, int flags) override;

private:
    Shared<std::atomic<int>> opens_;
    bool infoFromInput_ = false;
    std::mutex mutex_;
    std::vector<std::function<void()>> powerResets_;
};

FingerNode& fingerNode(const Board& board);

/// The ALGBR module behind the micro-controller, as the driver's raw requests reach it. What the library writes is
/// kept, frame by frame; what the module sends waits in a queue for the next raw read, which gives 0 while nothing
/// is due. The module answers by script, by code; without a script a command gets no answer. By default it works:
/// a finger is on the sensor, it hands out free indexes from 1, stores what is enrolled or downloaded, and answers
/// the parameter table; find and read are the test's to script. Each answer can come late, and any frame can be
/// sent unasked, with a driver's count that is not its length. For a fuzz target, the input gives the frames that
/// follow each write, and the driver's count of each.
class AlgbrModule {
public:
    /// The frames that answer one request frame.
    using Reply = std::function<std::vector<Bytes>(ByteView request)>;

    /// Fits the module on the board's node as kind 2, type 2, on micro-controller 3, index 1.
    explicit AlgbrModule(const Board& board);

    /// Replaces the script of a code. A null reply leaves the code unanswered.
    AlgbrModule& on(uint16_t code, Reply reply, uint32_t delayMs = 0);
    /// Answers each request of the code with these frames, `delayMs` of the board's time after it.
    AlgbrModule& answer(uint16_t code, std::vector<Bytes> frames, uint32_t delayMs = 0);
    AlgbrModule& silent(uint16_t code) { return on(code, nullptr); }
    /// Queues a frame that the module sends unasked; `count` is what the driver's read gives, its length if negative.
    void send(ByteView frame, uint32_t delayMs = 0, int count = -1);
    /// Whether detection finds a finger.
    void setFingerOn(bool on);

    /// The frames that the library wrote, tagged with their code.
    const Journal& written() const { return written_; }
    /// The frames that the library wrote of one code.
    std::vector<Bytes> written(uint16_t code) const;
    /// The templates stored, by index.
    std::map<uint16_t, Bytes> stored() const;
    /// The raw transfer records of the library's writes.
    const Journal& writeRecords() const { return writeRecords_; }

private:
    struct Script {
        Reply reply;
        uint32_t delayMs = 0;
    };
    struct Due {
        uint64_t atMs;
        Bytes frame;
        int count;
    };

    /// Under the lock.
    void queue(Due due);
    int take(void* record);
    int give(void* record);
    void workingScripts();

    FingerNode& node_;
    mutable std::mutex mutex_;
    std::map<uint16_t, Script> scripts_;
    std::deque<Due> queue_;
    std::map<uint16_t, Bytes> stored_;
    Bytes download_;
    uint16_t nextIndex_ = 1;
    bool fingerOn_ = true;
    /// The frames that the input may still give: a few after each of the library's writes, as a module answers.
    uint32_t inputFrames_ = 0;
    Journal written_;
    Journal writeRecords_;
};

} // namespace sim
