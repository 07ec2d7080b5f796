// Serial lines and the driver's serial nodes. A bare pseudo-terminal is no serial line: it drops parity and character
// size, refuses the line-status register and loses bytes when it is flushed after a drain. So the termios calls on a
// line's node are caught, and the line keeps its settings and its timing in the model.
#pragma once

#include "sim/board.h"

#include <termios.h>

namespace sim {

/// A serial line behind a tty node such as /dev/ttyS1: `fitSerialLine(board, "/dev/ttyS1")`.
///
/// The node is a FIFO, so that waits for input are the kernel's. The line keeps its settings while nobody has it open.
/// What the library writes leaves at the line's speed, one byte after the other: a drain waits until the last has
/// left, and the line-status register says whether it has. What the far end sends waits to be read.
class SerialLine : public Device {
public:
    /// Answers bytes that the library wrote. It runs in the library's process, inside the write.
    using Peer = std::function<void(SerialLine& line, ByteView received)>;

    SerialLine(const Board& board, std::string file);

    /// The far end sends.
    void send(ByteView bytes);
    /// When a fuzzer's input gives the serial frames (sim/fuzzed.h): the far end sends the input's next frame, of
    /// which the line keeps what its buffer has room for. The far end does so after each write of the library, in
    /// place of its peer. False when the input gives no frame.
    bool sendFromInput();
    SerialLine& onReceive(Peer peer);
    /// Makes the line's driver refuse the line-status register, as some do.
    SerialLine& withoutLineStatus();
    /// The bytes leave at once, whatever the speed, so that a drain does not wait: for timing what the library itself
    /// costs around a write.
    SerialLine& leavingAtOnce();

    /// What the library wrote, one entry per write, on the board's clock. An entry's tag is the number of
    /// microseconds after the entry's time at which its last byte left the line.
    const Journal& wire() const { return wire_; }
    Bytes received() const;
    /// The settings as they stand.
    termios settings() const { return *settings_; }
    /// The tcflow() actions, in order.
    std::vector<int> flowActions() const;

    /// The node vanishes, as that of a USB adapter that drops off the bus, and comes back.
    void unplug();
    void plugIn();

    ssize_t write(int fd, ByteView from) override;
    int ioctl(int fd, uint32_t request, void* argument) override;

    int getAttributes(termios& settings) const;
    int setAttributes(int fd, int when, const termios& settings);
    int flush(int fd, int queue);
    int drain() const;
    int flow(int action);

private:
    int64_t characterNs() const;

    Board board_;
    std::string file_;
    int farEnd_ = -1; // The FIFO, open for the far end's bytes.
    Shared<termios> settings_;
    Shared<std::atomic<int64_t>> busyUntil_; // When the last byte written leaves, in nanoseconds.
    Shared<std::atomic<bool>> refusesLineStatus_;
    Shared<std::atomic<bool>> leavesAtOnce_;
    Journal wire_;
    Journal flow_;
    Peer peer_;
};

SerialLine& fitSerialLine(const Board& board, const std::string& file);
/// The model of a line that the board has.
SerialLine& lineAt(const Board& board, const std::string& file);

/// A generic Node on a FIFO, for nodes that the library waits on: feed() makes it readable.
Node& fitWaitableNode(const Board& board, const std::string& file);
void feed(const Board& board, const std::string& file, ByteView bytes);

} // namespace sim
