/*
 * Models the requests of the micro-controller's node and the reads and writes of the M-Bus node.
 * One handler per request number journals the argument first, then takes data from it or writes
 * the answer over it; card requests branch off to card(), which keeps its own record. Setters
 * prepare the answers under the mutex that the requests take to read them. Bytes for the library
 * wait in queues filled by send(), and bytes from it end in the wire journal.
 */
#include "sim/serial/mcu_chip.h"

#include "sim/core/identity.h"
#include "sim/fuzzed.h"
#include "sim/serial/serial_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sim {
namespace {

/// A request is the base with the command's number in its low byte.
constexpr uint32_t kRequestBase = 0xc0044d00;

/// The commands' numbers.
namespace command {
constexpr uint32_t kWriteLcd = 0x00;
constexpr uint32_t kSetTime = 0x01;
constexpr uint32_t kFaceboardState = 0x03;
constexpr uint32_t kKeyState = 0x04;
constexpr uint32_t kUartConfig = 0x0a;
constexpr uint32_t kUartSend = 0x0b;
constexpr uint32_t kUartGet = 0x0c;
constexpr uint32_t kCanSend = 0x0d;
constexpr uint32_t kCanGet = 0x0e;
constexpr uint32_t kResetIp = 0x0f;
constexpr uint32_t kResetMcu = 0x11;
constexpr uint32_t kVersion = 0x12;
constexpr uint32_t kCrypto = 0x13;
constexpr uint32_t kCurrentLoop = 0x14;
constexpr uint32_t kPowerState = 0x15;
constexpr uint32_t kPowerSwitch = 0x16;
constexpr uint32_t kCaps = 0x10;
constexpr uint32_t kKeyStateEx = 0x19;
constexpr uint32_t kModuleRecord = 0x22;
constexpr uint32_t kModuleCount = 0x23;
constexpr uint32_t kNetlinkState = 0x1b;
constexpr uint32_t kPutCardNumber = 0x1c;
constexpr uint32_t kReadPassword = 0x1d;
constexpr uint32_t kCardConfig = 0x1e;
constexpr uint32_t kReadCardNumber = 0x1f;
constexpr uint32_t kCardStatus = 0x20;
constexpr uint32_t kSpiClearFifo = 0x25;
// The constructor registers handlers up to this number, so it has to stay the highest of the
// commands.
constexpr uint32_t kLast = kSpiClearFifo;
} // namespace command

/// A UART or CAN transfer: a reserved word, the channel, the length, the data's address.
namespace uartData {
// kChannel and kLength count 32-bit words, for wordOf(), while kData is a byte offset: the channel
// is at byte 4, the length at byte 8, and the address fills the last 4 of the 16 bytes, which
// presumes 32-bit pointers.
constexpr size_t kSize = 16;
constexpr size_t kChannel = 1;
constexpr size_t kLength = 2;
constexpr size_t kData = 12;
} // namespace uartData

/// A card request: two reserved words, the length, then the data's address or (for the card's number) the data.
namespace cardData {
constexpr size_t kHeader = 12;
constexpr size_t kLength = 2;
constexpr size_t kNumberBytes = 44;
constexpr size_t kNumberRecord = kHeader + kNumberBytes;
constexpr size_t kPasswordBytes = 32;
/// The most that the driver copies in.
constexpr size_t kMostData = 256;
} // namespace cardData

constexpr size_t kTimeSize = 28;
/// The power switch's word and the byte after it, and the network link's state.
constexpr size_t kTwoWordSize = 8;
constexpr size_t kWordSize = 4;
constexpr size_t kOtherRecordSize = 32;

/// What the journal records for a request without an argument.
constexpr uint32_t kNoArgument = 0xdead;

/// The version answer fills the start of its record.
constexpr size_t kVersionSize = 32;
/// The capabilities, and the record of one module position.
constexpr size_t kCapsSize = 64;
constexpr size_t kModuleRecordSize = 76;
/// The power state's words follow the record's first word.
constexpr size_t kPowerStateWord = 1;

constexpr uint32_t kMbusGetInfo = 0xc0044d02;

/// The M-Bus driver's description of its channels.
namespace mbusInfo {
constexpr size_t kSize = 48;
constexpr size_t kChannelCount = 0;
constexpr size_t kChannelTypes = 4;
} // namespace mbusInfo

/// How much of each request's argument is there to record.
size_t recordedOf(uint32_t number)
{
    // The journal reads this many bytes from the library's own argument, so a size must not pass
    // the record that the request really carries. Numbers without a case, such as the version's,
    // take 32.
    switch (number) {
    case command::kWriteLcd:
    case command::kUartConfig:
    case command::kUartSend:
    case command::kUartGet:
    case command::kCanSend:
    case command::kCanGet:
        return uartData::kSize;
    case command::kSetTime:
        return kTimeSize;
    case command::kPowerSwitch:
    case command::kNetlinkState:
        return kTwoWordSize;
    case command::kFaceboardState:
    case command::kKeyState:
    case command::kResetIp:
    case command::kResetMcu:
    case command::kCrypto:
    case command::kCurrentLoop:
    case command::kKeyStateEx:
    case command::kSpiClearFifo:
    case command::kCardStatus:
        return kWordSize;
    case command::kReadCardNumber:
        return cardData::kNumberRecord;
    case command::kPutCardNumber:
    case command::kReadPassword:
    case command::kCardConfig:
        return uartData::kSize;
    default:
        return kOtherRecordSize;
    }
}

uint32_t& wordOf(void* argument, size_t index)
{
    return static_cast<uint32_t*>(argument)[index];
}

uint8_t* dataOf(void* argument)
{
    uint8_t* data = nullptr;
    memcpy(&data, static_cast<uint8_t*>(argument) + uartData::kData, sizeof data);
    return data;
}

/// Copies as the driver's copy from or to the library's memory does, through the kernel: where that would fault, it
/// gives false, where a plain copy would crash the model.
bool copied(void* to, const void* from, size_t size)
{
    if (size == 0)
        return true;
    int ends[2];
    if (!to || !from || pipe(ends) != 0)
        return false;
    // The kernel reports a bad address as a failed write or read. The read runs only after a whole
    // write, since it would block on an empty pipe whose write end is open. Both run on one
    // thread, so the size must fit the pipe's buffer; callers pass at most 256 bytes.
    const bool whole = write(ends[1], from, size) == static_cast<ssize_t>(size) &&
                       read(ends[0], to, size) == static_cast<ssize_t>(size);
    close(ends[0]);
    close(ends[1]);
    return whole;
}

/// The bytes at an address that the library hands the driver, or nothing where the copy would fault.
std::optional<Bytes> copiedFrom(const void* data, size_t size)
{
    // The length comes from the library, so it is bounded before the buffer is made: 256 passes,
    // 257 gives nothing and card() answers -EFAULT.
    if (size > cardData::kMostData)
        return std::nullopt;
    Bytes bytes(size);
    return copied(bytes.data(), data, size) ? std::optional{bytes} : std::nullopt;
}

bool isCardCommand(uint32_t number)
{
    return number >= command::kPutCardNumber && number <= command::kReadCardNumber;
}

} // namespace

McuChip::McuChip(const Board& board) : node_{fitWaitableNode(board, kMcuNode)}
{
    for (uint32_t number = 0; number <= command::kLast; ++number) {
        node_.on(kRequestBase | number, 0, [this, number](void* argument) {
            // card() journals these itself, as what it records depends on the request; falling
            // through would log them twice.
            if (argument && isCardCommand(number))
                return card(number, argument);
            // Recorded before the switch, because several cases write their answer over the
            // argument and the journal is to keep what the library passed.
            node_.journal().append(number, argument ? bytesAt(argument, recordedOf(number)) : words({kNoArgument}));
            if (!argument)
                return 0;
            switch (number) {
            case command::kUartSend:
            case command::kCanSend:
                wire_.append(wordOf(argument, uartData::kChannel),
                             bytesAt(dataOf(argument), wordOf(argument, uartData::kLength)));
                return 0;
            case command::kUartConfig:
                settings_.append(wordOf(argument, uartData::kChannel),
                                 bytesAt(dataOf(argument), wordOf(argument, uartData::kLength)));
                return 0;
            case command::kUartGet:
            case command::kCanGet:
                return deliver(argument, number == command::kCanGet);
            case command::kVersion: {
                const std::lock_guard lock{mutex_};
                // The type and index are read before the answer overwrites them. With a version
                // set for {4, 0} only, {4, 0} gets it and {4, 1} fails with -EIO; with none set,
                // any pair gets the common version.
                const auto module = versions_.find({wordOf(argument, 0), wordOf(argument, 1)});
                if (module != versions_.end())
                    std::ranges::copy(module->second, static_cast<uint8_t*>(argument));
                else if (!versions_.empty())
                    return -EIO;
                else
                    std::ranges::copy(version_, static_cast<uint8_t*>(argument));
                return 0;
            }
            case command::kCaps: {
                const std::lock_guard lock{mutex_};
                std::ranges::copy(caps_, static_cast<uint8_t*>(argument));
                return 0;
            }
            case command::kModuleCount: {
                const std::lock_guard lock{mutex_};
                wordOf(argument, 0) = moduleCount_;
                return 0;
            }
            case command::kModuleRecord: {
                const std::lock_guard lock{mutex_};
                // Records go round in turn: with three, four requests give 0, 1, 2 and 0. The
                // check for an empty list also keeps the modulo from dividing by zero.
                if (!modules_.empty())
                    std::ranges::copy(modules_[nextModule_++ % modules_.size()], static_cast<uint8_t*>(argument));
                return 0;
            }
            case command::kPowerState: {
                const std::lock_guard lock{mutex_};
                memcpy(&wordOf(argument, kPowerStateWord), powerState_.data(), sizeof powerState_);
                return 0;
            }
            default:
                return 0;
            }
        });
    }
}

// Serves a get from the queue of its channel, with UART and CAN kept apart. The length word is the
// room on entry and the number delivered on return: with 10 bytes waiting and room for 4, it hands
// out 4, sets the length to 4 and keeps 6. A channel that was never sent anything gets an empty
// queue from the map, so the length becomes 0 and the request still succeeds.
int McuChip::deliver(void* argument, bool can)
{
    const std::lock_guard lock{mutex_};
    Bytes& waiting = input_[{can, wordOf(argument, uartData::kChannel)}];
    const size_t count = std::min<size_t>(wordOf(argument, uartData::kLength), waiting.size());
    std::copy_n(waiting.begin(), count, dataOf(argument));
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<ptrdiff_t>(count));
    wordOf(argument, uartData::kLength) = static_cast<uint32_t>(count);
    return 0;
}

// Serves the four card requests under one lock. Each branch journals before it writes to the
// library's memory, so the record shows the length as it was passed and not the one written back.
int McuChip::card(uint32_t number, void* argument)
{
    const Bytes header = bytesAt(argument, cardData::kHeader);
    const std::lock_guard lock{mutex_};
    if (number == command::kReadCardNumber) {
        node_.journal().append(number, bytesAt(argument, cardData::kNumberRecord));
        // A faulty driver may say more than the record holds; it writes no further than the record.
        const size_t count = std::min(card_.size(), cardData::kNumberBytes);
        std::copy_n(card_.begin(), count, static_cast<uint8_t*>(argument) + cardData::kHeader);
        wordOf(argument, cardData::kLength) = static_cast<uint32_t>(card_.size());
        return 0;
    }
    if (number == command::kReadPassword) {
        node_.journal().append(number, header);
        // The block goes through the address in the record, and a failed copy returns before the
        // length is changed. The copy stops at 32 bytes, while the length tells the full size of
        // what was set.
        if (!copied(dataOf(argument), password_.data(), std::min(password_.size(), cardData::kPasswordBytes)))
            return -EFAULT;
        wordOf(argument, cardData::kLength) = static_cast<uint32_t>(password_.size());
        return 0;
    }
    // The configuration and a card's number, which the driver copies in; the reader may answer over the number.
    const std::optional<Bytes> data = copiedFrom(dataOf(argument), wordOf(argument, cardData::kLength));
    node_.journal().append(number, data ? join({header, *data}) : header);
    if (!data)
        return -EFAULT;
    // Overwrites no more than the library passed: a number of 2 bytes gets only the first 2 of the
    // word's 4.
    if (number == command::kPutCardNumber && cardAnswer_) {
        copied(dataOf(argument), &*cardAnswer_, std::min(data->size(), sizeof *cardAnswer_));
    }
    return 0;
}

void McuChip::holdCard(ByteView number)
{
    const std::lock_guard lock{mutex_};
    card_.assign(number.begin(), number.end());
}

void McuChip::takeCard()
{
    // holdCard() takes the mutex, which is not recursive, so it must not be held here.
    holdCard({});
}

void McuChip::setPassword(ByteView password)
{
    const std::lock_guard lock{mutex_};
    password_.assign(password.begin(), password.end());
}

void McuChip::answerCardNumbers(uint32_t word)
{
    const std::lock_guard lock{mutex_};
    cardAnswer_ = word;
}

void McuChip::send(uint32_t channel, ByteView bytes, bool can)
{
    const std::lock_guard lock{mutex_};
    // Appended to whatever still waits, so sends of 3 and 5 bytes can leave in one get of 8.
    Bytes& waiting = input_[{can, channel}];
    waiting.insert(waiting.end(), bytes.begin(), bytes.end());
}

void McuChip::setVersion(ByteView version)
{
    const std::lock_guard lock{mutex_};
    // Cut to 32 bytes here, so the version request can copy it out without a limit of its own.
    version_.assign(version.begin(),
                    version.begin() + static_cast<ptrdiff_t>(std::min<size_t>(version.size(), kVersionSize)));
}

void McuChip::setCaps(ByteView caps)
{
    const std::lock_guard lock{mutex_};
    caps_.assign(caps.begin(), caps.begin() + static_cast<ptrdiff_t>(std::min<size_t>(caps.size(), kCapsSize)));
}

void McuChip::setModuleVersion(uint32_t type, uint32_t index, ByteView version)
{
    const std::lock_guard lock{mutex_};
    // Stored at full length and copied whole into the record on a request, so it has to fit there.
    versions_[{type, index}] = Bytes(version.begin(), version.end());
}

void McuChip::setModules(std::vector<Bytes> records, std::optional<uint32_t> count)
{
    const std::lock_guard lock{mutex_};
    for (Bytes& record : records)
        record.resize(kModuleRecordSize);
    // Counted before the move empties the list. A given count may differ from the number of
    // records, which by now are all 76 bytes long, padded with zeros or cut.
    moduleCount_ = count.value_or(static_cast<uint32_t>(records.size()));
    modules_ = std::move(records);
    nextModule_ = 0;
}

void McuChip::setPowerState(std::array<uint32_t, 4> words)
{
    const std::lock_guard lock{mutex_};
    powerState_ = words;
}

Bytes McuChip::lastArgument(uint32_t number) const
{
    Bytes last;
    for (const Journal::Entry& entry : node_.journal().entries()) {
        // Later entries replace earlier ones, so the last match stays. The tag is the request's
        // low byte, 0x0b for a UART send, not the whole request.
        if (entry.tag == number)
            last = entry.data;
    }
    return last;
}

McuChip& fitMcuChip(const Board& board)
{
    // Nothing here deletes the chip, whose address the node's handlers hold.
    return *new McuChip(board);
}

McuChip& fitCardReader(const Board& board, uint32_t readers)
{
    constexpr uint32_t kReaderConfig = 0xc0044d41;
    constexpr uint32_t kSecretKey = 0xc0044d53;
    constexpr size_t kKeySize = 32;
    board.node(kMiscNode).answer(kReaderConfig, words({readers})).accept(kSecretKey, kKeySize);
    return board.part<McuChip>();
}

Mbus::Mbus(uint32_t channelCount, std::vector<uint8_t> types)
{
    Record description{mbusInfo::kSize};
    // Two channels of types 1 and 2 give the word 2 at byte 0, then the bytes 1 and 2 from byte 4.
    description.u32(mbusInfo::kChannelCount, channelCount).put(mbusInfo::kChannelTypes, types);
    answer(kMbusGetInfo, description);
}

void Mbus::send(ByteView bytes)
{
    const std::lock_guard lock{mutex_};
    input_.insert(input_.end(), bytes.begin(), bytes.end());
}

ssize_t Mbus::read(int /*fd*/, std::span<uint8_t> into)
{
    // A frame from the fuzzer goes out in place of the queued input, which stays for a later read.
    if (const std::optional<Bytes> frame = fuzzed::frame(fuzzed::SerialFrames, into.size())) {
        std::ranges::copy(*frame, into.begin());
        return static_cast<ssize_t>(frame->size());
    }
    const std::lock_guard lock{mutex_};
    // With nothing waiting, the count and so the result is 0.
    const size_t count = std::min(into.size(), input_.size());
    std::copy_n(input_.begin(), count, into.begin());
    input_.erase(input_.begin(), input_.begin() + static_cast<ptrdiff_t>(count));
    return static_cast<ssize_t>(count);
}

ssize_t Mbus::write(int /*fd*/, ByteView from)
{
    wire_.append(0, from);
    return static_cast<ssize_t>(from.size());
}

Mbus& fitMbus(const Board& board, uint32_t channelCount, std::vector<uint8_t> types)
{
    return board.attach<Mbus>(kMbusNode, channelCount, std::move(types));
}

} // namespace sim
