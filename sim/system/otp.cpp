#include "sim/system/otp.h"

#include "sim/core/physical_memory.h"
#include "sim/fuzzed.h"

#include <fcntl.h>
#include <unistd.h>

namespace sim {

struct Otp::State {
    uint32_t words[2];
    uint32_t locks;
    uint32_t operations[8];
    int hangMode;
    bool hanging;
    /// The registers as the controller last left them, while the input's words stand in them.
    uint32_t own[3];
    bool answered;
};

namespace {

constexpr uint32_t kStartMagic = 0x1acce551;
constexpr uint32_t kBusy = 1U << 0;
constexpr uint32_t kFinished = 1U << 1;

uint32_t readWord(int fd, uint32_t address)
{
    uint32_t value = 0;
    require(pread(fd, &value, sizeof value, address) == sizeof value, "read an OTP register");
    return value;
}

void writeWord(int fd, uint32_t address, uint32_t value)
{
    require(pwrite(fd, &value, sizeof value, address) == sizeof value, "write an OTP register");
}

constexpr uint32_t kAnswered[] = {Otp::kStatus, Otp::kReadData, Otp::kLockStatus};

} // namespace

/// When the fuzzer's input gives the memory's words, the registers that the library reads after an operation and
/// while it waits read as the input says: the status, the word read and the locks. Once the input is used up, they
/// read as the controller left them, so that a busy status from the input does not outlast it.
void Otp::answerFromInput(int fd) const
{
    if (fuzzed::consults(fuzzed::MemoryWords)) {
        if (!state_->answered) {
            for (size_t at = 0; at < std::size(kAnswered); ++at)
                state_->own[at] = readWord(fd, kAnswered[at]);
        }
        state_->answered = true;
        for (const uint32_t address : kAnswered) {
            uint32_t value = readWord(fd, address);
            fuzzed::fill(fuzzed::MemoryWords, {reinterpret_cast<uint8_t*>(&value), sizeof value});
            writeWord(fd, address, value);
        }
        return;
    }
    if (!state_->answered)
        return;
    for (size_t at = 0; at < std::size(kAnswered); ++at)
        writeWord(fd, kAnswered[at], state_->own[at]);
    state_->answered = false;
}

Otp::Otp(const Board& board)
    : board_{board}, state_{reinterpret_cast<State*>(
                         board
                             .storage("otp", sizeof(State),
                                      [](std::span<uint8_t> memory) {
                                          reinterpret_cast<State*>(memory.data())->hangMode = -1;
                                      })
                             .data())}
{
}

uint32_t Otp::word(int index) const
{
    return state_->words[index];
}

bool Otp::locked(int index) const
{
    return (state_->locks >> index & 1) != 0;
}

void Otp::burn(int index, uint32_t value) const
{
    state_->words[index] |= value;
    state_->locks |= 1U << index;
}

int Otp::operations(int mode) const
{
    return static_cast<int>(state_->operations[mode & 7]);
}

void Otp::hangFrom(int mode) const
{
    state_->hangMode = mode;
    state_->hanging = false;
    board_.part<PhysicalMemory>().write(kStatus, words({0}));
}

int Otp::open(int fd, int flags)
{
    // The library maps the node for reading and writing; the board's own accesses do not drive the controller.
    if ((flags & O_ACCMODE) != O_RDWR)
        return 0;
    if (readWord(fd, kOpStart) != kStartMagic) {
        answerFromInput(fd);
        return 0;
    }
    writeWord(fd, kOpStart, 0);
    // The controller's own answer to this operation replaces the input's words.
    state_->answered = false;
    const uint32_t mode = readWord(fd, kWorkMode);
    const uint32_t index = readWord(fd, kWordIndex) & 1;
    ++state_->operations[mode & 7];
    switch (mode) {
    case 0:
        writeWord(fd, kLockStatus, state_->locks);
        break;
    case 5:
        // A fuse only ever goes from 0 to 1.
        burn(static_cast<int>(index), readWord(fd, kWriteData));
        break;
    case 6:
        writeWord(fd, kReadData, state_->words[index]);
        break;
    default:
        break;
    }
    if (static_cast<int>(mode) == state_->hangMode)
        state_->hanging = true;
    writeWord(fd, kStatus, state_->hanging ? kBusy : kFinished);
    answerFromInput(fd);
    return 0;
}

} // namespace sim
