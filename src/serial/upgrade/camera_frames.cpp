// The camera module's image frames, common and JQ, and the end command that closes an image.
#include "serial/upgrade/camera_tokens.h"

#include <osa.h>

using namespace kel;
using namespace kel::camera;

static_assert(sizeof(AufImageInfo) == 28 && offsetof(AufImageInfo, codeLength) == 16 &&
              offsetof(AufImageInfo, crc) == 24);
static_assert(sizeof(AufImageHeader) == 36 && offsetof(AufImageHeader, info) == 8);
static_assert(sizeof(AufFrame) == 1030 && offsetof(AufFrame, data) == 4 && offsetof(AufFrame, sum) == 1028);
static_assert(sizeof(AufJqFrame) == 4107 && offsetof(AufJqFrame, length) == 6 && offsetof(AufJqFrame, data) == 8 &&
              offsetof(AufJqFrame, sum) == 4104);
static_assert(sizeof(AUF_ugParam) == 1104 && offsetof(AUF_ugParam, tmpDataLen) == 1032 &&
              offsetof(AUF_ugParam, header) == 1056 && offsetof(AUF_ugParam, crc) == 1084 &&
              offsetof(AUF_ugParam, failureToken) == 1096);
static_assert(sizeof(AufUpgradeState) == 16 && offsetof(AufUpgradeState, stepFlag) == 8);

namespace {

constexpr Token kEndCommand = token("~FRAMEND");
constexpr uint8_t kCommonFrameStart = ':';
constexpr uint8_t kJqFrameStart = 's';
// The module writes its flash before it answers, and the last frame takes it longest.
constexpr uint32_t kJqFrameWriteMs = 400;
constexpr uint32_t kJqLastFrameWriteMs = 5000;
/// The answers read for a frame or the end command.
constexpr int kFrameAnswers = 5;

} // namespace

namespace kel::camera {

int sendCommonFrame(AUF_ugParam& image, uint32_t index)
{
    CommPort* port = modulePort();
    if (!port)
        return -1;
    KEL_INFO("begin to send num %dth frame data\n", static_cast<int>(index + 1));
    AufFrame& frame = image.frame;
    const uint32_t address = image.header.baseAddress + index * image.frameSize;
    frame.start = kCommonFrameStart;
    frame.address[0] = static_cast<uint8_t>(address);
    frame.address[1] = static_cast<uint8_t>(address >> 8);
    frame.address[2] = static_cast<uint8_t>(address >> 16);
    memcpy(frame.data, image.FrameData + size_t{index} * image.frameSize, sizeof frame.data);
    uint16_t sum = 0;
    for (const uint8_t byte : std::span{&frame.start, offsetof(AufFrame, sum)})
        sum = static_cast<uint16_t>(sum + byte);
    frame.sum[0] = static_cast<uint8_t>(sum);
    frame.sum[1] = static_cast<uint8_t>(sum >> 8);

    const std::span<const uint8_t> bytes{&frame.start, sizeof frame};
    write(*port, bytes);
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        const Token received = readToken(*port);
        if (is(received, "~DATASUC"))
            return 0;
        if (is(received, "~DATAERR"))
            write(*port, bytes);
        else if (is(received, "~PRGFAIL"))
            KEL_INFO("failed:%s!\n", Printable{received}.text);
        OSA_msleep(kSettleMs);
    }
    return KEL_FAIL("send upgrate data error\n");
}

} // namespace kel::camera

int AUF_sendEndCmd()
{
    const AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!image)
        return -1;
    CommPort* port = modulePort();
    if (!port)
        return -1;
    KEL_INFO("send update end command!\n");
    write(*port, kEndCommand);
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        OSA_msleep(kSettleMs);
        const Token received = readToken(*port);
        if (is(received, {image->successToken, AUF_TOKEN_SIZE})) {
            KEL_INFO("send frames success, receive data:%s!\n", Printable{received}.text);
            return 0;
        }
        if (is(received, {image->failureToken, AUF_TOKEN_SIZE}))
            KEL_INFO("update failed!\n");
        else
            KEL_INFO("receive data:%s!\n", Printable{received}.text);
    }
    return -1;
}

int AUF_JQ_addHead(AufJqFrame* frame, uint32_t address, uint8_t lastFrame)
{
    if (!frame)
        return KEL_FAIL("JQ_ptz:para: buf is NULL\n");
    frame->start = kJqFrameStart;
    frame->lastFrame = lastFrame;
    for (size_t at = 0; at < 4; ++at)
        frame->address[at] = static_cast<uint8_t>(address >> (24 - 8 * at));
    frame->length[0] = AUF_JQ_FRAME_DATA >> 8;
    frame->length[1] = AUF_JQ_FRAME_DATA & 0xFF;
    uint32_t sum = 0;
    for (const uint8_t byte : std::span{&frame->lastFrame, offsetof(AufJqFrame, sum) - 1})
        sum += byte;
    frame->sum[0] = static_cast<uint8_t>(sum >> 16);
    frame->sum[1] = static_cast<uint8_t>(sum >> 8);
    frame->sum[2] = static_cast<uint8_t>(sum);
    return 0;
}

int AUF_JQ_sendFrame(const void* data, uint32_t /*address*/, int length, uint8_t lastFrame)
{
    // A frame carries at most its 4096 data bytes; a longer one would run past them.
    if (length < 0 || length > AUF_JQ_FRAME_DATA)
        return KEL_FAIL("Frame size is too large!\n");
    if (!data && length > 0)
        return KEL_FAIL("JQ_ptz:para: buf is NULL\n");
    CommPort* port = modulePort();
    if (!port)
        return -1;
    AufJqFrame frame{};
    const auto size = static_cast<size_t>(length);
    if (size)
        memcpy(frame.data, data, size);
    std::fill(frame.data + size, std::end(frame.data), 0xFF);
    AUF_JQ_addHead(&frame, camera::settings.jqWriteAddress, lastFrame);
    KEL_INFO("JQ_ptz:write one packet data,writeAddr = 0x%x,len = 0x%x,isLastFrame=%d\n",
             camera::settings.jqWriteAddress, static_cast<unsigned>(length), lastFrame);
    const std::span<const uint8_t> bytes{&frame.start, sizeof frame};
    write(*port, bytes);
    KEL_INFO("JQ_ptz:wait ack\n");
    const uint32_t waitMs = lastFrame ? kJqLastFrameWriteMs : kJqFrameWriteMs;
    for (int answer = 0; answer < kFrameAnswers; ++answer) {
        OSA_msleep(waitMs);
        const Token received = readToken(*port);
        if (is(received, "~DATASUC")) {
            camera::settings.jqWriteAddress += static_cast<uint32_t>(length);
            KEL_WARN("JQ_ptz: reply:%s\n", Printable{received}.text);
            return 0;
        }
        if (is(received, "~DATAERR")) {
            KEL_ERROR("JQ_ptz: reply:%s\n", Printable{received}.text);
            write(*port, bytes);
        } else {
            KEL_ERROR("JQ_ptz: reply failed:%s!\n", Printable{received}.text);
        }
    }
    return -1;
}
