// The video-process manager and its processers: the lens-distortion correction, which the ISP process of the chip that
// carries a channel applies, and the image-distortion correction, which the video input hands to the video daemon.
#include "video/output/process.h"

#include "base/bytes.h"
#include "base/counted.h"
#include "base/sync.h"
#include "video/input/transport.h"

#include <kel/channel_map.h>
#include <kel/video_process.h>
#include <kel/video_transport.h>

#include <osa.h>

using namespace kel;
using namespace kel::video;

static_assert(sizeof(VideoProcessManager) == 128);
static_assert(sizeof(VideoProcesser) == 129 * 4 && offsetof(VideoProcesser, getLDCCaps) == 12 * 4 &&
              offsetof(VideoProcesser, setLDCParam) == 13 * 4 && offsetof(VideoProcesser, setIDCParam) == 15 * 4);
static_assert(sizeof(VideoProcesserDesc) == 8 && sizeof(LdcParam) == 5 && sizeof(LdcCaps) == 7);

namespace {

/// The ISP reads its requests in the envelope of 136 bytes of its other messages: channel, command, fields.
struct LdcParamMessage {
    uint32_t channel;
    uint32_t command;
    uint8_t p0;
    uint8_t p1;
    uint8_t p2;
    uint8_t reserved0;
    uint8_t p3;
    uint8_t p4;
    uint8_t reserved1[122];
};
static_assert(sizeof(LdcParamMessage) == kProcessMessageSize && offsetof(LdcParamMessage, p3) == 12);

struct LdcCapsMessage {
    uint32_t channel;
    uint32_t command;
    uint8_t c0;
    uint8_t c1;
    uint8_t c2;
    uint8_t c3;
    uint8_t c4;
    uint8_t reserved0;
    uint8_t c5;
    uint8_t c6;
    uint8_t reserved1[120];
};
static_assert(sizeof(LdcCapsMessage) == kProcessMessageSize && offsetof(LdcCapsMessage, c5) == 14);

constexpr uint32_t kGetLdcCaps = 24;
constexpr uint32_t kSetLdcParam = 25;

/// The private data, 8 bytes that the object's word 0 points to.
struct ProcesserRecord {
    uint32_t channel;
    uint32_t refCount;
};

/// A second create hands out the object without a new reference, and a release at 0 frees it as one at 1 does.
constexpr CountPolicy kProcesserCounts{.createAddsReference = false, .zeroIsLast = true};

struct Processer : Counted<Processer, VideoProcesser, kProcesserCounts, ProcesserRecord> {
    explicit Processer(uint32_t channel);
    void retire();
};

/// The manager is one record for the process, which its holders may use for as long as it lives.
struct Module {
    Mutex mutex;
    bool initialised = false;
    uint32_t channelCount = 0;
    VideoProcessManager manager{};
    Processer* processers[VIDEO_PROCESS_CHANNELS]{};
};

constinit Module module;

constexpr Caller kSender{"VIDEO_processSendMsg"};

/// Opens the channel's binder channel on the chip that carries it.
int openChannelOf(uint32_t channel)
{
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return OSA_EFAIL;
    if (where.chip == 0)
        return openLocalProcessChannel();
    uint32_t length = sizeof channel;
    return sendToProcessSlave(kProcessOpen, &channel, &length, true);
}

/// Puts the message of a logical channel to the ISP that serves it; the reply, when wanted, overwrites it.
int sendMessage(void* msg, uint32_t* length, bool wantsReply)
{
    const uint32_t logical = load<uint32_t>(msg);
    if (logical >= VIDEO_PROCESS_CHANNELS)
        return failAssertion(kSender);
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(logical, &where) != 0)
        return OSA_EFAIL;
    if (where.chip != 0)
        return sendToProcessSlave(kProcessMessage, msg, length, wantsReply);
    setChannelWord(msg, where.channel);
    const int result =
        sendOwn(OwnChannel::VideoProcess, msg, length, wantsReply ? VIDEO_SEND_REPLY : 0, kProcessTimeout, kSender);
    setChannelWord(msg, logical);
    return result;
}

Processer::Processer(uint32_t channel)
{
    common.channel = channel;
    table.addRef = VIDEO_processAddRef;
    table.release = VIDEO_processRelease;
    table.getLDCCaps = VIDEO_processGetLDCCaps;
    table.setLDCParam = VIDEO_processSetLDCParam;
    table.setIDCParam = VIDEO_processSetIDCParam;
}

/// Runs under the module's lock.
void Processer::retire()
{
    if (module.processers[common.channel] == this)
        module.processers[common.channel] = nullptr;
    delete this;
}

/// The object behind a caller's pointer, whose channel is one of the table's; null, and logged, otherwise.
Processer* processerOf(VideoProcesser* thiz, Caller caller = {})
{
    Processer* self = Processer::of(thiz);
    if (!self) {
        logError(caller, "param thiz is null!\n");
        return nullptr;
    }
    if (self->common.channel >= VIDEO_PROCESS_CHANNELS) {
        logError(caller, "param err!\n");
        return nullptr;
    }
    return self;
}

} // namespace

int kel::video::openLocalProcessChannel()
{
    if (ownChannelOpen(OwnChannel::VideoProcess)) {
        KEL_INFO("videoProcess Binder has been inited!\n");
        return 0;
    }
    // The ISP reads byte 1 of the attribute record as the number of channels that the sender serves.
    const OwnChannelOpen how{
        .messageSize = kProcessMessageSize,
        .channels = uint8_t(KEL_chnMapGetTotalNum()),
        .initFailed = "videoProcess Binder init fail!\n",
        .createFailed = "video process BND_create() !\n",
        .found = "videoProcess Binder init ok!\n",
        .notFound = "process remoteBnd %s failed !\n",
    };
    return openOwnChannel(OwnChannel::VideoProcess, how, Caller{"__binderOpenComm"});
}

int kel::video::sendProcessMessage(void* msg, uint32_t* length, bool wantsReply)
{
    if (!msg || !length || *length < sizeof(uint32_t))
        return OSA_EFAIL;
    return sendMessage(msg, length, wantsReply);
}

int getVideoProcessManager(VideoProcessManager** manager)
{
    if (!manager)
        return KEL_FAIL("Parameter manager is NULL!\n");
    const Lock lock{module.mutex};
    if (module.initialised) {
        *manager = &module.manager;
        return 0;
    }
    const int count = int(KEL_chnMapGetTotalNum());
    if (count < 0)
        return OSA_EFAIL;
    for (int channel = 0; channel < count; ++channel) {
        if (openChannelOf(uint32_t(channel)) != 0)
            return KEL_FAIL("VIDEO_processOpenBinder failed\n");
    }
    module.manager.getCaps = VIDEO_processManagerCaps;
    module.channelCount = uint32_t(count);
    module.initialised = true;
    *manager = &module.manager;
    return 0;
}

int VIDEO_processManagerCaps(uint32_t* caps)
{
    if (!caps)
        return KEL_FAIL("caps is null!\n");
    const Lock lock{module.mutex};
    if (!module.initialised) {
        KEL_WARN("Process has not inited\n");
        return OSA_EFAIL;
    }
    *caps = module.channelCount;
    return 0;
}

int createVideoProcesser(const VideoProcesserDesc* desc, VideoProcesser** object)
{
    if (!desc || !object)
        return KEL_FAIL("Parameter desc or videoAnalyser is NULL!\n");
    if (desc->channel < 0 || desc->channel >= VIDEO_PROCESS_CHANNELS)
        return KEL_FAIL("Parameter desc channel err!\n");
    const Lock lock{module.mutex};
    if (!module.initialised) {
        KEL_WARN("Process has not inited\n");
        return OSA_EFAIL;
    }
    Processer*& registered = module.processers[desc->channel];
    if (registered) {
        *object = registered->share();
        return 0;
    }
    auto made = Processer::make(uint32_t(desc->channel));
    if (!made)
        return KEL_FAIL("pPriv alloc failed!\n");
    registered = made.release();
    *object = &registered->table;
    return 0;
}

int VIDEO_processAddRef(VideoProcesser* thiz)
{
    Processer* self = processerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    return self->addRef();
}

int VIDEO_processRelease(VideoProcesser* thiz)
{
    Processer* self = processerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    // A create of the channel hands out the object without a reference, so the last release and the table meet
    // under the module's lock.
    const Lock lock{module.mutex};
    return self->release();
}

int VIDEO_processSetIDCParam(VideoProcesser* thiz, const IdcParam* param)
{
    const Processer* self = processerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!param)
        return KEL_FAIL("Input param is null!\n");
    const uint32_t channel = self->common.channel;
    KEL_INFO("VIDEOPROC_setIDCParam :%u, %d %u\n", channel, param->daemonFields[0], param->daemonFields[1]);
    if (VIDEOINPUT_setIDCParam(channel, param) != 0)
        return KEL_FAIL("VIDEOINPUT_setIDCParam failed \n");
    return 0;
}

int VIDEO_processSetLDCParam(VideoProcesser* thiz, const LdcParam* param)
{
    const Processer* self = processerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!param)
        return KEL_FAIL("param param is null!\n");
    LdcParamMessage message{.channel = self->common.channel,
                            .command = kSetLdcParam,
                            .p0 = param->p0,
                            .p1 = param->p1,
                            .p2 = param->p2,
                            .p3 = param->p3,
                            .p4 = param->p4};
    uint32_t length = sizeof message;
    if (sendMessage(&message, &length, false) != 0)
        return KEL_FAIL("Fail to send message!\n");
    return 0;
}

int VIDEO_processGetLDCCaps(VideoProcesser* thiz, LdcCaps* caps)
{
    const Processer* self = processerOf(thiz);
    if (!self)
        return OSA_EFAIL;
    if (!caps)
        return KEL_FAIL("param caps is null!\n");
    LdcCapsMessage message{.channel = self->common.channel, .command = kGetLdcCaps};
    uint32_t length = sizeof message;
    if (sendMessage(&message, &length, true) != 0)
        return KEL_FAIL("Fail to send message!\n");
    if (length != sizeof message)
        return KEL_FAIL("Fail to get data!\n");
    if (message.command != kGetLdcCaps)
        return KEL_FAIL("The data type %d isn't correct!\n", message.command);
    *caps = {.c0 = message.c0,
             .c1 = message.c1,
             .c2 = message.c2,
             .c3 = message.c3,
             .c4 = message.c4,
             .c5 = message.c5,
             .c6 = message.c6};
    return 0;
}
