/*
 * Serves the EEPROM driver's three requests from cells in the board's storage. For a read or a
 * write, Node::ioctl() decodes the record, notes it, checks the range, applies the faults that a
 * test has set and then calls the chip's read() or write(). The fault counters lie in shared
 * memory, so a test can set them while another process makes the requests.
 */
#include "sim/storage/eeprom.h"

#include "sim/fuzzed.h"

#include <cstring>

namespace sim {
namespace {

constexpr uint32_t kGetAttributes = 0xc01c5102;
constexpr uint32_t kRead = 0xc0185101;
constexpr uint32_t kWrite = 0xc0185100;

// Takes one from the counter and tells whether there was one to take: set to 2, it gives true,
// true, then false. The exchange keeps two callers from using up the same failure.
bool strikes(std::atomic<int>& counter)
{
    int left = counter.load();
    while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

} // namespace

class Eeprom::Node : public Device {
public:
    explicit Node(Eeprom& chip) : chip_{chip} {}

    int ioctl(int /*fd*/, uint32_t request, void* argument) override
    {
        if (request == kGetAttributes) {
            Bytes attributes = words({kInfo0, chip_.shape_.pageSize, 0, chip_.shape_.capacity, 0, 0, 0});
            fuzzed::fill(fuzzed::EepromDescription, attributes);
            memcpy(argument, attributes.data(), attributes.size());
            return 0;
        }
        if (request != kRead && request != kWrite)
            return -ENOTTY;
        const Bytes record = bytesAt(argument, 12);
        const uint32_t address = u32At(record, 0);
        auto* buffer = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(u32At(record, 4)));
        const uint32_t length = u32At(record, 8);
        note(request == kRead ? "read" : "write", address, length);
        // Added in 64 bits, as 0xfffffff0 + 0x20 would wrap to 0x10 in 32 and pass.
        if (uint64_t{address} + length > chip_.shape_.capacity) {
            ++*chip_.outside_;
            return -EINVAL;
        }
        if (request == kRead) {
            // The constructor sets this to the capacity, an address that no request within range
            // covers.
            const auto failing = static_cast<uint32_t>(chip_.failingAddress_->load());
            if (strikes(*chip_.failingReads_) || (failing >= address && failing - address < length))
                return -EIO;
            const Bytes bytes = chip_.read(address, length);
            std::ranges::copy(bytes, buffer);
            return 0;
        }
        ++*chip_.writes_;
        // Must come before strikes(): with failWriteAt(3, 2) the third write brings the count to
        // 0, loads 2 failures and takes the first itself; the fourth takes the other.
        if (*chip_.untilFailure_ > 0 && --*chip_.untilFailure_ == 0)
            *chip_.failingWrites_ = chip_.failuresThen_->load();
        if (strikes(*chip_.failingWrites_))
            return -EIO;
        // Writes that failed above do not count towards the power cut. The last one stores 32 of
        // 64 bytes before the process ends.
        const bool isLast = *chip_.untilPowerCut_ > 0 && --*chip_.untilPowerCut_ == 0;
        chip_.write(address, {buffer, isLast ? length / 2 : length});
        if (isLast)
            endProcess(Ending::PowerCut);
        return 0;
    }

private:
    void note(const char* what, uint32_t address, uint32_t length) const
    {
        char line[48];
        const int size = snprintf(line, sizeof line, "%s %x %x", what, address, length);
        chip_.requests_.append(0, bytesAt(line, size));
    }

    Eeprom& chip_;
};

Eeprom::Eeprom(const Board& board, uint32_t chip, Shape shape)
    : shape_{shape}, cells_{board.storage("eeprom" + std::to_string(chip), shape.capacity)}
{
    const std::string node = chip == 0 ? "/dev/kemEEPROM" : "/dev/kemEEPROM" + std::to_string(chip);
    *failingAddress_ = static_cast<int>(shape.capacity);
    board.attach<Node>(node, *this);
}

Bytes Eeprom::read(uint32_t address, size_t size) const
{
    Bytes bytes(size);
    // On a chip blank with 0xff, 0x12 is held as 0xed. The caller must keep within the capacity.
    for (size_t index = 0; index < size; ++index)
        bytes[index] = cells_[address + index] ^ shape_.blank;
    return bytes;
}

void Eeprom::write(uint32_t address, ByteView bytes) const
{
    for (size_t index = 0; index < bytes.size(); ++index)
        cells_[address + index] = bytes[index] ^ shape_.blank;
}

std::vector<std::string> Eeprom::requests() const
{
    std::vector<std::string> all;
    for (const Journal::Entry& entry : requests_.entries())
        all.emplace_back(entry.data.begin(), entry.data.end());
    return all;
}

} // namespace sim
