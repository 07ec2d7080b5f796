// What stands behind a camera's monitor outputs: the coax transmitter's node and the recorder at the far end of its
// cable, the HDMI transmitter's node, and the serial line of the companion micro-controller that sets a coax
// transmitter's video mode.
#pragma once

#include "sim/board.h"
#include "sim/node.h"
#include "sim/serial/serial_line.h"

namespace sim {

inline constexpr char kTriloNode[] = "/dev/kemTrilo";
inline constexpr char kHdmiNode[] = "/dev/kemSil9022a";

/// The coax transmitter behind /dev/kemTrilo: `board.part<CoaxLink>().fit(kind)`. A read of its node waits, in the
/// board's time and up to the time-out that the read gives, until the far end sends, and takes one frame; what the
/// library writes is kept frame by frame.
class CoaxLink {
public:
    static constexpr uint32_t kRead = 0xc0045200;
    static constexpr uint32_t kWrite = 0xc0045201;
    static constexpr uint32_t kSetVideoMode = 0xc0045202;
    static constexpr uint32_t kGetStatus = 0xc0045203;
    static constexpr uint32_t kSetAudioMode = 0xc0045204;
    static constexpr uint32_t kReset = 0xc0045205;

    explicit CoaxLink(const Board& board) : board_{board} {}

    /// Puts the node on the board, its status record saying this transmitter kind after the six values. When a
    /// fuzzer's input gives the coax frames (sim/fuzzed.h), each read takes the next frame of the input, of up to 64
    /// bytes, and the driver reports all of them received.
    CoaxLink& fit(uint8_t kind = 1, Bytes values = Bytes(6, 0));

    /// The far end sends a frame, which the next read takes, as much of it as the read has room for. The driver
    /// reports `reported` bytes received, or the frame's length.
    void send(ByteView frame, std::optional<uint32_t> reported = {}) const;
    /// A read that waits looks again, for a fuzzer's input that has begun.
    void wake() const;
    /// The next read fails.
    void failRead() const;
    /// Every read fails at once, from now on.
    void failEveryRead() const;
    /// The reads that have reached the node, failed or not.
    int reads() const { return *reads_; }

    /// The frames that the library wrote, in order, with the write's time-out as the entry's tag.
    std::vector<Journal::Entry> written() const { return written_.entries(); }
    Node& node() const { return board_.node(kTriloNode); }

private:
    int read(void* argument) const;

    Board board_;
    /// What the far end sent: tag 0 a frame after its reported length, tag 1 a failure.
    Journal incoming_;
    Shared<std::atomic<size_t>> taken_;
    Shared<std::atomic<bool>> failing_;
    SharedCounter reads_;
    Signal arrived_;
    Journal written_;
};

/// The HDMI transmitter behind /dev/kemSil9022a, which takes the set-format request and answers the formats request
/// with `formats`. It is silent: a wait for it to be readable runs out, unless the test feed()s it.
Node& fitHdmiNode(const Board& board, Bytes formats);

/// The serial line of the micro-controller that takes the video-mode command: port `port` of the port map, with
/// function 27, on /dev/ttyS`port`, after the ready-made ports 0 and 1.
SerialLine& fitVideoModeLine(const Board& board, uint32_t port = 2);

} // namespace sim
