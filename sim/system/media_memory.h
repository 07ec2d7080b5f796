// What the reserved memory of an upgrade meets on the board: the media driver's listing, the cached memory node
// beside /dev/mem, a kernel that refuses mappings above a size, the DSP of the DM814x family with its mailbox, the
// camera daemon of the APQ8053 with the ps program that lists it. Process 1 notes SIGRTMIN (sim/sandbox.h).
#pragma once

#include "sim/board.h"
#include "sim/video/binder_peer.h"

#include <string>

namespace sim {

inline constexpr char kCachedMemoryNode[] = "/dev/cachemem";

class MediaMemory {
public:
    explicit MediaMemory(const Board& board);

    /// What /proc/media-mem reads.
    void list(const std::string& listing) const;
    /// From now on the kernel refuses mappings of /dev/mem and /dev/cachemem longer than this with ENOMEM.
    void refuseMappingsAbove(size_t bytes) const;

    /// /dev/cachemem, a sparse file of the whole address space as /dev/mem is.
    Bytes readCached(uint32_t address, size_t size) const;
    void writeCached(uint32_t address, ByteView bytes) const;

private:
    Board board_;
    size_t* limit_;
};

/// The DM814x DSP: the head of the last 64 KiB of its code names its mailbox; once "ZZZZ" is written there it answers
/// in the next word after `answerMs` of the board's time, or never.
class DspMailbox {
public:
    static constexpr uint32_t kNever = UINT32_MAX;

    DspMailbox(const Board& board, uint32_t codeAddress, uint32_t codeLength, uint32_t mailbox, uint32_t answerMs = 0,
               uint32_t magic = 0x24681357);

    /// When it answered, on the board's clock; 0 while it has not.
    uint64_t answeredAtMs() const { return *answeredAt_; }

private:
    uint64_t* answeredAt_;
};

/// The camera daemon of the APQ8053, "mm-qcamera-daemon", which the stand-in /bin/ps lists with its number among
/// lines of its own. The board tells a SIGKILL from a crash: killedBy() gives the signal that ended it.
class CameraDaemon {
public:
    explicit CameraDaemon(const Board& board);

    /// A further line that ps prints, as "  PID USER VSZ STAT COMMAND".
    void listAlso(const std::string& line) const;
    /// The daemon's number, once it runs.
    pid_t pid() const { return *pid_; }
    /// The signal that ended it; 0 while it runs.
    int killedBy() const { return *signal_; }

private:
    Board board_;
    pid_t* pid_;
    int* signal_;
};

/// The video daemon's answers to the media-memory commands: 15 stops the pipeline (echoed), 31 reports the free
/// memory at `address`, `length` bytes; other commands are echoed.
BinderPeer::Script mediaCommands(uint32_t address = 0, uint32_t length = 0);

} // namespace sim
