/*
 * Simulates a fingerprint module that is driven through SG_IO: one exchange sends a request
 * packet, and a later one fetches the answer. ModuleNode decodes the 32-bit header and checks that
 * the descriptor is still valid. Then fuzzer input, a queued fault or the model itself settles the
 * exchange, where take prepares an answer and give hands it out. The node, the power-reset
 * callback and the test's setters work on one State, whose spin lock guards the model. A request
 * must come before its fetch, since an answer is given once.
 */
#include "sim/peripherals/usb_finger.h"

#include "sim/fuzzed.h"
#include "sim/motion/spin_lock.h"
#include "sim/peripherals/finger_module.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace sim {
namespace {

constexpr size_t kTemplateSize = 810;
constexpr size_t kSlots = 128;
constexpr size_t kImageSize = 256 * 288;
// The parts add up to kImageSize: 32768 + 32768 + 8192 = 73728 = 256 * 288.
constexpr uint32_t kImageParts[] = {32768, 32768, 8192};
constexpr size_t kLargestAnswer = 1024;
constexpr size_t kMostFaults = 32;
constexpr size_t kMostScripts = 16;

// The SG_IO header as the driver lays it out for 32-bit programs.
constexpr size_t kDirectionAt = 4;
constexpr size_t kCmdLengthAt = 8;
constexpr size_t kSenseRoomAt = 9;
constexpr size_t kTransferLengthAt = 12;
constexpr size_t kTransferAt = 16;
// From here on the offsets hold for 4-byte pointers alone, as wider ones would push the later
// fields back.
constexpr size_t kCommandAt = 20;
constexpr size_t kSenseAt = 24;
constexpr size_t kStatusAt = 44;
constexpr size_t kSenseWrittenAt = 47;
constexpr size_t kHostStatusAt = 48;
constexpr size_t kDriverStatusAt = 50;
constexpr size_t kResidueAt = 52;
constexpr size_t kHeaderSize = 64;
constexpr int kToDevice = -2;
constexpr int kFromDevice = -3;
constexpr uint16_t kDriverSense = 8;
constexpr uint32_t kGetScsiId = 0x2276;
constexpr uint32_t kSgIo = 0x2285;
constexpr size_t kScsiTypeAt = 16;
constexpr size_t kScsiIdSize = 32;

// The module's statuses.
constexpr uint16_t kNoFinger = 4;
constexpr uint16_t kBadPacket = 1;
constexpr uint16_t kNoMatch = 9;
constexpr uint16_t kMergeFailed = 10;
constexpr uint16_t kBadIndex = 11;
constexpr uint16_t kEmptySlot = 12;
constexpr uint16_t kAlreadyStored = 18;

// The two marker bytes, eight FF and two zeros fill bytes 0 to 11. The code follows at 12, a byte
// of 1 at 14 and the payload length at 15.
constexpr uint8_t kFrameStart[] = {0xEF, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};

// CRC-16 with polynomial 0x1021 from 0, high bit first. The single byte 0x01 gives 0x1021. Packets
// carry the result low byte first.
uint16_t xmodem(ByteView bytes)
{
    uint16_t crc = 0;
    for (const uint8_t byte : bytes) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Copies the bytes out, because the header is a plain byte buffer and a cast could break alignment
// and aliasing rules.
template <class T>
T field(const uint8_t* header, size_t at)
{
    T value;
    memcpy(&value, header + at, sizeof value);
    return value;
}

template <class T>
void setField(uint8_t* header, size_t at, T value)
{
    memcpy(header + at, &value, sizeof value);
}

// Widens a 32-bit address from the header, so the program's buffers must lie where 32 bits can
// reach them.
template <class T>
T* pointerField(const uint8_t* header, size_t at)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(field<uint32_t>(header, at)));
}

} // namespace

struct UsbFingerModule::State {
    // A ScsiFault in fixed-size form, with the direction it applies to and the number of exchanges
    // it lets pass first. Just the first senseLength bytes of sense count.
    struct Fault {
        bool onFetch;
        int skip;
        int ioctlError;
        uint8_t status;
        uint16_t host;
        uint16_t driver;
        uint8_t senseLength;
        uint8_t sense[32];
        bool empty;
        bool badChecksum;
        bool unframed;
    };
    // An entry whose times is 0 or less is free, and answerStatus may overwrite it.
    struct Script {
        uint16_t code;
        uint16_t status;
        int times;
    };
    struct Slot {
        bool used;
        uint8_t bytes[kTemplateSize];
    };

    std::atomic<uint32_t> lock;
    char name[21];
    char version[21];
    int32_t capacity;
    uint32_t serial;
    uint32_t finger;
    Slot slots[kSlots];
    /// The features of buffers 1 and 2, and the template that merges them.
    Slot features[3];
    Slot merged;
    uint8_t answer[kLargestAnswer];
    // Zero means that no answer is waiting. The bytes in answer stay after a fetch; this length
    // alone tells whether they may be given.
    uint32_t answerLength;
    /// After 804: the next image part to give, and whose image.
    int imagePart = -1;
    uint32_t imageFinger;
    Fault faults[kMostFaults];
    size_t faultCount;
    Script scripts[kMostScripts];
    // absentConfig is the setting that each power reset copies into absentOpens, the running
    // count. In absentOpens, 0 means present, a positive number is the refusals left, and a
    // negative one means away until comeBack.
    int absentConfig;
    int absentOpens;
    // Goes up with each power reset. Descriptors remember the value at their open, which is how
    // older ones are told apart.
    uint32_t generation;
    std::atomic<int> powerResets;
    Journal requests;
    Journal blocks;

    /// The status that a script gives the command, if any.
    bool scripted(uint16_t code, uint16_t& status)
    {
        // The first live entry for the code wins and loses one of its times, so several scripts
        // for one code run in the order of their entries.
        for (Script& script : scripts) {
            if (script.times > 0 && script.code == code) {
                --script.times;
                status = script.status;
                return true;
            }
        }
        return false;
    }

    /// The first fault of that direction that is due, taken off the queue.
    bool takeFault(bool onFetch, Fault& fault)
    {
        for (size_t at = 0; at < faultCount; ++at) {
            if (faults[at].onFetch != onFetch)
                continue;
            // A waiting fault holds back the later ones of its direction. With A queued at skip 2
            // and then B at skip 0, fetches 1 and 2 are sound, fetch 3 meets A and fetch 4 meets
            // B.
            if (faults[at].skip > 0) {
                --faults[at].skip;
                return false;
            }
            fault = faults[at];
            std::copy(faults + at + 1, faults + faultCount, faults + at);
            --faultCount;
            return true;
        }
        return false;
    }

    /// Frames the answer in place: a fetch for a finger must not allocate, as the library's poll does not.
    void answerWith(uint16_t code, uint16_t status, ByteView data, size_t length)
    {
        // The length is that of the whole packet, and 19 bytes of it are the 17 before the payload
        // and the 2 of the checksum. The payload starts with the status, so 21 carries no data, 25
        // carries 4 bytes and 831 a template of 810.
        const size_t payload = length - 19;
        memset(answer, 0, length);
        memcpy(answer, kFrameStart, sizeof kFrameStart);
        setField<uint16_t>(answer, 12, code);
        answer[14] = 1;
        setField<uint16_t>(answer, 15, uint16_t(payload));
        setField<uint16_t>(answer, 17, status);
        // Longer data is cut to the room left. Shorter data keeps the zeros written above, so
        // callers may pass none at all.
        std::copy_n(data.begin(), std::min(data.size(), payload - 2), answer + 19);
        // Comes last, as the checksum covers everything before it, status and data included.
        setField<uint16_t>(answer, 17 + payload, xmodem({answer, 17 + payload}));
        answerLength = uint32_t(length);
    }

    // The lowest unused index below both the capacity and kSlots, or -1 when there is none.
    int freeSlot() const
    {
        for (size_t index = 0; index < size_t(capacity) && index < kSlots; ++index) {
            if (!slots[index].used)
                return int(index);
        }
        return -1;
    }

    // Finds a template by exact comparison, which is enough because a finger number stands for one
    // fixed template. It looks through all slots, those above the capacity too.
    int slotHolding(const uint8_t* bytes) const
    {
        for (size_t index = 0; index < kSlots; ++index) {
            if (slots[index].used && memcmp(slots[index].bytes, bytes, kTemplateSize) == 0)
                return int(index);
        }
        return -1;
    }

    // With a capacity of 100, index 99 is valid and 100 is not. The second test keeps a larger
    // capacity from reaching past the array.
    bool validIndex(uint32_t index) const { return index < uint32_t(capacity) && index < kSlots; }

    /// Takes a request packet and prepares its answer.
    void take(ByteView request)
    {
        const uint16_t code = request.size() >= 17 ? u16At(request, 12) : 0;
        // Recorded before any check, so malformed packets show up in the journal, under code 0
        // when they are too short to hold one.
        requests.append(code, request);
        const size_t payloadLength = request.size() >= 17 ? u16At(request, 15) : 0;
        // The size test leads, so that the reads after it stay inside the packet. A payload of 4
        // bytes needs a packet of 23.
        const bool sound = request.size() == 19 + payloadLength && request[0] == 0xEF && request[1] == 0x02 &&
                           u16At(request, 17 + payloadLength) == xmodem(request.first(17 + payloadLength));
        const ByteView payload = sound ? request.subspan(17, payloadLength) : ByteView{};
        // Both widths of index are accepted: four bytes or more are read as 32 bits, two or three
        // as 16, and less counts as 0.
        const uint32_t argument = payload.size() >= 4 ? u32At(payload, 0) : payload.size() >= 2 ? u16At(payload, 0) : 0;
        // A new request discards an answer that was not fetched.
        answerLength = 0;
        uint16_t status = 0;
        const bool forced = scripted(code, status);
        if (!sound) {
            answerWith(code, kBadPacket, {}, 21);
            return;
        }
        // A scripted status replaces the command's own. The cases that change slots test forced
        // themselves, so even a scripted 0 leaves the slots as they were.
        auto reply = [&](uint16_t own, ByteView data, size_t length) {
            answerWith(code, forced ? status : own, data, length);
        };
        switch (code) {
        case 803:
            reply(finger ? 0 : kNoFinger, {}, 21);
            break;
        case 804:
            // No packet is prepared here; the next three fetches bring the image raw. The finger
            // is noted now, so that moving it between fetches cannot mix two images.
            imagePart = 0;
            imageFinger = finger;
            break;
        case 805: {
            // The argument names buffer 1 or 2, which is also the index into features, whose entry
            // 0 stays unused. A built feature remains after the finger is lifted.
            const bool built = finger && argument >= 1 && argument <= 2;
            if (built) {
                features[argument].used = true;
                memcpy(features[argument].bytes, fingerTemplate(finger).data(), kTemplateSize);
            }
            reply(built ? 0 : kNoFinger, {}, 21);
            break;
        }
        case 807: {
            // A template that is already held anywhere is refused with 18, ahead of the test of
            // the index. Storing the same merged finger at 3 and then at 5 leaves it at 3 alone.
            const int holder = merged.used ? slotHolding(merged.bytes) : -1;
            const bool fits = merged.used && validIndex(argument) && holder < 0;
            if (fits && !forced)
                slots[argument] = merged;
            reply(holder >= 0 ? kAlreadyStored : fits ? 0 : kBadIndex, {}, 25);
            break;
        }
        case 808: {
            const int holder = features[1].used ? slotHolding(features[1].bytes) : -1;
            // The index goes out low byte first. Without a match, holder is -1 and these bytes are
            // FF FF 00 00 beside status 9.
            const uint8_t index[] = {uint8_t(holder), uint8_t(holder >> 8), 0, 0};
            reply(holder >= 0 ? 0 : kNoMatch, index, 25);
            break;
        }
        case 809:
            // Deleting a slot that is already empty succeeds as well; an index out of range alone
            // gives 11.
            if (validIndex(argument) && !forced)
                slots[argument].used = false;
            reply(validIndex(argument) ? 0 : kBadIndex, {}, 21);
            break;
        case 810:
            if (!forced)
                std::for_each(std::begin(slots), std::end(slots), [](Slot& slot) { slot.used = false; });
            reply(0, {}, 21);
            break;
        case 812:
            reply(features[1].used ? 0 : kEmptySlot, {features[1].bytes, kTemplateSize}, 831);
            break;
        case 817: {
            // The table's 124 bytes and the 21 around them make 145. It is built when the request
            // arrives, so a later setVersion does not reach an answer that is waiting.
            Record table{124};
            table.u32(0, serial).u32(4, uint32_t(capacity)).text(44, name).text(64, version);
            reply(0, table, 145);
            break;
        }
        case 822: {
            // Two placements of one finger give identical features and merge; two different
            // fingers give status 10, and merged keeps what it held.
            const bool same = features[1].used && features[2].used &&
                              memcmp(features[1].bytes, features[2].bytes, kTemplateSize) == 0;
            if (same)
                merged = features[1];
            reply(same ? 0 : kMergeFailed, {}, 23);
            break;
        }
        case 834: {
            // The template follows a 4-byte index, so a whole payload is 814 bytes. The min keeps
            // the cut inside a shorter payload, which then fails the size test.
            const ByteView bytes = payload.subspan(std::min<size_t>(4, payload.size()));
            const bool whole = bytes.size() == kTemplateSize;
            const int holder = whole ? slotHolding(bytes.data()) : -1;
            const bool fits = whole && validIndex(argument) && holder < 0;
            if (fits && !forced) {
                slots[argument].used = true;
                memcpy(slots[argument].bytes, bytes.data(), kTemplateSize);
            }
            reply(holder >= 0 ? kAlreadyStored : fits ? 0 : kBadIndex, {}, 21);
            break;
        }
        case 835: {
            const bool held = validIndex(argument) && slots[argument].used;
            reply(held ? 0 : kEmptySlot, held ? ByteView{slots[argument].bytes, kTemplateSize} : ByteView{}, 831);
            break;
        }
        case 836: {
            const int index = freeSlot();
            // When no slot is free the index is -1, sent as four FF bytes beside status 11.
            reply(index >= 0 ? 0 : kBadIndex, words({uint32_t(index)}), 25);
            break;
        }
        default:
            reply(kBadPacket, {}, 21);
            break;
        }
    }

    /// Serves a fetch of `length` bytes: the next image part, or the prepared answer. Gives the residue.
    uint32_t give(uint8_t* into, uint32_t length, bool badChecksum, bool unframed = false)
    {
        // An image in progress goes ahead of a prepared packet until its last part is given.
        if (imagePart >= 0) {
            const Bytes image = fingerImage(imageFinger);
            // The start is the sum of the earlier parts, so the third begins at 65536.
            uint32_t offset = 0;
            for (int part = 0; part < imagePart; ++part)
                offset += kImageParts[part];
            const uint32_t size = std::min(length, kImageParts[imagePart]);
            memcpy(into, image.data() + offset, size);
            // Each fetch moves on to the next part, even one that asked for less than the whole
            // part. After the third, -1 ends the image.
            imagePart = imagePart + 1 < int(std::size(kImageParts)) ? imagePart + 1 : -1;
            // A fetch of 32768 bytes that meets the last part gets 8192 and a residue of 24576.
            return length - size;
        }
        const uint32_t size = std::min(length, answerLength);
        memcpy(into, answer, size);
        if (badChecksum && size >= 2)
            into[size - 2] ^= 1;
        // The checksum is worked out again over the zeroed start, so the missing marker is the one
        // thing wrong. It also overwrites the flip above when both flags are set.
        if (unframed && size > 4) {
            into[0] = into[1] = 0;
            const uint16_t checksum = xmodem({into, size - 2});
            into[size - 2] = uint8_t(checksum);
            into[size - 1] = uint8_t(checksum >> 8);
        }
        // The answer is spent: another fetch without a new request brings nothing and leaves its
        // whole length as residue.
        answerLength = 0;
        return length - size;
    }
};

namespace {

/// The module's node. A descriptor opened before the latest power reset reaches nothing.
class ModuleNode : public Device {
public:
    explicit ModuleNode(UsbFingerModule::State& state) : state_{state} {}

    int open(int fd, int /*flags*/) override
    {
        const SpinLock lock{state_.lock};
        if (state_.absentOpens != 0) {
            // With a count of 2, two opens fail and the third succeeds. A negative count is not
            // lowered, so it keeps refusing.
            if (state_.absentOpens > 0)
                --state_.absentOpens;
            return -ENODEV;
        }
        const std::lock_guard guard{mutex_};
        // A reused descriptor number gets the current generation, which replaces that of an
        // earlier open.
        generations_[fd] = state_.generation;
        return 0;
    }

    int ioctl(int fd, uint32_t request, void* argument) override
    {
        if (!argument)
            return -EFAULT;
        if (request == kGetScsiId) {
            Record identity{kScsiIdSize};
            identity.u32(kScsiTypeAt, 5);
            memcpy(argument, identity.data(), identity.size());
            return 0;
        }
        if (request != kSgIo)
            return -ENOTTY;
        {
            // The scope releases the spin lock before exchange takes the same one.
            const std::lock_guard guard{mutex_};
            const SpinLock lock{state_.lock};
            if (generations_[fd] != state_.generation || state_.absentOpens != 0)
                return -ENODEV;
        }
        return exchange(static_cast<uint8_t*>(argument));
    }

private:
    int exchange(uint8_t* header)
    {
        const int direction = field<int>(header, kDirectionAt);
        const uint32_t length = field<uint32_t>(header, kTransferLengthAt);
        auto* data = pointerField<uint8_t>(header, kTransferAt);
        const auto* block = pointerField<const uint8_t>(header, kCommandAt);
        const uint8_t blockLength = field<uint8_t>(header, kCmdLengthAt);
        auto* sense = pointerField<uint8_t>(header, kSenseAt);
        const uint8_t senseRoom = field<uint8_t>(header, kSenseRoomAt);
        if (!block || blockLength == 0 || (length > 0 && !data))
            return -EFAULT;
        // Clears the 20 bytes of results, from the status to the end. The paths below rely on it
        // and write just the fields that are not zero.
        memset(header + kStatusAt, 0, kHeaderSize - kStatusAt);
        const SpinLock lock{state_.lock};
        // Tagged with the first command byte, and recorded before the direction is checked, so
        // refused blocks are listed too.
        state_.blocks.append(block[0], {block, blockLength});
        // Direction and command byte must agree: 0x85 reads from the module and 0x86 writes to it.
        const bool fetch = direction == kFromDevice && block[0] == 0x85;
        const bool send = direction == kToDevice && block[0] == 0x86;
        if (!fetch && !send)
            return -EINVAL;

        // With fuzzer input the queued faults are not consulted and keep their place.
        if (fuzzed::consults(fuzzed::UsbFingerAnswers))
            return fuzzedExchange(header, send, data, length, sense, senseRoom);
        UsbFingerModule::State::Fault fault{};
        const bool faulty = state_.takeFault(fetch, fault);
        // Leaves before take or give, so a request is not seen by the model and a waiting answer
        // stays for the next fetch.
        if (faulty && fault.ioctlError != 0)
            return -fault.ioctlError;
        if (faulty && (fault.host || fault.driver || fault.status || fault.senseLength)) {
            // The command did not complete: nothing moves, and the request packet is lost.
            const uint8_t written = std::min(fault.senseLength, senseRoom);
            if (sense)
                memcpy(sense, fault.sense, written);
            // Sense data without a status of its own gets 2, the SCSI check condition.
            setField<uint8_t>(header, kStatusAt, fault.status ? fault.status : (fault.senseLength ? 2 : 0));
            setField<uint8_t>(header, kSenseWrittenAt, written);
            setField<uint16_t>(header, kHostStatusAt, fault.host);
            // A driver status that was given wins. Otherwise sense data brings 8, and a fault
            // without any leaves 0.
            setField<uint16_t>(header, kDriverStatusAt,
                               fault.driver || !fault.senseLength ? fault.driver : kDriverSense);
            setField<int>(header, kResidueAt, int(length));
            return 0;
        }
        if (send) {
            state_.take({data, length});
            return 0;
        }
        // The prepared answer is not touched, so a repeated fetch can still receive it.
        if (faulty && fault.empty) {
            setField<int>(header, kResidueAt, int(length));
            return 0;
        }
        setField<int>(header, kResidueAt,
                      int(state_.give(data, length, faulty && fault.badChecksum, faulty && fault.unframed)));
        return 0;
    }

    /// How the input ends an exchange, under the state's lock: as the model would, with an answer of its own (a
    /// packet that it frames, or raw bytes), with sense data, or with a host and a driver status.
    int fuzzedExchange(uint8_t* header, bool send, uint8_t* data, uint32_t length, uint8_t* sense, uint8_t senseRoom)
    {
        enum Ending : uint8_t { Modelled, Framed, Raw, Sensed, Statuses, Endings };
        const std::optional<uint8_t> chosen = fuzzed::byte(fuzzed::UsbFingerAnswers);
        // The remainder maps any byte to an ending: 7 % 5 = 2 is Raw. When the input has no byte
        // left, the exchange goes as the model would.
        const auto ending = static_cast<Ending>(chosen.value_or(Modelled) % Endings);
        if (ending == Sensed) {
            // The room is passed as the limit, since the copy below relies on getting no more than
            // that.
            const Bytes given = fuzzed::frame(fuzzed::UsbFingerAnswers, senseRoom).value_or(Bytes{});
            if (sense)
                std::copy(given.begin(), given.end(), sense);
            setField<uint8_t>(header, kStatusAt, 2);
            setField<uint8_t>(header, kSenseWrittenAt, uint8_t(given.size()));
            setField<uint16_t>(header, kDriverStatusAt, kDriverSense);
            return 0;
        }
        if (ending == Statuses) {
            uint8_t statuses[4] = {};
            fuzzed::fill(fuzzed::UsbFingerAnswers, statuses);
            setField<uint16_t>(header, kHostStatusAt, statuses[0] | statuses[1] << 8);
            setField<uint16_t>(header, kDriverStatusAt, statuses[2] | statuses[3] << 8);
            return 0;
        }
        // Framed and Raw differ from the model for fetches alone; a request reaches take under all
        // three.
        if (send) {
            state_.take({data, length});
            return 0;
        }
        if (ending == Modelled) {
            setField<int>(header, kResidueAt, int(state_.give(data, length, false)));
            return 0;
        }
        const Bytes given = fuzzed::frame(fuzzed::UsbFingerAnswers, length).value_or(Bytes{});
        if (ending == Framed && length >= 21) {
            // A sound packet of the length asked for, whose status and data come from the input.
            Bytes payload(length - 19 - 2, 0);
            std::copy_n(given.begin(), std::min(given.size(), payload.size()), payload.begin());
            // The code comes from the last prepared packet, whose bytes outlast their fetch. The
            // input's first two bytes serve as the status and also begin the data: for a length of
            // 25, input 04 00 AA BB gives status 4 and data 04 00 AA BB.
            state_.answerWith(u16At(state_.answer, 12), given.size() >= 2 ? u16At(given, 0) : 0, payload, length);
            setField<int>(header, kResidueAt, int(state_.give(data, length, false)));
            return 0;
        }
        // Raw bytes, or a Framed ending with too little room for a packet. The prepared answer is
        // bypassed and stays waiting.
        std::copy(given.begin(), given.end(), data);
        setField<int>(header, kResidueAt, int(length - given.size()));
        return 0;
    }

    UsbFingerModule::State& state_;
    std::mutex mutex_;
    // The generation at which each descriptor was opened. One opened at 0 gets ENODEV once a reset
    // has made it 1, until the node is opened again.
    std::map<int, uint32_t> generations_;
};

} // namespace

ScsiFault ScsiFault::senseKey(uint8_t key, uint8_t asc, uint8_t ascq)
{
    // 0x70 marks current errors in fixed format. Byte 7 counts the bytes after itself, so 10 gives
    // 18 in all.
    return {.sense = Record{18}.u8(0, 0x70).u8(2, key).u8(7, 10).u8(12, asc).u8(13, ascq)};
}

// State{} starts all fields at zero but imagePart, so there is no finger, no template and no
// fault. The node and the callback hold the state directly and do not go through this object.
UsbFingerModule::UsbFingerModule(const Board& board) : state_{new (allocateShared(sizeof(State))) State{}}
{
    identity("BR6211", "xAlg_V1.50.0.2", 100, 0x04030201);
    board.attach<ModuleNode>(kModuleNode, *state_);
    board.node(kDiskNode).answer(kGetScsiId, Record{kScsiIdSize}.u32(kScsiTypeAt, 0));
    FingerNode& node = fingerNode(board);
    node.fit(finger::kUsb, finger::kBr6211);
    // The module leaves the bus, and what it was about to answer is lost.
    node.onPowerReset([state = state_] {
        // Stored templates, features, the placed finger, scripts and queued faults all outlast the
        // reset.
        const SpinLock lock{state->lock};
        ++state->generation;
        ++state->powerResets;
        state->absentOpens = state->absentConfig;
        state->answerLength = 0;
        state->imagePart = -1;
    });
}

const UsbFingerModule& UsbFingerModule::identity(std::string_view name, std::string_view version, int32_t capacity,
                                                 uint32_t serial) const
{
    const SpinLock lock{state_->lock};
    state_->capacity = capacity;
    state_->serial = serial;
    // copy returns the number of characters it wrote, at most 20, and the terminator goes right
    // behind them: for "BR6211" at index 6.
    state_->name[name.copy(state_->name, sizeof state_->name - 1)] = 0;
    state_->version[version.copy(state_->version, sizeof state_->version - 1)] = 0;
    return *this;
}

const UsbFingerModule& UsbFingerModule::setVersion(std::string_view version) const
{
    const SpinLock lock{state_->lock};
    state_->version[version.copy(state_->version, sizeof state_->version - 1)] = 0;
    return *this;
}

const UsbFingerModule& UsbFingerModule::placeFinger(uint32_t finger) const
{
    const SpinLock lock{state_->lock};
    state_->finger = finger;
    return *this;
}

const UsbFingerModule& UsbFingerModule::store(uint32_t index, ByteView bytes) const
{
    const SpinLock lock{state_->lock};
    // An index past the slots is ignored. The capacity and duplicates are not checked here, so a
    // test can set up states that command 834 would refuse.
    if (index < kSlots) {
        // Cleared first, so a template shorter than 810 bytes ends in zeros; a longer one is cut.
        state_->slots[index] = {true, {}};
        std::copy_n(bytes.begin(), std::min(bytes.size(), kTemplateSize), state_->slots[index].bytes);
    }
    return *this;
}

const UsbFingerModule& UsbFingerModule::answerStatus(uint16_t code, uint16_t status, int times) const
{
    const SpinLock lock{state_->lock};
    for (State::Script& script : state_->scripts) {
        // Takes the first spent entry. With all 16 still live, the new script is dropped without
        // notice.
        if (script.times <= 0) {
            script = {code, status, times};
            break;
        }
    }
    return *this;
}

namespace {

// Sense data past 32 bytes is cut to fit the entry.
UsbFingerModule::State::Fault faultOf(const ScsiFault& fault, bool onFetch, int skip)
{
    UsbFingerModule::State::Fault entry{.onFetch = onFetch,
                                        .skip = skip,
                                        .ioctlError = fault.ioctlError,
                                        .status = fault.status,
                                        .host = fault.hostStatus,
                                        .driver = fault.driverStatus,
                                        .senseLength = uint8_t(std::min<size_t>(fault.sense.size(), 32)),
                                        .sense = {},
                                        .empty = fault.empty,
                                        .badChecksum = fault.badChecksum,
                                        .unframed = fault.unframed};
    std::copy_n(fault.sense.begin(), entry.senseLength, entry.sense);
    return entry;
}

} // namespace

const UsbFingerModule& UsbFingerModule::failFetch(const ScsiFault& fault, int skip) const
{
    const SpinLock lock{state_->lock};
    // A full queue of 32 drops the fault without notice. Both directions share this room, though
    // each waits in its own order.
    if (state_->faultCount < kMostFaults)
        state_->faults[state_->faultCount++] = faultOf(fault, true, skip);
    return *this;
}

const UsbFingerModule& UsbFingerModule::failRequest(const ScsiFault& fault) const
{
    const SpinLock lock{state_->lock};
    if (state_->faultCount < kMostFaults)
        state_->faults[state_->faultCount++] = faultOf(fault, false, 0);
    return *this;
}

const UsbFingerModule& UsbFingerModule::absentAfterReset(int opens) const
{
    const SpinLock lock{state_->lock};
    // Takes effect at the next power reset and at those after it; a module that is present now
    // stays.
    state_->absentConfig = opens;
    return *this;
}

const UsbFingerModule& UsbFingerModule::comeBack() const
{
    const SpinLock lock{state_->lock};
    // Ends the current absence alone: the next reset applies absentConfig again. Descriptors from
    // before the reset stay refused, as the generation does not go back.
    state_->absentOpens = 0;
    return *this;
}

const Journal& UsbFingerModule::requests() const
{
    return state_->requests;
}

const Journal& UsbFingerModule::commandBlocks() const
{
    return state_->blocks;
}

Bytes UsbFingerModule::stored(uint32_t index) const
{
    const SpinLock lock{state_->lock};
    // Unused slots give an empty result even when they still hold the bytes of a deleted template.
    if (index >= kSlots || !state_->slots[index].used)
        return {};
    return {state_->slots[index].bytes, state_->slots[index].bytes + kTemplateSize};
}

int UsbFingerModule::powerResets() const
{
    return state_->powerResets;
}

Bytes UsbFingerModule::fingerTemplate(uint32_t finger)
{
    // The seed depends on the finger alone. Merging and matching compare bytes, so they rely on
    // the same number giving the same noise.
    return noise(kTemplateSize, 0x5100 + finger);
}

Bytes UsbFingerModule::fingerImage(uint32_t finger)
{
    return noise(kImageSize, 0x1300 + finger);
}

// Builds a packet in the form that take accepts as sound, 19 bytes longer than its payload. For an
// answer, the payload must begin with the two status bytes.
Bytes UsbFingerModule::packet(uint16_t code, ByteView payload)
{
    Bytes framed =
        join({Bytes(std::begin(kFrameStart), std::end(kFrameStart)),
              Record{5}.u16(0, code).u8(2, 1).u16(3, uint16_t(payload.size())), Bytes(payload.begin(), payload.end())});
    const uint16_t checksum = xmodem(framed);
    framed.push_back(uint8_t(checksum));
    framed.push_back(uint8_t(checksum >> 8));
    return framed;
}

} // namespace sim
