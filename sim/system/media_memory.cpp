/*
 * Sets up the memory and the daemons that an upgrade deals with. The mapping limit, the DSP's
 * answer time and the camera daemon's number and signal lie in board storage, because devices and
 * peers write or read them apart from the objects that report them. The constructors reset these
 * values before they attach a device or add a peer. The two peers do the waiting: one for a
 * command in the mailbox, the other for the daemon's end.
 */
#include "sim/system/media_memory.h"

#include "sim/clock.h"
#include "sim/core/physical_memory.h"
#include "sim/net/programs.h"
#include "sim/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr char kMemNode[] = "/dev/mem";
constexpr char kListing[] = "/proc/media-mem";
constexpr char kPsListing[] = "/var/tmp/ps-listing";
constexpr char kCameraDaemon[] = "mm-qcamera-daemon";

/// Refuses mappings above the board's limit, as a kernel short of memory does.
class LimitedMemory : public Device {
public:
    explicit LimitedMemory(const size_t* limit) : limit_{limit} {}
    // A limit of 0 means no limit, and a mapping of just the limit passes: with 4096, a size of
    // 4096 gives 0 and 8192 gives -ENOMEM.
    int map(int /*fd*/, size_t size) override { return *limit_ && size > *limit_ ? -ENOMEM : 0; }

private:
    // Points at the shared value, so that a later refuseMappingsAbove() reaches the devices
    // already attached.
    const size_t* limit_;
};

} // namespace

MediaMemory::MediaMemory(const Board& board)
    : board_{board}, limit_{reinterpret_cast<size_t*>(board.storage("mapping-limit", sizeof(size_t)).data())}
{
    board.part<PhysicalMemory>();
    board.writeFile(kCachedMemoryNode, "");
    // 1 << 32 is 4 GiB, so every 32-bit address lies inside the file. truncate() leaves a hole
    // that reads as zeros.
    require(truncate(board.path(kCachedMemoryNode).c_str(), off_t{1} << 32) == 0, "make cached memory");
    *limit_ = 0;
    board.attach<LimitedMemory>(kMemNode, limit_);
    board.attach<LimitedMemory>(kCachedMemoryNode, limit_);
}

void MediaMemory::list(const std::string& listing) const
{
    board_.writeFile(kListing, listing);
}

void MediaMemory::refuseMappingsAbove(size_t bytes) const
{
    *limit_ = bytes;
}

Bytes MediaMemory::readCached(uint32_t address, size_t size) const
{
    Bytes bytes(size);
    const int fd = open(board_.path(kCachedMemoryNode).c_str(), O_RDONLY | O_CLOEXEC);
    // One check covers three failures: open() giving -1, a read error, and a range that runs past
    // the end of the file and so comes back short.
    require(pread(fd, bytes.data(), size, address) == std::ssize(bytes), "read cached memory");
    close(fd);
    return bytes;
}

void MediaMemory::writeCached(uint32_t address, ByteView bytes) const
{
    const int fd = open(board_.path(kCachedMemoryNode).c_str(), O_WRONLY | O_CLOEXEC);
    require(pwrite(fd, bytes.data(), bytes.size(), address) == std::ssize(bytes), "write cached memory");
    close(fd);
}

DspMailbox::DspMailbox(const Board& board, uint32_t codeAddress, uint32_t codeLength, uint32_t mailbox,
                       uint32_t answerMs, uint32_t magic)
    : answeredAt_{reinterpret_cast<uint64_t*>(board.storage("dsp-answered", sizeof(uint64_t)).data())}
{
    const PhysicalMemory& memory = board.part<PhysicalMemory>();
    // With code at 0x80000000 and a length of 0x100000 the two words go to 0x800f0000. The code
    // must be at least 0x10000 long, or they would land before it.
    memory.write(codeAddress + codeLength - 0x10000, words({magic, mailbox}));
    // Clears the command and the answer, so that neither is left from an earlier use of this
    // memory.
    memory.write(mailbox, words({0, 0}));
    *answeredAt_ = 0;
    // Without a peer the mailbox can still be found, but the command stays unanswered and the
    // answer time stays 0.
    if (answerMs == kNever)
        return;
    uint64_t* answeredAt = answeredAt_;
    // The peer takes copies and the storage pointer, not `this`, so it does not depend on the
    // DspMailbox object's lifetime.
    board.addPeer("dsp", [board, mailbox, answerMs, answeredAt] {
        while (std::memcmp(board.part<PhysicalMemory>().read(mailbox, 4).data(), "ZZZZ", 4) != 0)
            sleepMs(10);
        sleepMs(answerMs);
        // The answer goes into the word after the command, and the time is noted only once it is
        // there.
        board.part<PhysicalMemory>().write(mailbox + 4, words({0x12345678}));
        *answeredAt = nowMs();
    });
}

CameraDaemon::CameraDaemon(const Board& board)
    : board_{board}, pid_{reinterpret_cast<pid_t*>(board.storage("camera-daemon-pid", sizeof(pid_t)).data())},
      signal_{reinterpret_cast<int*>(board.storage("camera-daemon-signal", sizeof(int)).data())}
{
    // The stand-in records its run as the other programs' do, and prints what the board lists.
    addRecordingProgram(board, "/bin/ps");
    board.writeFile("/bin/ps", "#!/bin/sh\necho \"ps $*\" >> /var/tmp/program-runs\n"
                               "echo '  PID USER       VSZ STAT COMMAND'\ncat " +
                                   std::string{kPsListing} + " 2>/dev/null\n");
    pid_t* pid = pid_;
    int* signal = signal_;
    *pid = 0;
    *signal = 0;
    // The peer forks the daemon itself and stays its parent, since only a parent can learn from
    // waitpid() which signal ended it.
    board.addPeer("camera-watch", [board, pid, signal] {
        const pid_t daemon = fork();
        require(daemon >= 0, "start the camera daemon");
        if (daemon == 0) {
            // Ends the daemon when the peer that forked it ends, so that it is not left behind.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The kernel keeps 15 characters of this name, "mm-qcamera-daem"; the ps listing below
            // carries the full one.
            prctl(PR_SET_NAME, kCameraDaemon);
            for (;;)
                pause();
        }
        *pid = daemon;
        const std::string listed = board.readFile(kPsListing);
        board.writeFile(kPsListing, listed + "  " + std::to_string(daemon) + " root     12345 S    /system/bin/" +
                                        kCameraDaemon + "\n");
        int status = 0;
        // A wait cut short by a signal is taken up again; otherwise the status would still be 0
        // and the daemon's end would be missed.
        while (waitpid(daemon, &status, 0) < 0 && errno == EINTR) {
        }
        *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    });
}

void CameraDaemon::listAlso(const std::string& line) const
{
    board_.writeFile(kPsListing, board_.readFile(kPsListing) + line + "\n");
}

BinderPeer::Script mediaCommands(uint32_t address, uint32_t length)
{
    // Command 31 gets one reply: the request echoed, with the address given for offset 8 and the
    // length for 12.
    return BinderPeer::byId({{31, [address, length](ByteView request) {
                                  return std::vector{BinderPeer::echo(request, {{8, address}, {12, length}})};
                              }}});
}

} // namespace sim
