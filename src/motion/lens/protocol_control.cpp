// The camera-protocol control: a controller's numbered commands, applied to a channel's lens and image pipeline. The
// state keeps the last value of every focus and IR-cut command, because the lens process and the ISP take each of
// those as one whole record.
#include "base/bytes.h"
#include "base/log.h"
#include "unbuilt.h"

#include <kel/optical_axis.h>

#include <kel/lens.h>
#include <kel/lens_protocol.h>
#include <kel/lens_requests.h>

#include <osa.h>

#include <algorithm>
#include <cstddef>

namespace kel::lens {
namespace {

/// The record that the ISP's IR-cut control takes: the IR-cut mode and the value of command 94.
struct IrCutRecord {
    uint8_t mode;
    uint8_t reserved1[2];
    uint8_t value94;
    uint8_t reserved4[124];
};

/// The focus record that the lens process takes: the last value of each focus command, and the value of command 132
/// that the lens process had before the last send.
struct FocusRecord {
    uint8_t value48;
    uint8_t value135;
    uint16_t value112;
    uint32_t value132;
    uint32_t previous132;
    uint8_t reserved12[52];
};

/// The exposure record that the ISP takes.
struct ExposureRecord {
    uint32_t mode; ///< As the camera numbers it.
    float constant40;
    float time;
    uint32_t constant100;
    uint32_t word208;
    uint32_t word212;
    uint16_t constant1;
    uint16_t reserved218;
    uint16_t constant50a;
    uint16_t constant50b;
    uint8_t reserved224[96];
};

struct ProtocolCtlState {
    IrCutRecord irCut;
    FocusRecord focus;
    ExposureRecord exposure;
    uint32_t word320; ///< Not sent by any command.
};
static_assert(sizeof(IrCutRecord) == 128 && sizeof(FocusRecord) == 64 && sizeof(ExposureRecord) == 128);
static_assert(sizeof(ProtocolCtlState) == 324 && offsetof(ProtocolCtlState, focus) == 128 &&
              offsetof(ProtocolCtlState, exposure) == 192 && offsetof(ProtocolCtlState, word320) == 320);
static_assert(offsetof(FocusRecord, value132) == 4 && offsetof(ExposureRecord, constant50a) == 28);
static_assert(sizeof(ProtoCamValue) == 6 && offsetof(ProtoCamValue, value) == 4);

struct ProtocolCtlHandle {
    uint32_t channel;
    LensObject* lens;
    VideoInputPair video;
};

constinit ProtocolCtlHandle handles[PROTOCOL_CTL_CHANNELS]{};
constinit ProtocolCtlState states[PROTOCOL_CTL_CHANNELS]{};

/// The ISP's iris-limit record: the limit as its maximum and its minimum.
struct IrisLimitRecord {
    uint16_t reserved0;
    uint16_t maximum;
    uint16_t minimum;
    uint8_t reserved6[122];
};
static_assert(sizeof(IrisLimitRecord) == 128 && offsetof(IrisLimitRecord, minimum) == 4);

/// The lens parameter set of command 365.
struct TomboWords {
    uint8_t first;
    uint8_t reserved[3];
    int32_t second;
};

constexpr uint32_t kExposureColumn = 5;
constexpr int32_t kLastIrisStep = PROTOCOL_IRIS_STEPS - 1;
constexpr int kZoomIn = 5;
constexpr int kZoomOut = -5;
constexpr int kZoomStop = 0;
constexpr int8_t kMostLensSpeed = 8;
constexpr int32_t kMaxZoomScale = 10;

bool argumentsFit(uint32_t channel, const void* data, Caller caller = {})
{
    if (channel < PROTOCOL_CTL_CHANNELS && data != nullptr)
        return true;
    logError(caller, "ChannelId's Handle is Null ,please Create!, channelId %d\n", channel);
    return false;
}

int notOwnType(uint32_t channel, uint32_t msgType, Caller caller = {})
{
    logWarning(caller, "not Support ,Id is %d, msgType is %d\n", channel, msgType);
    return OSA_EFAIL;
}

uint32_t wordOf(const void* data, size_t index)
{
    return load<uint32_t>(static_cast<const uint8_t*>(data) + 4 * index);
}

void setWord(void* data, size_t index, uint32_t value)
{
    memcpy(static_cast<uint8_t*>(data) + 4 * index, &value, sizeof value);
}

using Handler = int (*)(uint32_t channel, uint32_t msgType, void* data);

/// The handlers by message type.
struct Dispatch {
    uint32_t first;
    uint32_t last;
    Handler handler;
    /// For the failure's log line; null where the handler's result goes to the controller as it is.
    const char* name;
};

/// Writes the optical-axis record.
int writeOpticalAxis(uint32_t channel, uint32_t, void* data)
{
    return KEL_setMutiOpticalAxis(channel, int(wordOf(data, 1)), int(wordOf(data, 2)), int(wordOf(data, 0)));
}

/// Reads the optical axis's deviation into data words 0 and 1.
int readOpticalAxis(uint32_t channel, uint32_t, void* data)
{
    int16_t x = 0;
    int16_t y = 0;
    // The words take the deviations whether or not the store answered: after a failed read they hold 0.
    const int status = KEL_getMutiOpticalAxis(channel, &x, &y, 0);
    setWord(data, 0, uint32_t(int32_t(x)));
    setWord(data, 1, uint32_t(int32_t(y)));
    return status;
}

constexpr Dispatch kDispatch[] = {
    {5, 5, KEL_protocolControlAE, "KEL_protocolControlAE"},
    {48, 48, KEL_protocolControlFocus, "KEL_protocolControlFocus"},
    {112, 112, KEL_protocolControlFocus, "KEL_protocolControlFocus"},
    {132, 132, KEL_protocolControlFocus, "KEL_protocolControlFocus"},
    {135, 135, KEL_protocolControlFocus, "KEL_protocolControlFocus"},
    {52, 52, KEL_protocolControlSetLimit, "KEL_protocolControlSetLimit"},
    {63, 63, KEL_protocolControlcallBack, "KEL_protocolControlcallBack"},
    {116, 121, KEL_protocolControlcallBack, "KEL_protocolControlcallBack"},
    {129, 131, KEL_protocolControlcallBack, "KEL_protocolControlcallBack"},
    {190, 190, KEL_protocolControlcallBack, "KEL_protocolControlcallBack"},
    {89, 91, KEL_protocolControlICR, "KEL_protocolControlICR"},
    {94, 94, KEL_protocolControlICR, "KEL_protocolControlICR"},
    // The controller reads the optical-axis store's own results: 1 or 0 for the write, 0 or -1 for the read.
    {98, 98, writeOpticalAxis, nullptr},
    {163, 163, readOpticalAxis, nullptr},
    {174, 174, KEL_protocolControlIrisLimit, "KEL_protocolControlIrisLimit"},
    {365, 365, KEL_protocolControlTombo, "KEL_protocolControlTombo"},
    {398, 398, KEL_protocolControlCam, "KEL_protocolControlCam"},
};

/// The dispatch table's row for a message type, or null for a type that no handler takes.
const Dispatch* rowOf(uint32_t msgType)
{
    const auto row = std::ranges::find_if(
        kDispatch, [msgType](const Dispatch& entry) { return msgType >= entry.first && msgType <= entry.last; });
    return row == std::end(kDispatch) ? nullptr : row;
}

/// A handler takes the types that the dispatch table gives it, and then a channel with state and data. The type
/// comes first: a command sent to the wrong handler is told as such, whatever else is wrong with it.
bool serves(uint32_t channel, const void* data, uint32_t msgType, Handler own, Caller caller = {})
{
    const Dispatch* row = rowOf(msgType);
    if (row == nullptr || row->handler != own) {
        (void)notOwnType(channel, msgType, caller);
        return false;
    }
    return argumentsFit(channel, data, caller);
}

/// The lens object's operation, or -1 for one that the channel's kind of lens lacks. Pass `{}` as the caller.
template <class Slot, class... Arguments>
int callSlot(Caller caller, Slot slot, LensObject* lens, Arguments... arguments)
{
    if (slot == nullptr)
        return fail(caller, "this lens has no such operation!\n");
    return slot(lens, arguments...);
}

LensObject* lensOf(uint32_t channel, Caller caller = {})
{
    LensObject* lens = handles[channel].lens;
    if (lens == nullptr)
        logError(caller, "pLens is Null!\n");
    return lens;
}

int sendIrCut(uint32_t channel, Caller caller = {})
{
    const int status = VIDEOINPUT_protocolCtlIcr(channel, &states[channel].irCut);
    if (status != 0)
        logError(caller, "VIDEOINPUT_protocolCtlIcr Failed!\n");
    return status;
}

/// A zoom by value: step, ratio or steps as a number.
int zoomTo(LensObject* lens, int8_t type, int16_t value, Caller caller)
{
    switch (type) {
    case 0:
        return callSlot(caller, lens->setZoomValue, lens, int(value));
    case 1:
        return callSlot(caller, lens->setZoomRealValue, lens, int(value));
    default:
        return callSlot(caller, lens->setZoomStepsValue, lens, float(value));
    }
}

int camZoom(uint32_t channel, LensObject* lens, const ProtoCamValue& cam, Caller caller = {})
{
    const int moved = cam.value > 0 ? zoomTo(lens, cam.type, cam.value, caller) : OSA_EFAIL;
    if (cam.speed == 0)
        return callSlot(caller, lens->zoomContinuously, lens, kZoomStop);
    if (cam.speed < 0)
        return moved;
    if (cam.value < 0 && (cam.direction == 0 || cam.direction == 1))
        (void)callSlot(caller, lens->zoomContinuously, lens, cam.direction == 1 ? kZoomIn : kZoomStop);
    return LensSetLenSpeed(channel, std::min(cam.speed, kMostLensSpeed));
}

} // namespace
} // namespace kel::lens

using namespace kel;
using namespace kel::lens;

int KEL_protocolControlSetInitValue(uint32_t channel)
{
    if (channel >= PROTOCOL_CTL_CHANNELS)
        return KEL_FAIL("channeid is Illeagal! channelId %d\n", channel);
    ProtocolCtlState& state = states[channel];
    // The previous focus value and the IR-cut values stay: the lens process and the ISP have them.
    state.focus.value48 = 0;
    state.focus.value135 = 1;
    state.focus.value112 = 0x8000;
    state.focus.value132 = 0;
    state.exposure =
        ExposureRecord{.constant40 = 40.0f, .constant100 = 100, .constant1 = 1, .constant50a = 50, .constant50b = 50};
    state.word320 = 40;
    return 0;
}

int KEL_createProtocolControl(uint32_t channel)
{
    if (channel >= PROTOCOL_CTL_CHANNELS)
        return KEL_FAIL("channeid is Illeagal! channelId %d\n", channel);
    ProtocolCtlHandle& handle = handles[channel];
    handle = {};
    (void)KEL_protocolControlSetInitValue(channel);
    const LensDesc lensDesc{.channel = channel};
    if (createLens(&lensDesc, &handle.lens) != 0)
        return KEL_FAIL("createLens failed!\n");
    VideoInputDesc videoDesc{.channel = channel};
    VideoInputPair video{};
    if (createVideoInputEx(&videoDesc, &video) != 0)
        return KEL_FAIL("createVideoInputEx failed!\n");
    handle.channel = channel;
    handle.video = video;
    return 0;
}

int KEL_proCtlGetVdCacheData(uint32_t channel, VideoDaemonCacheData* data)
{
    return VIDEOINPUT_getVdCacheData(channel, data);
}

int KEL_protocolControlAE(uint32_t channel, uint32_t msgType, void* data)
{
    if (!serves(channel, data, msgType, KEL_protocolControlAE))
        return OSA_EFAIL;
    VideoDaemonCacheData cache{};
    if (KEL_proCtlGetVdCacheData(channel, &cache) != 0)
        return KEL_FAIL("KEL_proCtlGetVdCacheData Failed!\n");
    // The caller's word is recoded too: the controller reads back the mode that the camera took.
    uint32_t mode = wordOf(data, 0);
    (void)KEL_aeMode2AToVisca(&mode);
    setWord(data, 0, mode);
    ExposureRecord& exposure = states[channel].exposure;
    exposure.mode = mode;
    exposure.time = KEL_getExpFloatValue(cache.vdStandard, kExposureColumn);
    exposure.word208 = 0;
    if (VIDEOINPUT_proCtlSetAe(channel, &exposure) != 0)
        return KEL_FAIL("KEL_protocolControlAE Failed!\n");
    return 0;
}

int KEL_protocolControlIrisLimit(uint32_t channel, uint32_t msgType, void* data)
{
    if (!serves(channel, data, msgType, KEL_protocolControlIrisLimit))
        return OSA_EFAIL;
    const auto index = int32_t(wordOf(data, 0));
    if (index < 0)
        return KEL_FAIL("iris index %d is Illeagal!\n", index);
    const auto limit = uint16_t(gIrisTable[std::min(index, kLastIrisStep)]);
    const IrisLimitRecord record{.maximum = limit, .minimum = limit};
    return VIDEOINPUT_setIrisLimit(channel, &record);
}

int KEL_protocolControlSetLimit(uint32_t channel, uint32_t msgType, void* data)
{
    if (!serves(channel, data, msgType, KEL_protocolControlSetLimit))
        return OSA_EFAIL;
    return LensSetLenLimitVal(channel, int32_t(wordOf(data, 0)));
}

int KEL_protocolControlFocus(uint32_t channel, uint32_t msgType, void* data)
{
    // The entry trace comes with every call, before anything is looked at.
    KEL_ERROR("KEL_protocolControlFocus IN\n");
    if (!argumentsFit(channel, data))
        return OSA_EFAIL;
    FocusRecord& focus = states[channel].focus;
    const uint32_t value = wordOf(data, 0);
    switch (msgType) {
    case 48:
        focus.value48 = uint8_t(value);
        break;
    case 135:
        focus.value135 = uint8_t(value);
        break;
    case 112:
        focus.value112 = uint16_t(value);
        break;
    case 132:
        focus.value132 = value;
        break;
    default:
        return notOwnType(channel, msgType);
    }
    const int status = LensSetProCtlFocus(channel, &focus);
    focus.previous132 = focus.value132;
    if (status != 0)
        KEL_ERROR("KEL_protocolControlFocus Failed!\n");
    return status;
}

int KEL_protocolControlICR(uint32_t channel, uint32_t msgType, void* data)
{
    if (!argumentsFit(channel, data))
        return OSA_EFAIL;
    IrCutRecord& irCut = states[channel].irCut;
    const uint32_t value = wordOf(data, 0);
    switch (msgType) {
    case 89:
        irCut.mode = value == 0 ? 1 : 0;
        break;
    case 90: {
        uint32_t status = 0;
        if (VIDEOINPUT_getIcrStatus(channel, &status) != 0)
            return KEL_FAIL("VIDEOINPUT_getIcrStatus failed!\n");
        setWord(data, 0, status);
        return 0;
    }
    case 91:
        if (value == 0)
            return 0;
        irCut.mode = 2;
        break;
    case 94:
        irCut.value94 = uint8_t(value);
        break;
    default:
        (void)notOwnType(channel, msgType);
        break;
    }
    return sendIrCut(channel);
}

int KEL_protocolControlcallBack(uint32_t channel, uint32_t msgType, void* data)
{
    // A lens operation that the lens lacks is logged under the handler.
    const Caller caller{};
    if (!serves(channel, data, msgType, KEL_protocolControlcallBack))
        return OSA_EFAIL;
    LensObject* lens = lensOf(channel);
    if (lens == nullptr)
        return OSA_EFAIL;
    auto* words = static_cast<uint32_t*>(data);
    auto* signedWords = static_cast<int32_t*>(data);
    switch (msgType) {
    case 63:
        return callSlot(caller, lens->getIrisValue, lens, words);
    case 116:
        return callSlot(caller, lens->zoomContinuously, lens, kZoomStop);
    case 117:
        return callSlot(caller, lens->zoomContinuously, lens, kZoomIn);
    case 118:
        return callSlot(caller, lens->zoomContinuously, lens, kZoomOut);
    case 119:
        return callSlot(caller, lens->moveZoomMapValue, lens, signedWords[1]);
    case 120:
        return callSlot(caller, lens->getZoomMapValue, lens, signedWords);
    case 121:
        return callSlot(caller, lens->moveZoomFocusMapValue, lens, signedWords[1], signedWords[2]);
    case 129:
        return callSlot(caller, lens->setFocusPosition, lens, signedWords[0]);
    case 130:
        return callSlot(caller, lens->getFocusPosition, lens, signedWords);
    case 131:
        return callSlot(caller, lens->setAfOnePush, lens);
    case 190: {
        if (lens->getMaxZoomValue == nullptr || lens->getMaxDigitalZoomValue == nullptr)
            return KEL_FAIL("this lens has no such operation!\n");
        const int optical = lens->getMaxZoomValue(lens, &words[4]);
        signedWords[4] /= kMaxZoomScale;
        return optical | lens->getMaxDigitalZoomValue(lens, &words[3]);
    }
    default:
        return notOwnType(channel, msgType);
    }
}

int KEL_protocolControlTombo(uint32_t channel, uint32_t msgType, void* data)
{
    if (!serves(channel, data, msgType, KEL_protocolControlTombo))
        return OSA_EFAIL;
    const auto given = load<TomboWords>(data);
    LensCalibParam record{.words = {given.first, given.second}};
    if (LensSetTomboParam(channel, &record) != 0)
        return KEL_FAIL("LensSetTomboParam Failed!\n");
    return record.words[2];
}

int KEL_protocolControlCam(uint32_t channel, uint32_t msgType, void* data)
{
    // A lens operation that the lens lacks is logged under the handler.
    const Caller caller{};
    if (!serves(channel, data, msgType, KEL_protocolControlCam))
        return OSA_EFAIL;
    LensObject* lens = lensOf(channel);
    if (lens == nullptr)
        return OSA_EFAIL;
    const auto cam = load<ProtoCamValue>(data);
    KEL_INFO("cameraValueType %d, direction %d, speed %d, cameraValue %d\n", cam.type, cam.direction, cam.speed,
             cam.value);
    switch (cam.type) {
    case 0:
    case 1:
    case 2:
        return camZoom(channel, lens, cam);
    case 3:
        return cam.value > 0 ? callSlot(caller, lens->setFocusPosition, lens, int(cam.value))
                             : callSlot(caller, lens->focusContinuously, lens, int(cam.direction));
    case 4:
        return cam.value >= 0 && cam.direction == 0 ? VIDEOINPUT_setIrisRealValue(channel, uint32_t(cam.value))
                                                    : OSA_EFAIL;
    default:
        KEL_WARN(" not support! Type %d\n", cam.type);
        return OSA_EFAIL;
    }
}

int KEL_protocolControlProc(uint32_t channel, uint32_t msgType, void* data)
{
    if (channel >= PROTOCOL_CTL_CHANNELS || handles[channel].lens == nullptr ||
        handles[channel].video.videoInput == nullptr || handles[channel].video.videoInputEx == nullptr ||
        data == nullptr)
        return KEL_FAIL("ChannelId's Handle is Null ,please Create!, channelId %d\n", channel);
    const Dispatch* row = rowOf(msgType);
    if (row == nullptr) {
        KEL_WARN("KEL_protocolControlProc not Support ,Id is %d, msgType is %d\n", channel, msgType);
        return 0;
    }
    const int result = row->handler(channel, msgType, data);
    if (row->name == nullptr)
        return result;
    if (result != 0)
        return KEL_FAIL("%s failed!\n", row->name);
    return 0;
}
