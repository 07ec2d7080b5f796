// The simple pan-tilt head: the step motors' driver behind /dev/misc/motor, and the camera module's serial line that
// the host hands over as `ptz_fd`.
#pragma once

#include "sim/board.h"
#include "sim/node.h"
#include "sim/shared.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

namespace sim {

inline constexpr char kMiscMotorNode[] = "/dev/misc/motor";
inline constexpr uint32_t kMotorControl = 0x40184D01;
inline constexpr uint32_t kMotorGetState = 0x80184D02;
inline constexpr uint32_t kMotorGetRange = 0x80184D03;
inline constexpr size_t kMotorRecordSize = 24;
inline constexpr uint32_t kMotorSelfTest = 19;

/// The motors' driver: `board.part<MiscMotor>()`. It takes every control record; a "go to" (17) puts the head at its
/// target at once. Its state reads 19 while the self test runs, then 0, with the position; its range gives the x end
/// of a full turn; read() gives the state's first three words. The node records each request.
struct MiscMotor {
    explicit MiscMotor(const Board& board);

    /// The self test runs for this long from now on the board's clock; `kForever` for one that never ends.
    static constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
    void selfTest(uint64_t milliseconds) const;
    void standAt(uint32_t x, uint32_t y) const;
    void setRangeEnd(uint32_t x) const;

    /// The control records, 24 bytes each, in order.
    std::vector<Bytes> controls() const;

    /// What the driver knows, in memory that the board's processes share.
    struct Head {
        std::atomic<uint64_t> selfTestEndMs{0};
        std::atomic<uint32_t> x{0};
        std::atomic<uint32_t> y{0};
        std::atomic<uint32_t> rangeEnd{0};

        /// Words 0 to 2: the state and the position.
        std::array<uint32_t, 3> state() const;
    };

    Shared<Head> head;
    Node& node;
};

/// A serial line that keeps every write, with its time on the board's clock: `board.attach<KeptLine>(path)`.
class KeptLine : public Device {
public:
    ssize_t write(int fd, ByteView from) override;
    const Journal& writes() const { return writes_; }

private:
    Journal writes_;
};

/// An IP camera with the simple head's driver, and the folder of its files.
Board simpleMotorHead();

} // namespace sim
