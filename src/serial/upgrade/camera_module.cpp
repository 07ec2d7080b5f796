// The camera-module upgrade run: the chunks of an image are collected into frames, the image is checked once whole,
// and only then does the module hear of it. A failure at any step forgets the image and refuses the rest of its
// chunks, so that a half-sent image never reaches the module's flash as if it were whole.
#include "serial/upgrade/camera_module.h"
#include "base/buffer.h"
#include "base/log.h"
#include "serial/upgrade/camera_line.h"

#include <kel/crc.h>
#include <kel/product.h>

#include <osa.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

using namespace kel;

constinit AufUpgradeState gCommUpMcu{};

namespace kel::camera {
constinit Settings settings;
}

namespace {

constexpr char kMagic[] = "QX-UPMCU";
constexpr char kJqType[] = "~UPTYP18";
constexpr size_t kHeaderSize = sizeof(AufImageHeader);
constexpr size_t kListLineRoom = 128;
/// Where the first JQ frame goes in the module.
constexpr uint32_t kJqFirstAddress = 0x20000;

/// Received bytes of the image, counted from the byte after the magic, one count for each feeder.
constinit uint32_t commonReceived = 0;
constinit uint32_t jqReceived = 0;

bool isJq(const char* type)
{
    return memcmp(type, kJqType, AUF_TOKEN_SIZE) == 0;
}

void forgetImage()
{
    AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!image)
        return;
    if (image->FrameData) {
        OSA_memUFree(image->FrameData);
        KEL_INFO("free FrameData\n");
    }
    OSA_memUFree(image);
    KEL_INFO("free AUF_ugParam\n");
    gCommUpMcu.pAufParam = nullptr;
}

int failUpgrade()
{
    gCommUpMcu.stepFlag = AUF_STEP_FAILED;
    forgetImage();
    return -1;
}

/// The check of the module's boot loader, which differs from the standard CRC-32 (see the header).
bool imageIsGood(AUF_ugParam& image)
{
    const uint32_t expected = image.header.crc;
    image.header.crc = 0;
    image.crc = 0xFFFFFFFF;
    KEL_calCrc32(&image.crc, &image.header, sizeof image.header);
    KEL_calCrc32(&image.crc, image.FrameData, static_cast<int>(image.frameSize * image.frameCount));
    image.header.crc = expected;
    image.crc = ~image.crc;
    return image.crc == expected;
}

/// What both feeders refuse before they look at a chunk. -1 to refuse, 0 to answer 0, 1 to go on.
int screen(int length, const char* tag, Caller caller = {})
{
    if (length < 0 || length > AUF_MAX_CHUNK) {
        if (*tag)
            logError(caller, "%swrite len=%d is too large\n", tag, length);
        else
            logLine(Level::Info, "write len=%d is too large\n", length);
        return -1;
    }
    if (gCommUpMcu.stepFlag == AUF_STEP_FAILED)
        return -1;
    if (gCommUpMcu.stepFlag == AUF_STEP_DONE) {
        if (*tag)
            logError(caller, "%ssuccessly upgrade PTZ already\n", tag);
        else
            logLine(Level::Info, "successly upgrade PTZ already\n");
        return 0;
    }
    if (!gCommUpMcu.port) {
        logError(caller, "%supgrade not prepared\n", tag);
        return -1;
    }
    return 1;
}

/// Takes the header from an image's first chunk. -1 when there is none to take (nothing changes), -2 when the
/// upgrade fails, else the bytes of the chunk that the header used.
int startImage(std::span<const uint8_t> chunk, uint32_t& received, const char* tag, Caller caller = {})
{
    if (chunk.size() < kHeaderSize) {
        if (*tag)
            logError(caller, "%sbegin to upgrade,but datalen is too short\n", tag);
        else
            logWarning(caller, "begin to upgrade,but datalen is too short\n");
        return -1;
    }
    received = static_cast<uint32_t>(chunk.size() - sizeof AufImageHeader::magic);
    Buffer<AUF_ugParam> image{1};
    if (!image) {
        logError(caller, "%smalloc pAufParam error\n", tag);
        return -2;
    }
    gCommUpMcu.pAufParam = image.release();
    if (AUF_phaseHead(chunk.data(), static_cast<int>(chunk.size())) != 0) {
        logError(caller, "%sphase head fail\n", tag);
        return -2;
    }
    gCommUpMcu.pAufParam->tmpDataLen = 0;
    gCommUpMcu.pAufParam->framesCollected = 0;
    KEL_INFO("%sphase upgrade head success\n", tag);
    gCommUpMcu.stepFlag = AUF_STEP_HEADER;
    return static_cast<int>(kHeaderSize);
}

/// The bytes of code in frame `index`: the frame's size, but for the last frame.
uint32_t codeInFrame(const AUF_ugParam& image, uint32_t index)
{
    return index + 1 == image.frameCount ? image.lastFrameSize : image.frameSize;
}

/// The last frame of a common image: its code, then 0xFF. -1 when frames are missing.
int closeCommonImage(AUF_ugParam& image)
{
    const uint32_t last = image.frameCount - 1;
    if (image.framesCollected + 2 <= image.frameCount)
        return KEL_FAIL("collect FrameData data (num:%d) error\n", static_cast<int>(image.framesCollected));
    if (image.lastFrameSize < image.frameSize) {
        KEL_INFO("last frame:%d need fill 0xff\n", static_cast<int>(image.frameCount));
        uint8_t* frame = image.FrameData + size_t{last} * image.frameSize;
        // A JQ image's last frame can be longer than the frame buffer holds.
        if (image.framesCollected == last)
            memcpy(frame, image.frame.data, std::min<size_t>(image.lastFrameSize, sizeof image.frame.data));
        std::fill(frame + image.lastFrameSize, frame + image.frameSize, 0xFF);
    } else if (image.framesCollected != image.frameCount) {
        return KEL_FAIL("collect FrameData data (num:%d) error\n", static_cast<int>(image.framesCollected));
    }
    return 0;
}

/// What tells the two feeders apart in their log lines, and their counts of the image's bytes.
struct Feeder {
    const char* tag;
    const char* receiveTag;
    uint32_t& received;
};

/// The steps with which both feeders begin: the screen, the count, and the header from an image's first chunk. The
/// image, with `chunk` set to the bytes after its header; or null, with `result` the feeder's answer.
AUF_ugParam* takeChunk(const Feeder& feeder, uint32_t address, const void* data, int length,
                       std::span<const uint8_t>& chunk, int& result, Caller caller = {})
{
    if (result = screen(length, feeder.tag, caller); result <= 0)
        return nullptr;
    feeder.received += static_cast<uint32_t>(length);
    KEL_INFO("%srecive addr:0x%x, len=0x%x, totalReciveSize=0x%x\n", feeder.receiveTag, address,
             static_cast<unsigned>(length), feeder.received);
    if (!data) {
        result = fail(caller, "%sparam error pData=%p\n", feeder.tag, data);
        return nullptr;
    }
    chunk = {static_cast<const uint8_t*>(data), static_cast<size_t>(length)};
    if (!gCommUpMcu.pAufParam) {
        const int used = startImage(chunk, feeder.received, feeder.tag, caller);
        if (used < 0) {
            result = used == -1 ? -1 : failUpgrade();
            return nullptr;
        }
        chunk = chunk.subspan(static_cast<size_t>(used));
    }
    AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!image->FrameData) {
        logError(caller, "%sparam error pFrame=%p\n", feeder.tag, static_cast<void*>(image->FrameData));
        result = failUpgrade();
        return nullptr;
    }
    return image;
}

int sendCommonFrames(AUF_ugParam& image, Caller)
{
    for (uint32_t frame = 0; frame < image.frameCount; ++frame) {
        if (camera::sendCommonFrame(image, frame) != 0)
            return -1;
    }
    return 0;
}

int sendJqFrames(AUF_ugParam& image, Caller caller)
{
    for (uint32_t frame = 1; frame <= image.frameCount; ++frame) {
        KEL_INFO("JQ_ptz:begin to send num %dth frame data\n", static_cast<int>(frame));
        const uint8_t* bytes = image.FrameData + size_t{frame - 1} * image.frameSize;
        const bool last = frame == image.frameCount;
        if (last && image.lastFrameSize < image.frameSize)
            image.frameSize = image.lastFrameSize;
        if (AUF_JQ_sendFrame(bytes, 0, static_cast<int>(image.frameSize), last ? 1 : 0) != 0) {
            logError(caller, "JQ_ptz:send upgrate data error\n");
            return -1;
        }
    }
    return 0;
}

/// The steps with which both feeders end, once the whole image is in: its check, then the module hears of it.
int sendImage(AUF_ugParam& image, const char* tag, int (*sendFrames)(AUF_ugParam&, Caller), Caller caller = {})
{
    if (!imageIsGood(image)) {
        logError(caller, "%scheck crc error\n", tag);
        return failUpgrade();
    }
    if (AUF_sendUgCmd(&image.header) != 0 || !image.FrameData) {
        logError(caller, "%ssend boot cmd error or frame datat null\n", tag);
        return failUpgrade();
    }
    gCommUpMcu.stepFlag = AUF_STEP_SENDING;
    if (sendFrames(image, caller) != 0)
        return failUpgrade();
    if (AUF_sendEndCmd() != 0) {
        logError(caller, "%ssend end cmd error\n", tag);
        return failUpgrade();
    }
    gCommUpMcu.stepFlag = AUF_STEP_DONE;
    forgetImage();
    return 0;
}

} // namespace

int AUF_runUartPrepare(CommPort* port)
{
    TextFile list = upgrade::processList();
    if (!list)
        return -1;
    // A traffic camera has no camera module on the application's line.
    if (KEL_productGetHwidInfo(HWID_CATEGORY) != PRODUCT_TRAFFIC_CAMERA &&
        upgrade::listsMainApplication(list, kListLineRoom)) {
        KEL_INFO("sending msg to visca and close uart\n");
        if (upgrade::releaseCameraModules() != 0)
            return -1;
    }
    gCommUpMcu.port = port;
    gCommUpMcu.stepFlag = AUF_STEP_PREPARED;
    camera::settings.jqWriteAddress = kJqFirstAddress;
    forgetImage();
    return 0;
}

int AUF_runUartPrepareSpecial(CommPort* port, uint32_t changeBaud)
{
    camera::settings.changeBaud = changeBaud;
    return AUF_runUartPrepare(port);
}

int AUF_getCaps()
{
    return AUF_MAX_CHUNK;
}

int AUF_runUartUpgrade(uint32_t address, const void* data, int length)
{
    bool jq = false;
    if (const AUF_ugParam* image = gCommUpMcu.pAufParam)
        jq = isJq(image->header.type);
    else if (data && length >= static_cast<int>(offsetof(AufImageHeader, info) + AUF_TOKEN_SIZE))
        jq = isJq(static_cast<const char*>(data) + offsetof(AufImageHeader, info));
    const int result =
        jq ? AUF_JQ_runUartUpgrade(address, data, length) : AUF_Common_runUartUpgrade(address, data, length);
    if (result < 0)
        KEL_ERROR("CAM_runUartUpgrade failed\n");
    return result;
}

int AUF_phaseHead(const void* data, int length)
{
    AUF_ugParam* image = gCommUpMcu.pAufParam;
    if (!data || length < static_cast<int>(kHeaderSize))
        return KEL_FAIL("AUF_phaseHead error datalen=%d, pAufParam=%p\n", length, static_cast<void*>(image));
    if (!image) {
        KEL_INFO("gCommUpMcu.pAufParam=%p, stepFlag=%d\n", static_cast<void*>(image),
                 static_cast<int>(gCommUpMcu.stepFlag));
        return -1;
    }
    if (memcmp(data, kMagic, sizeof AufImageHeader::magic) != 0)
        return KEL_FAIL("upgrate flag fail\n");
    AufImageInfo& header = image->header;
    memcpy(&header, static_cast<const uint8_t*>(data) + offsetof(AufImageHeader, info), sizeof header);
    char name[AUF_TOKEN_SIZE + 1]{};
    memcpy(name, header.type, AUF_TOKEN_SIZE);
    KEL_INFO("Legacy image found\n");
    KEL_INFO("Image Name: %s\n", name);
    KEL_INFO("Base Addr:  0x%x\n", header.baseAddress);
    KEL_INFO("SectorSize: 0x%x\n", header.sectorSize);
    KEL_INFO("CodeLen:    0x%x\n", header.codeLength);
    KEL_INFO("TotalLen:   0x%x\n", header.totalLength);
    KEL_INFO("CRC check:  0x%x\n", header.crc);
    // The code must fit the image, or the frame count below would run past the buffer's size.
    if (header.sectorSize != AUF_FRAME_DATA || header.totalLength > AUF_MAX_IMAGE || header.codeLength == 0 ||
        header.codeLength > AUF_MAX_IMAGE)
        return -1;
    image->frameSize = isJq(header.type) ? AUF_JQ_FRAME_DATA : AUF_FRAME_DATA;
    image->frameCount = (header.codeLength + image->frameSize - 1) / image->frameSize;
    image->lastFrameSize = (header.codeLength + image->frameSize - 1) % image->frameSize + 1;
    image->framesCollected = 0;
    KEL_INFO("upgrade total frame:%d, per frame size:%d, lastFrameSize:%d\n", static_cast<int>(image->frameCount),
             static_cast<int>(image->frameSize), static_cast<int>(image->lastFrameSize));
    OSA_memUFree(std::exchange(image->FrameData, nullptr));
    Buffer<uint8_t> frames{size_t{image->frameSize} * image->frameCount};
    if (!frames)
        return KEL_FAIL("malloc FrameData error\n");
    image->FrameData = frames.release();
    return 0;
}

int AUF_Common_runUartUpgrade(uint32_t address, const void* data, int length)
{
    std::span<const uint8_t> chunk;
    int result = 0;
    AUF_ugParam* accepted = takeChunk({"", "Common_ptz:", commonReceived}, address, data, length, chunk, result);
    if (!accepted)
        return result;
    AUF_ugParam& image = *accepted;
    // The JQ feeder counts its part of a frame in place, beyond what the frame buffer holds.
    if (image.tmpDataLen >= image.frameSize || image.tmpDataLen > sizeof image.frame.data) {
        KEL_ERROR("tmpDataLen=%d, frameSize=%d\n", static_cast<int>(image.tmpDataLen),
                  static_cast<int>(image.frameSize));
        return failUpgrade();
    }
    while (image.tmpDataLen + chunk.size() >= image.frameSize && image.framesCollected < image.frameCount) {
        uint8_t* frame = image.FrameData + size_t{image.framesCollected} * image.frameSize;
        const size_t rest = image.frameSize - image.tmpDataLen;
        memcpy(frame, image.frame.data, image.tmpDataLen);
        memcpy(frame + image.tmpDataLen, chunk.data(), rest);
        chunk = chunk.subspan(rest);
        ++image.framesCollected;
        memset(image.frame.data, 0, sizeof image.frame.data);
        image.tmpDataLen = 0;
        KEL_INFO("collect %d frame data\n", static_cast<int>(image.framesCollected));
    }
    // Bytes past the image's last frame are dropped.
    const size_t kept = std::min<size_t>(chunk.size(), image.frameSize - image.tmpDataLen);
    if (image.tmpDataLen + kept > sizeof image.frame.data) {
        KEL_ERROR("remainLen is too long\n");
        return failUpgrade();
    }
    memcpy(image.frame.data + image.tmpDataLen, chunk.data(), kept);
    image.tmpDataLen += static_cast<uint32_t>(kept);
    if (image.header.totalLength > commonReceived) {
        KEL_INFO("remain upgrate data len=%d\n", static_cast<int>(image.tmpDataLen));
        return 0;
    }

    if (closeCommonImage(image) != 0)
        return failUpgrade();
    KEL_INFO("total number %d frames data is collected\n", static_cast<int>(image.frameCount));
    memset(image.frame.data, 0, sizeof image.frame.data);
    image.tmpDataLen = 0;
    return sendImage(image, "", sendCommonFrames);
}

int AUF_JQ_runUartUpgrade(uint32_t address, const void* data, int length)
{
    std::span<const uint8_t> chunk;
    int result = 0;
    AUF_ugParam* accepted = takeChunk({"JQ_ptz:", "JQ_ptz:", jqReceived}, address, data, length, chunk, result);
    if (!accepted)
        return result;
    AUF_ugParam& image = *accepted;
    // The common feeder, had it begun the image, may have held more than this frame's code.
    if (image.framesCollected < image.frameCount && image.tmpDataLen >= codeInFrame(image, image.framesCollected)) {
        KEL_ERROR("JQ_ptz:tmpDataLen=%d, frameSize=%d\n", static_cast<int>(image.tmpDataLen),
                  static_cast<int>(image.frameSize));
        return failUpgrade();
    }
    // A frame that a chunk splits is carried over to the next chunk; the last frame ends with the code, and keeps
    // the zeros after it.
    while (!chunk.empty() && image.framesCollected < image.frameCount) {
        const uint32_t frameCode = codeInFrame(image, image.framesCollected);
        const size_t taken = std::min<size_t>(chunk.size(), frameCode - image.tmpDataLen);
        memcpy(image.FrameData + size_t{image.framesCollected} * image.frameSize + image.tmpDataLen, chunk.data(),
               taken);
        chunk = chunk.subspan(taken);
        image.tmpDataLen += static_cast<uint32_t>(taken);
        if (image.tmpDataLen == frameCode) {
            ++image.framesCollected;
            image.tmpDataLen = 0;
            KEL_INFO("JQ_ptz:collect %d frame data\n", static_cast<int>(image.framesCollected));
        }
    }
    if (image.header.totalLength > jqReceived) {
        KEL_INFO("JQ_ptz:remain upgrate data len=%d\n", static_cast<int>(image.tmpDataLen));
        return 0;
    }
    KEL_INFO("JQ_ptz:receive over! total number %d frames data is collected,remainLen=%d\n",
             static_cast<int>(image.frameCount), static_cast<int>(std::min<size_t>(image.frameSize, chunk.size())));
    return sendImage(image, "JQ_ptz:", sendJqFrames);
}
