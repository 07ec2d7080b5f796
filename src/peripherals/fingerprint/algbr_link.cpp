#include "peripherals/fingerprint/algbr_link.h"

#include "base/sync.h"
#include "core/product_settings.h"

#include <kel/fingerprint.h>

#include <osa.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <utility>

namespace kel::algbr {
namespace {

/// What the driver's raw requests take: which micro-controller, the frame's length (or the read buffer's room), and
/// the frame's address, a 32-bit word as on the device.
struct RawTransfer {
    uint32_t mcuType;
    uint32_t reserved0;
    uint32_t length;
    uint32_t frame;
    uint32_t mcuIndex;
    uint32_t reserved[3];
};
static_assert(sizeof(RawTransfer) == 32 && offsetof(RawTransfer, frame) == 12 && offsetof(RawTransfer, mcuIndex) == 16);

constexpr uint32_t KEM_MCU_RAW_WRITE = 0xce475201;
constexpr uint32_t KEM_MCU_RAW_READ = 0xce475202;

constexpr size_t kShortRead = 64;
constexpr uint32_t kIdleMs = 500;
constexpr uint32_t kNothingCameMs = 100;

/// The commands that the module answers, in the order of the table. Codes 826 to 831 and 837 to 895 are not there.
constexpr uint16_t kFind = 835;
constexpr uint32_t kFifoSize = 32;
constexpr uint32_t kTemplateFifoSize = 1024;
constexpr size_t kCommandCount = 33;
constexpr std::array<uint16_t, kCommandCount> kCodes = [] {
    std::array<uint16_t, kCommandCount> codes{};
    size_t at = 0;
    for (uint16_t code = 800; code <= 825; ++code)
        codes[at++] = code;
    for (const uint16_t code : {832, 833, 834, 835, 836, 896, 0xAAAA})
        codes[at++] = code;
    return codes;
}();

struct Link {
    std::atomic<bool> started = false;
    /// The receive thread and the operations work only while it is set.
    std::atomic<bool> ready = false;
    std::atomic<bool> running = false;
    OSA_ThrHandle thread = nullptr;
    int fd = -1;
    uint32_t mcuType = 0;
    uint32_t mcuIndex = 0;
    bool shortFrames = false;
    std::array<Command, kCommandCount> table{};
    std::atomic<size_t> commands = 0;
};

constinit Link state;

/// A FIFO's own lock, held only while bytes go in or out.
class FifoLock {
public:
    explicit FifoLock(Fifo& fifo) : fifo_{fifo} { pthread_mutex_lock(&fifo_.mutex); }
    ~FifoLock() { pthread_mutex_unlock(&fifo_.mutex); }
    FifoLock(const FifoLock&) = delete;

private:
    Fifo& fifo_;
};

void empty(Fifo& fifo)
{
    fifo.in = 0;
    fifo.out = 0;
}

uint32_t storedIn(const Fifo& fifo)
{
    return fifo.in - fifo.out;
}

/// Takes bytes off the ring, and rewinds it once it is empty.
unsigned take(Fifo& fifo, void* into, unsigned count)
{
    const unsigned taken = __fifo_get(&fifo, into, count);
    if (storedIn(fifo) == 0)
        empty(fifo);
    return taken;
}

int raw(uint32_t request, ConstBytes frame, uint32_t length)
{
    RawTransfer transfer{.mcuType = state.mcuType,
                         .reserved0 = 0,
                         .length = length,
                         .frame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frame.data())),
                         .mcuIndex = state.mcuIndex,
                         .reserved = {}};
    return ::ioctl(state.fd, request, &transfer);
}

int KEL_algbrMcuWrite(ConstBytes frame)
{
    const int sent = raw(KEM_MCU_RAW_WRITE, frame, static_cast<uint32_t>(frame.size()));
    if (sent < 0) {
        KEL_ERROR("KEM_MCU_RAW_WRITE, failed\n");
        return -1;
    }
    return sent;
}

/// Stores one whole entry, its length byte first. An entry that does not fit empties the FIFO, which keeps the new
/// one; one that does not fit an empty FIFO is dropped whole, as a part of it would be read as lengths.
void KEL_algbrFifoPut(Command& command, size_t index, ConstBytes received)
{
    Fifo& fifo = *command.fifo;
    const auto length = static_cast<uint8_t>(received.size());
    const FifoLock lock{fifo};
    if (fifo.size - storedIn(fifo) < received.size() + 1U) {
        KEL_WARN("fifo is full!\n");
        empty(fifo);
    }
    if (fifo.size < received.size() + 1U) {
        KEL_ERROR("xAlg_br fifo index %u not enough buff!\n", static_cast<unsigned>(index));
        return;
    }
    (void)__fifo_put(&fifo, &length, 1);
    (void)__fifo_put(&fifo, received.data(), static_cast<unsigned>(received.size()));
}

/// Sorts one frame, as the driver gave it, into the FIFO of its command. It logs as the receive thread's body.
void sortFrame(ConstBytes buffer, int got, Caller caller = {"KEL_algbrMsgParse"})
{
    const uint16_t code = load<uint16_t>(buffer.data() + frame::kCode);
    const size_t commands = state.commands;
    const auto* found = std::ranges::find(state.table.begin(), state.table.begin() + commands, code, &Command::code);
    if (found == state.table.begin() + commands || !found->fifo) {
        logWarning(caller, "xAlg_br cmd %u not support!\n", code);
        return;
    }
    const size_t index = static_cast<size_t>(found - state.table.begin());
    // The driver's count of what it received, of which the low byte is the frame's length.
    const auto length = static_cast<uint8_t>(got);
    if (length > kLongestFrame) {
        logError(caller, "len exceed the size of temp!\n");
        logError(caller, "xAlg_br fifo index %u not enough buff!\n", static_cast<unsigned>(index));
        return;
    }
    KEL_algbrFifoPut(state.table[index], index, buffer.first(length));
}

int KEL_algbrMsgParse(void*)
{
    while (state.running) {
        if (!state.ready) {
            OSA_msleep(kIdleMs);
            continue;
        }
        std::array<uint8_t, kLongestFrame> buffer{};
        const int got = raw(KEM_MCU_RAW_READ, buffer, state.shortFrames ? kShortRead : kLongestFrame);
        if (got <= 0) {
            OSA_msleep(kNothingCameMs);
            continue;
        }
        sortFrame(buffer, got);
    }
    return 0;
}

void KEL_algbrMcuCmdReg()
{
    size_t index = 0;
    for (const uint16_t code : kCodes) {
        Command& command = state.table[index];
        command.code = code;
        command.fifoSize = code == kFind ? kTemplateFifoSize : kFifoSize;
        command.fifo = fifo_alloc(command.fifoSize);
        if (!command.fifo)
            KEL_ERROR("index %u fifo_alloc failed! \n", static_cast<unsigned>(index));
        ++index;
    }
    state.commands = index;
}

} // namespace

Request::Request(uint16_t code, ConstBytes data)
{
    size_ = std::min(frame::kData + data.size(), bytes_.size());
    bytes_[frame::kNumber] = frame::kLast;
    bytes_[frame::kCount] = static_cast<uint8_t>(size_ - frame::kCode);
    memcpy(&bytes_[frame::kCode], &code, sizeof code);
    std::copy_n(data.begin(), size_ - frame::kData, bytes_.begin() + frame::kData);
}

Command* commandOf(uint16_t code)
{
    const size_t commands = state.ready ? state.commands.load() : 0;
    auto* end = state.table.begin() + commands;
    auto* found = std::ranges::find(state.table.begin(), end, code, &Command::code);
    return found == end ? nullptr : found;
}

int notSupported(uint16_t code, Caller caller)
{
    return fail(caller, "xAlg_br cmd %u not support!\n", code);
}

void discardAnswers(Command& command)
{
    if (!command.fifo)
        return;
    const FifoLock lock{*command.fifo};
    empty(*command.fifo);
}

bool KEL_algbrMcuSend(Command& command, ConstBytes frame)
{
    discardAnswers(command);
    const int sent = KEL_algbrMcuWrite(frame);
    if (sent == static_cast<int>(frame.size()))
        return true;
    KEL_ERROR("Algbr mcu send failed, ret = %d!\n", sent);
    return false;
}

std::optional<Answer> KEL_algbrFifoGet(Command& command, size_t limit)
{
    if (!command.fifo)
        return std::nullopt;
    Fifo& fifo = *command.fifo;
    const FifoLock lock{fifo};
    uint8_t length = 0;
    if (take(fifo, &length, 1) == 0)
        return std::nullopt;
    if (length > limit) {
        // The entry goes whole: what stayed queued would be read as lengths.
        fifo.out += std::min<uint32_t>(length, storedIn(fifo));
        if (storedIn(fifo) == 0)
            empty(fifo);
        KEL_ERROR("not enough!\n");
        return std::nullopt;
    }
    Answer answer;
    answer.size = take(fifo, answer.bytes.data(), length);
    return answer;
}

std::optional<Answer> awaitAnswer(Command& command, size_t length, uint32_t polls, uint32_t sleepMs)
{
    for (uint32_t poll = 0; poll < polls; ++poll) {
        OSA_msleep(sleepMs);
        if (std::optional<Answer> answer = KEL_algbrFifoGet(command, kAnswerLimit); answer && answer->size == length)
            return answer;
    }
    return std::nullopt;
}

bool takesShortFrames()
{
    return settings::productIs(settings::kFingerShortFrameModels);
}

} // namespace kel::algbr

using namespace kel;
using namespace kel::algbr;

int KEL_fingerAlgbrMcuInit(const FingerDevInfo* info, int fd)
{
    if (state.started)
        return 0;
    if (!info)
        return -1;
    state.running = true;
    const OSA_ThrAttrs attributes = atLowestPriority("kel_fingerAlgbr_thr");
    if (const int result = OSA_thrCreate(&attributes, KEL_algbrMsgParse, nullptr, &state.thread); result != 0) {
        state.running = false;
        state.thread = nullptr;
        return result;
    }
    KEL_algbrMcuCmdReg();
    state.fd = fd;
    state.mcuType = info->mcuType;
    state.mcuIndex = info->mcuIndex;
    state.shortFrames = takesShortFrames();
    state.started = true;
    state.ready = true;
    KEL_INFO("fingerAlgbr mcu init ok, mcu type = %u, index = %u.\n", state.mcuType, state.mcuIndex);
    return 0;
}

void KEL_fingerAlgbrMcuExit()
{
    if (!state.started)
        return;
    state.ready = false;
    state.running = false;
    if (state.thread)
        (void)OSA_thrJoin(std::exchange(state.thread, nullptr));
    state.commands = 0;
    for (Command& command : state.table)
        fifo_free(std::exchange(command.fifo, nullptr));
    state.fd = -1;
    state.started = false;
}
