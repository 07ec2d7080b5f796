// The operations of the ALGBR fingerprint module: each sends its request frame and polls its command's FIFO for the
// answer. The module mutex serialises them, apart from read, which waits on a FIFO of its own beside them.
#include "base/sync.h"
#include "peripherals/fingerprint/algbr_link.h"

#include <kel/fingerprint.h>

#include <osa.h>

#include <algorithm>

using namespace kel;
using namespace kel::algbr;

namespace {

namespace code {
constexpr uint16_t kDetect = 801;
constexpr uint16_t kGetRedressImage = 803;
constexpr uint16_t kGenMould = 805;
constexpr uint16_t kStoreChar = 807;
constexpr uint16_t kRead = 808;
constexpr uint16_t kRemove = 809;
constexpr uint16_t kRemoveAll = 810;
constexpr uint16_t kGetParamTable = 817;
constexpr uint16_t kCompose = 822;
constexpr uint16_t kInsertData = 834;
constexpr uint16_t kFind = 835;
constexpr uint16_t kGetIndex = 836;
constexpr uint16_t kChangeStatus = 0xAAAA;
} // namespace code

/// Most answers come within 30 polls of 100 ms.
constexpr uint32_t kPolls = 30;
constexpr uint32_t kPollMs = 100;
/// A downloaded template is stored within 50 polls.
constexpr uint32_t kInsertPolls = 50;
constexpr uint32_t kChunkPauseMs = 20;
/// Detection polls faster, and more often for a patient caller.
constexpr uint32_t kDetectPollMs = 50;
constexpr uint32_t kDetectPatientAboveMs = 500;
constexpr uint32_t kDetectPatientPolls = 10;
constexpr uint32_t kDetectPolls = 6;
constexpr uint32_t kCollectDetectMs = 15000;
constexpr uint32_t kInsertDetectMs = 300;
/// read waits in rounds of 10 polls and a pause, until the module reports a finger.
constexpr uint32_t kReadPolls = 10;
constexpr uint32_t kReadPauseMs = 50;
/// find's answer: at most 50 frames or empty periods, each period up to 30 polls of 10 ms.
constexpr uint32_t kFindPeriods = 50;
constexpr uint32_t kFindPolls = 30;
constexpr uint32_t kFindPollMs = 10;
constexpr uint32_t kFindLongestAnswer = 132;
constexpr uint32_t kFindShortAnswer = 64;
/// The module's templates are 810 bytes: a buffer must hold more than 809.
constexpr uint32_t kFindShortestBuffer = 810;
constexpr size_t kLongChunk = 128;
constexpr size_t kShortChunk = 24;

constexpr uint16_t kAlreadyEnrolled = 18;
constexpr int kEnrolledResult = -2;
constexpr int kFingerOnResult = -3;

/// The answers' lengths.
constexpr size_t kStatusAnswer = 6;
constexpr size_t kIndexAnswer = 10;
constexpr size_t kComposeAnswer = 8;
constexpr size_t kParamAnswer = 14;
constexpr size_t kParamSerial = 6;
constexpr size_t kParamCount = 10;

/// The module mutex.
constinit Mutex operations;

ConstBytes asData(const auto& value)
{
    return bytesOf(value);
}

/// Ends the module's current state. Takes no lock and waits for nothing.
void FINGERALGBR_changeStatus()
{
    Command* command = commandOf(code::kChangeStatus);
    if (!command) {
        (void)notSupported(code::kChangeStatus);
        return;
    }
    if (!KEL_algbrMcuSend(*command, Request{code::kChangeStatus, {}}.bytes()))
        KEL_ERROR("xAlg_br cmd changeStatus failed!\n");
}

/// Sends one request and waits for its answer of that length.
std::optional<Answer> exchange(Command& command, ConstBytes data, size_t length)
{
    if (!KEL_algbrMcuSend(command, Request{command.code, data}.bytes()))
        return std::nullopt;
    return awaitAnswer(command, length, kPolls, kPollMs);
}

/// The same for a command that is looked up at once.
std::optional<Answer> ask(uint16_t code, ConstBytes data, size_t length, Caller caller = {})
{
    Command* command = commandOf(code);
    if (!command) {
        (void)notSupported(code, caller);
        return std::nullopt;
    }
    return exchange(*command, data, length);
}

/// The distance between two readings of the millisecond clock, in whichever direction it is positive.
uint32_t distanceMs(uint32_t from, uint32_t to)
{
    const uint32_t forward = to - from;
    const uint32_t backward = from - to;
    return std::min(forward, backward);
}

/// 0 once the module sees a finger; -1 when the time is up. Takes no lock.
int FINGERALGBR_detect(uint32_t timeoutMs)
{
    Command* command = commandOf(code::kDetect);
    if (!command)
        return notSupported(code::kDetect);
    const uint32_t polls = timeoutMs > kDetectPatientAboveMs ? kDetectPatientPolls : kDetectPolls;
    const uint32_t start = OSA_getCurTimeInMsec();
    discardAnswers(*command);
    const Request request{code::kDetect, {}};
    do {
        if (!KEL_algbrMcuSend(*command, request.bytes()))
            KEL_ERROR("Algbr write failed!\n");
        for (uint32_t poll = 0; poll < polls; ++poll) {
            OSA_msleep(kDetectPollMs);
            const std::optional<Answer> answer = KEL_algbrFifoGet(*command, kAnswerLimit);
            if (!answer || answer->size != kStatusAnswer)
                continue;
            if (answer->status() == 0) {
                KEL_INFO("Finger detect OK\n");
                return 0;
            }
            break;
        }
    } while (distanceMs(start, OSA_getCurTimeInMsec()) < timeoutMs);
    return -1;
}

/// A free index of the module; -1 when it has none. Takes no lock.
int FINGERALGBR_getIndex()
{
    const uint16_t none = 0;
    const std::optional<Answer> answer = ask(code::kGetIndex, asData(none), kIndexAnswer);
    if (!answer)
        return -1;
    if (answer->status() != 0)
        return KEL_FAIL("Finger getIndex failed! ret 0x%x\n", answer->status());
    return answer->u16At(frame::kAfterStatus);
}

/// A step of collect, into the module's buffer, whose answer is its status. It logs under the step's own name.
int captureStep(uint16_t code, uint32_t buffer, const char* failed, Caller caller)
{
    const std::optional<Answer> answer = ask(code, asData(buffer), kStatusAnswer, caller);
    if (!answer)
        return -1;
    if (answer->status() != 0)
        return fail(caller, failed, answer->status());
    return 0;
}

// The module's state is reset only after the whole enrolment, so a good collect leaves it as it stands.
int FINGERALGBR_collect(QX_PAL_FingerPrint*, uint32_t buffer)
{
    constexpr uint32_t kBufferBits = 3;
    const uint32_t chosen = buffer & kBufferBits;
    const Lock lock{operations};
    if (FINGERALGBR_detect(kCollectDetectMs) != 0)
        return KEL_FAIL("finger detect failed!\n");
    if (captureStep(code::kGetRedressImage, chosen, "Finger getRedressImage ret = 0x%x!\n",
                    Caller{"FINGERALGBR_getRedressImage"}) != 0) {
        FINGERALGBR_changeStatus();
        return KEL_FAIL("finger getRedressImage failed!\n");
    }
    if (captureStep(code::kGenMould, chosen, "Finger genMould ret = 0x%x!\n", Caller{"FINGERALGBR_genMould"}) != 0) {
        FINGERALGBR_changeStatus();
        return KEL_FAIL("finger genMould failed!\n");
    }
    return 0;
}

int FINGERALGBR_compose(QX_PAL_FingerPrint*)
{
    Command* command = commandOf(code::kCompose);
    if (!command)
        return notSupported(code::kCompose);
    const Lock lock{operations};
    const uint16_t none = 0;
    const std::optional<Answer> answer = exchange(*command, asData(none), kComposeAnswer);
    if (answer && answer->status() == 0) {
        KEL_INFO("Finger compose OK,%d\n", answer->u16At(frame::kAfterStatus));
        return 0;
    }
    if (answer)
        KEL_ERROR("Finger compose ret = 0x%x!\n", answer->status());
    FINGERALGBR_changeStatus();
    return -1;
}

/// Stores the composed template under the free index that the module gives, whatever the record's index.
int FINGERALGBR_storeChar(QX_PAL_FingerPrint*, FingerRecord* record)
{
    const Lock lock{operations};
    const AtExit reset{FINGERALGBR_changeStatus};
    const int index = FINGERALGBR_getIndex();
    if (index < 0)
        return -1;
    const auto stored = static_cast<uint16_t>(index);
    const std::optional<Answer> answer = ask(code::kStoreChar, asData(stored), kIndexAnswer);
    if (!answer)
        return -1;
    if (answer->status() == 0) {
        KEL_INFO("Finger storeChar OK,%d\n", answer->u16At(frame::kAfterStatus));
        record->index = index;
        return 0;
    }
    KEL_ERROR("Finger storeChar failed! ret 0x%x\n", answer->status());
    if (answer->status() != kAlreadyEnrolled)
        return -1;
    record->index = index;
    return kEnrolledResult;
}

/// Sends a request whose answer is the status alone, and logs the outcome.
int statusRequest(uint16_t code, ConstBytes data, const char* done, const char* failed, Caller caller = {})
{
    Command* command = commandOf(code);
    if (!command)
        return notSupported(code, caller);
    const Lock lock{operations};
    const AtExit reset{FINGERALGBR_changeStatus};
    const std::optional<Answer> answer = exchange(*command, data, kStatusAnswer);
    if (!answer)
        return -1;
    if (answer->status() != 0)
        return fail(caller, failed, answer->status());
    KEL_INFO("%s", done);
    return 0;
}

int FINGERALGBR_remove(QX_PAL_FingerPrint*, int32_t index)
{
    const auto removed = static_cast<uint16_t>(index);
    return statusRequest(code::kRemove, asData(removed), "Finger remove OK\n", "Finger remove failed! ret = 0x%x\n");
}

int FINGERALGBR_removeAll(QX_PAL_FingerPrint*)
{
    return statusRequest(code::kRemoveAll, {}, "Finger remove all OK\n", "Finger remove all failed! ret = 0x%x\n");
}

int FINGERALGBR_getParamTable(QX_PAL_FingerPrint*, uint32_t* count)
{
    const Lock lock{operations};
    const AtExit reset{FINGERALGBR_changeStatus};
    const uint16_t none = 0;
    const std::optional<Answer> answer = ask(code::kGetParamTable, asData(none), kParamAnswer);
    if (!answer)
        return -1;
    if (answer->status() != 0)
        return KEL_FAIL("Finger getParamTable failed! ret = 0x%x\n", answer->status());
    *count = answer->u32At(kParamCount);
    KEL_INFO("Finger getParamTable OK,sn:0x%08X,num:%d\n", answer->u32At(kParamSerial), static_cast<int>(*count));
    return 0;
}

/// One frame of a template download: the stream is the u32 index and the template, cut into chunks.
class ChunkFrame {
public:
    ChunkFrame(uint32_t number, bool last, uint32_t index, ConstBytes data, size_t from, size_t size)
    {
        bytes_[frame::kNumber] = static_cast<uint8_t>((number & frame::kNumberBits) | (last ? frame::kLast : 0));
        bytes_[frame::kCount] = static_cast<uint8_t>(size + frame::kCodeSize);
        const uint16_t code = code::kInsertData;
        memcpy(&bytes_[frame::kCode], &code, sizeof code);
        for (size_t at = 0; at < size; ++at) {
            const size_t streamAt = from + at;
            bytes_[frame::kData + at] =
                streamAt < sizeof index ? static_cast<uint8_t>(index >> (8 * streamAt)) : data[streamAt - sizeof index];
        }
        size_ = frame::kData + size;
    }
    ConstBytes bytes() const { return {bytes_.data(), size_}; }

private:
    std::array<uint8_t, frame::kData + kLongChunk> bytes_{};
    size_t size_ = 0;
};

int FINGERALGBR_insertData(QX_PAL_FingerPrint*, FingerRecord* record)
{
    if (!record || !record->data || record->length == 0)
        return KEL_FAIL("para err!\n");
    const Lock lock{operations};
    const AtExit reset{FINGERALGBR_changeStatus};
    if (FINGERALGBR_detect(kInsertDetectMs) == 0) {
        KEL_WARN("has finger on!\n");
        return kFingerOnResult;
    }
    int index = record->index;
    if (index < 0 && (index = FINGERALGBR_getIndex()) < 0)
        return KEL_FAIL("Finger getIndex failed!\n");
    Command* command = commandOf(code::kInsertData);
    if (!command)
        return notSupported(code::kInsertData);
    const ConstBytes data = bytesAt(record->data, record->length);
    const size_t streamSize = sizeof(uint32_t) + data.size();
    const size_t chunk = takesShortFrames() ? kShortChunk : kLongChunk;
    uint32_t number = 0;
    for (size_t from = 0; from < streamSize; from += chunk, ++number) {
        const size_t size = std::min(chunk, streamSize - from);
        const ChunkFrame piece{number, from + size == streamSize, static_cast<uint32_t>(index), data, from, size};
        if (!KEL_algbrMcuSend(*command, piece.bytes()))
            return KEL_FAIL("Algbr send msg %u failed!\n", static_cast<unsigned>(code::kInsertData));
        OSA_msleep(kChunkPauseMs);
    }
    const std::optional<Answer> answer = awaitAnswer(*command, kStatusAnswer, kInsertPolls, kPollMs);
    if (!answer)
        return -1;
    if (answer->status() != 0)
        return KEL_FAIL("Finger insertData failed! ret = 0x%x\n", answer->status());
    KEL_INFO("Finger insertData OK\n");
    return 0;
}

/// Where find puts what the frames of its answer carry.
class TemplateCopy {
public:
    explicit TemplateCopy(Bytes buffer) : buffer_{buffer} {}

    /// False when the bytes exceed the room left.
    bool append(const Answer& answer, size_t from, size_t count)
    {
        if (count > buffer_.size() - copied_)
            return false;
        std::copy_n(answer.bytes.begin() + from, count, buffer_.begin() + copied_);
        copied_ += count;
        return true;
    }
    int copied() const { return static_cast<int>(copied_); }

private:
    Bytes buffer_;
    size_t copied_ = 0;
};

/// The next frame of find's answer, within one period; nothing when the period passed without one.
std::optional<Answer> nextFrame(Command& command, size_t limit)
{
    for (uint32_t poll = 0; poll < kFindPolls; ++poll) {
        OSA_msleep(kFindPollMs);
        if (std::optional<Answer> answer = KEL_algbrFifoGet(command, limit))
            return answer;
    }
    return std::nullopt;
}

/// The count of a frame of find's answer, which must cover what the frame carries and stay within what came.
bool countHolds(const Answer& answer, size_t fields)
{
    if (answer.size <= frame::kCount)
        return false;
    const size_t count = answer.bytes[frame::kCount];
    return count >= fields && count + frame::kCodeSize <= answer.size;
}

/// Gathers the numbered frames of find's answer into the buffer. The count of bytes, or -1. It logs under find's name.
int gatherTemplate(Command& command, TemplateCopy& copy, Caller caller = {})
{
    constexpr size_t kStatusFields = frame::kAfterStatus - frame::kCodeSize;
    const size_t limit = takesShortFrames() ? kFindShortAnswer : kFindLongestAnswer;
    uint32_t expected = 0;
    for (uint32_t period = 0; period < kFindPeriods; ++period) {
        const std::optional<Answer> answer = nextFrame(command, limit);
        if (!answer)
            continue;
        const uint8_t head = answer->bytes[frame::kNumber];
        const uint32_t number = head & frame::kNumberBits;
        const bool last = (head & frame::kLast) != 0;
        if (!last && number != expected) {
            // A frame left over from an earlier answer may come first.
            if (expected != 0)
                return fail(caller, "FrameNo need %u, but %d!\n", expected, static_cast<int>(number));
            logWarning(caller, "FrameNo need %u, but %d! pass!\n", expected, static_cast<int>(number));
            continue;
        }
        // Frame 0 carries the status, a lone last frame too.
        const bool carriesStatus = number == 0 && expected == 0;
        if (!countHolds(*answer, carriesStatus ? kStatusFields : frame::kCodeSize))
            return fail(caller, "Finger find failed!\n");
        if (carriesStatus) {
            if (answer->status() != 0)
                return fail(caller, "Finger find failed!\n");
            KEL_INFO("Finger find OK!\n");
        }
        const size_t count = answer->bytes[frame::kCount];
        const bool appended = !last && carriesStatus ? copy.append(*answer, frame::kAfterStatus, count - kStatusFields)
                                                     : copy.append(*answer, frame::kData, count - frame::kCodeSize);
        if (!appended)
            return fail(caller, "Finger find failed!\n");
        if (last)
            return copy.copied();
        ++expected;
    }
    return -1;
}

int FINGERALGBR_find(QX_PAL_FingerPrint*, int32_t index, uint32_t length, void* buffer)
{
    if (!buffer || length < kFindShortestBuffer)
        return KEL_FAIL("para err !!");
    Command* command = commandOf(code::kFind);
    if (!command)
        return notSupported(code::kFind);
    const Lock lock{operations};
    const AtExit reset{FINGERALGBR_changeStatus};
    const auto wanted = static_cast<uint32_t>(index);
    if (!KEL_algbrMcuSend(*command, Request{code::kFind, asData(wanted)}.bytes()))
        return -1;
    TemplateCopy copy{bytesAt(buffer, length)};
    return gatherTemplate(*command, copy);
}

/// Waits, without end, for the module to report a recognised finger; it sends that unasked.
int FINGERALGBR_read(QX_PAL_FingerPrint*, FingerRecord* record)
{
    FINGERALGBR_changeStatus();
    Command* command = commandOf(code::kRead);
    if (!command)
        return notSupported(code::kRead);
    discardAnswers(*command);
    std::optional<Answer> answer;
    while (!(answer = awaitAnswer(*command, kIndexAnswer, kReadPolls, kPollMs))) {
        // The back-end stopped: its FIFOs are gone.
        if (!commandOf(code::kRead))
            return -1;
        OSA_msleep(kReadPauseMs);
    }
    if (answer->status() != 0)
        return KEL_FAIL("Finger read failed! ret 0x%x\n", answer->status());
    record->index = answer->u16At(frame::kAfterStatus);
    KEL_INFO("Finger read OK,id:%d\n", record->index);
    return 0;
}

} // namespace

void KEL_fingerAlgbrOptByMcu(QX_PAL_FingerPrint* fingerPrint)
{
    if (!fingerPrint)
        return;
    fingerPrint->collect = FINGERALGBR_collect;
    fingerPrint->compose = FINGERALGBR_compose;
    fingerPrint->insert = FINGERALGBR_storeChar;
    fingerPrint->remove = FINGERALGBR_remove;
    fingerPrint->removeAll = FINGERALGBR_removeAll;
    fingerPrint->find = FINGERALGBR_find;
    fingerPrint->getCapacity = FINGERALGBR_getParamTable;
    fingerPrint->getSize = FINGERALGBR_getParamTable;
    fingerPrint->read = FINGERALGBR_read;
    fingerPrint->insertData = FINGERALGBR_insertData;
}
