/*
 * Plays the far end of three upgrade protocols on a serial line, so that an upload can be run and
 * its result inspected. A callback on the line sorts each write by its length and leading bytes,
 * checks it, keeps the data and sends an answer. In the STM8 and XMODEM-1K loaders,
 * acknowledgements of blocks and of the EOT pass through AnswerManner, which may delay, refuse or
 * drop them, while sum errors are answered directly. The STM32 loader instead remembers which part
 * of a command it expects next, so writes must come in protocol order.
 */
#include "sim/serial/boot_loaders.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEot = 0x04;
constexpr size_t kFrameSize = 35;

Bytes joined(const Journal& journal)
{
    Bytes all;
    for (const Journal::Entry& entry : journal.entries())
        all.insert(all.end(), entry.data.begin(), entry.data.end());
    return all;
}

} // namespace

// An answer already held stays held and still goes out at the next reply(), whatever the new
// manner. A count of 0 acts like -1, because only a positive count runs down.
void AnswerManner::set(Manner manner, int count)
{
    const std::lock_guard lock{mutex_};
    state_->manner = manner;
    state_->count = count;
}

void AnswerManner::reply(SerialLine& line, const Bytes& answer, const Bytes& refusal)
{
    const std::lock_guard lock{mutex_};
    State& state = *state_;
    // The held answer goes first, so that answers keep their order. After set(Manner::Late, 1) the
    // first reply is held and the manner reverts; the second sends the held answer, then its own.
    if (state.heldSize > 0) {
        line.send(ByteView{state.held, state.heldSize});
        state.heldSize = 0;
    }
    switch (state.manner) {
    case Manner::Promptly:
        line.send(answer);
        break;
    case Manner::Late:
        // The buffer is fixed, so an answer longer than 64 bytes would be cut.
        state.heldSize = std::min(answer.size(), sizeof state.held);
        std::copy_n(answer.begin(), state.heldSize, state.held);
        break;
    case Manner::Refusing:
        line.send(refusal);
        break;
    case Manner::Silent:
        break;
    }
    if (state.count > 0 && --state.count == 0)
        state.manner = Manner::Promptly;
}

Stm8Loader::Stm8Loader(const Board& board, const std::string& tty) : line_{lineAt(board, tty)}
{
    *next_ = 1;
    *version_ = {'0', '0'};
    line_.onReceive([this](SerialLine& line, ByteView received) {
        if (received.size() == kFrameSize && received[0] == 0xBB) {
            // Recorded before byte 9 tells the two kinds apart, so frames() has both. A start
            // frame gets no answer: it rewinds the expected number but leaves earlier blocks in
            // the journal, where image() still finds them.
            frames_.append(0, received);
            if (received[9] == 0x07) {
                // The version query: the version at bytes 17 and 18 of a frame of the same shape.
                Bytes reply(kFrameSize, 0);
                reply[17] = static_cast<uint8_t>((*version_)[0]);
                reply[18] = static_cast<uint8_t>((*version_)[1]);
                line.send(reply);
            } else {
                *next_ = 1;
                *ended_ = 0;
            }
            return;
        }
        if (received.size() == 1 && received[0] == kEot) {
            manner_.reply(line, {kAck}, {kNak});
            *ended_ = 1;
            return;
        }
        // Start byte, number, complement of the number, 128 data bytes and their sum: block 1
        // begins 01 01 FE. A malformed block gets no answer, while a wrong sum gets a NAK.
        if (received.size() != 132 || received[0] != 0x01 || received[2] != 0xFF - received[1])
            return;
        uint8_t sum = 0;
        for (size_t at = 3; at < 131; ++at)
            sum = static_cast<uint8_t>(sum + received[at]);
        if (sum != received[131]) {
            line.send(Bytes{kNak});
            return;
        }
        // Only the low byte of the counter is compared, so block 255 is followed by 0. Storing
        // comes before the answer: a block that manner_ refuses is already kept, and its repeat is
        // not stored twice.
        if (received[1] == static_cast<uint8_t>(*next_)) {
            blocks_.append(received[1], received.subspan(3, 128));
            ++*next_;
        }
        manner_.reply(line, {kAck}, {kNak});
    });
}

Bytes Stm8Loader::image() const
{
    return joined(blocks_);
}

std::vector<Bytes> Stm8Loader::frames() const
{
    std::vector<Bytes> all;
    for (const Journal::Entry& entry : frames_.entries())
        all.push_back(entry.data);
    return all;
}

void Stm8Loader::setVersion(char first, char second)
{
    *version_ = {first, second};
}

Xmodem1KLoader::Xmodem1KLoader(const Board& board, const std::string& tty) : line_{lineAt(board, tty)}
{
    line_.onReceive([this](SerialLine& line, ByteView received) {
        if (received.size() == kFrameSize && received[0] == 0xBB) {
            *next_ = 0;
            *ended_ = 0;
            // This NAK invites the first packet, as an XMODEM receiver does, and goes out whatever
            // the manner.
            line.send(Bytes{kNak});
            return;
        }
        if (received.size() == 6 && received[0] == kEot && memcmp(received.data() + 1, "qxled", 5) == 0) {
            *ended_ = 1;
            manner_.reply(line, {kAck}, {kNak});
            return;
        }
        if (received.size() != 1029 || received[0] != 0x02 || received[2] != 0xFF - received[1])
            return;
        uint16_t sum = 0;
        for (size_t at = 3; at < 1027; ++at)
            sum = static_cast<uint16_t>(sum + received[at]);
        // The sum wraps at 16 bits; 0x1234 arrives as 34 12.
        if (received[1027] != (sum & 0xFF) || received[1028] != (sum >> 8)) {
            line.send(Bytes{kNak});
            return;
        }
        if (received[1] == static_cast<uint8_t>(*next_)) {
            packets_.append(received[1], received.subspan(3, 1024));
            ++*next_;
        }
        manner_.reply(line, {kAck}, {kNak});
    });
}

Bytes Xmodem1KLoader::image() const
{
    return joined(packets_);
}

Stm32BootLoader::Stm32BootLoader(const Board& board, const std::string& tty, uint16_t pid, Bytes offered)
    : pid_{pid}, offered_{std::move(offered)}
{
    // The callback holds this object's address, so the loader must stay in place while the line
    // can call it.
    lineAt(board, tty).onReceive([this](SerialLine& line, ByteView received) { line.send(answer(received)); });
}

// Flash contents, refusals and a half-finished command carry over to the new part.
void Stm32BootLoader::become(uint16_t pid, Bytes offered)
{
    pid_ = pid;
    offered_ = std::move(offered);
}

void Stm32BootLoader::refuse(uint8_t code, bool silently)
{
    refused_[code] = silently;
}

Bytes Stm32BootLoader::flash(uint32_t address, size_t size) const
{
    Bytes bytes;
    for (size_t at = 0; at < size; ++at) {
        const auto found = flash_.find(address + at);
        // Addresses not written since the last erase read as 0xFF, as erased flash does.
        bytes.push_back(found == flash_.end() ? 0xFF : found->second);
    }
    return bytes;
}

Bytes Stm32BootLoader::answer(ByteView received)
{
    const auto u32Big = [](ByteView bytes) {
        return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    };
    const Next next = next_;
    // Reset first, so that a step that asks for no follow-up, a refused command included, leaves
    // the loader waiting for a command.
    next_ = Next::Command;
    switch (next) {
    case Next::Command:
        break;
    case Next::EraseFrame:
        // The frame's content is not examined: any erase clears the whole flash.
        erased = true;
        flash_.clear();
        return {kAck};
    case Next::ReadAddress:
    case Next::WriteAddress:
        address_ = u32Big(received);
        next_ = next == Next::ReadAddress ? Next::ReadCount : Next::WriteData;
        return {kAck};
    case Next::ReadCount: {
        Bytes reply{kAck};
        // The count byte is one less than the length: 0xFF asks for 256 bytes, of which shortRead
        // delivers 127.
        const Bytes data = flash(address_, shortRead ? received[0] / 2U : received[0] + 1U);
        reply.insert(reply.end(), data.begin(), data.end());
        return reply;
    }
    case Next::WriteData:
        // This count is one less too: 0x03 stores received[1] to received[4].
        for (size_t at = 0; at <= received[0]; ++at)
            flash_[address_ + at] = received[1 + at];
        return {kAck};
    }
    if (received.size() == 1 && received[0] == 0x7F)
        return {synchronised ? uint8_t{0x1F} : kAck};
    // A command is its code and the code's complement, such as 11 EE.
    if (received.size() != 2 || received[1] != (received[0] ^ 0xFF))
        return {0x1F};
    const uint8_t code = received[0];
    if (const auto refused = refused_.find(code); refused != refused_.end())
        return refused->second ? Bytes{} : Bytes{0x1F};
    switch (code) {
    case 0x00: {
        // The length leaves out one byte: with eight codes offered it says 8, and nine bytes
        // follow before the closing acknowledgement.
        Bytes reply{kAck, static_cast<uint8_t>(offered_.size()), 0x31};
        reply.insert(reply.end(), offered_.begin(), offered_.end());
        reply.push_back(kAck);
        return reply;
    }
    case 0x01:
        return hex("79 31 00 00 79");
    case 0x02:
        return {kAck, 0x01, static_cast<uint8_t>(pid_ >> 8), static_cast<uint8_t>(pid_), kAck};
    case 0x43:
    case 0x44:
    case 0x45:
        next_ = Next::EraseFrame;
        return {kAck};
    case 0x11:
        next_ = Next::ReadAddress;
        return {kAck};
    case 0x31:
    case 0x32:
        next_ = Next::WriteAddress;
        return {kAck};
    default:
        // The count byte of a read, sent as a command.
        return {kAck};
    }
}

} // namespace sim
