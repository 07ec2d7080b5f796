// The loaders of controllers that the library upgrades over a serial port: an STM32's boot loader, an STM8 and the
// XMODEM-1K receiver of a module. Each answers inside the library's write, keeps the image it has taken, and can be
// told to answer late, refuse or fall silent.
#pragma once

#include "sim/serial/serial_line.h"

#include <map>
#include <mutex>

namespace sim {

/// How a loader answers what comes next.
enum class Manner {
    Promptly,
    Late,     ///< Each answer comes only after the library's next write.
    Refusing, ///< With the loader's refusal.
    Silent
};

/// The manner of a loader's next answers, kept for every process of the board.
class AnswerManner {
public:
    /// For the next `count` answers, or for good with -1; then promptly again.
    void set(Manner manner, int count = -1);
    /// Sends an answer, or the refusal, or nothing, as the manner says.
    void reply(SerialLine& line, const Bytes& answer, const Bytes& refusal);

private:
    struct State {
        Manner manner = Manner::Promptly;
        int count = -1;
        size_t heldSize = 0;
        uint8_t held[64] = {};
    };
    Shared<State> state_;
    std::mutex mutex_;
};

/// An STM8's loader: a start frame, 132-byte blocks numbered from 1 with a sum of their data, and an EOT, each
/// acknowledged with 0x06; 0x15 refuses. It keeps the data of each block the first time it takes its number, and
/// answers a version query with the version set.
class Stm8Loader {
public:
    Stm8Loader(const Board& board, const std::string& tty);

    AnswerManner& answers() { return manner_; }
    /// The data of the blocks taken, 128 bytes each.
    Bytes image() const;
    /// The 35-byte frames that came: start frames and version queries.
    std::vector<Bytes> frames() const;
    bool ended() const { return *ended_ != 0; }
    void setVersion(char first, char second);

private:
    SerialLine& line_;
    AnswerManner manner_;
    Journal blocks_;
    Journal frames_;
    Shared<std::atomic<int>> next_;
    SharedCounter ended_;
    Shared<std::array<char, 2>> version_;
};

/// The XMODEM-1K receiver of a module: a 35-byte start frame that it answers with a NAK, 1029-byte packets numbered
/// from 0 with a 16-bit sum, low byte first, and an EOT followed by "qxled", each acknowledged with 0x06; 0x15 refuses.
/// It keeps the data of each packet the first time it takes its number.
class Xmodem1KLoader {
public:
    Xmodem1KLoader(const Board& board, const std::string& tty);

    AnswerManner& answers() { return manner_; }
    Bytes image() const;
    bool ended() const { return *ended_ != 0; }

private:
    SerialLine& line_;
    AnswerManner manner_;
    Journal packets_;
    Shared<std::atomic<int>> next_;
    SharedCounter ended_;
};

/// An STM32's boot loader: it keeps the flash that it is sent, answers each command as the part would, and can refuse
/// or fall silent from a given command on. Its state is this process's.
class Stm32BootLoader {
public:
    static constexpr uint8_t kAck = 0x79;

    Stm32BootLoader(const Board& board, const std::string& tty, uint16_t pid = 0x410,
                    Bytes offered = hex("00 01 02 11 21 31 32 44"));

    /// Another part, with another boot loader, on the same line.
    void become(uint16_t pid, Bytes offered);
    /// Commands of this code get a NACK, or nothing.
    void refuse(uint8_t code, bool silently = false);
    Bytes flash(uint32_t address, size_t size) const;

    bool erased = false;
    bool shortRead = false;
    bool synchronised = false; ///< Answers the sync byte with a NACK, as a boot loader that was synced before.

private:
    enum class Next { Command, EraseFrame, ReadAddress, ReadCount, WriteAddress, WriteData };

    Bytes answer(ByteView received);

    uint16_t pid_;
    Bytes offered_;
    std::map<uint32_t, uint8_t> flash_;
    std::map<uint8_t, bool> refused_;
    Next next_ = Next::Command;
    uint32_t address_ = 0;
};

} // namespace sim
