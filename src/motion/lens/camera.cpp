// The operations of the camera module and of the lens process that do more than one plain request.
#include "motion/lens/operations.h"
#include "unbuilt.h"

#include <kel/debug.h>
#include <kel/lamps.h>
#include <kel/notify.h>
#include <kel/peripheral_desc.h>
#include <kel/product.h>
#include <kel/video_config.h>
#include <kel/video_input.h>

#include <cstdio>
#include <unistd.h>

namespace kel::lens {
namespace {

// The iris request goes to the ISP under this id; the slot table sends the same operation to the
// camera module as request 100.
constexpr uint32_t kIspIrisMessage = 51;
/// The focus grid of the lens: coordinates 0 to 8191 in both directions.
constexpr uint32_t kGridLast = 8191;
// LensNoticeAbsPosV2 hands this item over as raw bytes with its size, so a changed layout must
// stop the build and not reach the reader.
static_assert(sizeof(NotifyPositionItem) == 72 && offsetof(NotifyPositionItem, channel) == 24);
/// A dome with a smart-IR light has this node, and the light's values come from the smart-IR service.
constexpr char kSmartIrNode[] = "/dev/motorPtz";

/// A 180-degree turn of a region on the focus grid, for a flipped image.
void turn(LensFocusRegion& region)
{
    // The copy is needed because each side is computed from the opposite one. With left 1000 and
    // right 3000 the result is 5191 and 7191; without the copy, right would be computed from the
    // new left and stay 3000.
    const LensFocusRegion was = region;
    region.left = kGridLast - was.right;
    region.right = kGridLast - was.left;
    // Top and bottom swap roles as well, so top stays the smaller of the two and the height is
    // kept. The mode is not touched.
    region.top = kGridLast - was.bottom;
    region.bottom = kGridLast - was.top;
}

// A status of 0 is the one that means flipped; with any other result the callers send the region
// as it came.
bool flipped(uint32_t channel)
{
    return KEL_getFlipstatus(channel) == 0;
}

/// The type as "%x" text, cut to the caller's length with its terminating zero.
void writeType(char* text, int length, uint32_t type)
{
    // A length of zero leaves no room even for the terminator, and a negative one would become a
    // huge size_t. Type 0x1a2b in a buffer of 4 comes out as "1a2".
    if (length > 0)
        snprintf(text, size_t(length), "%x", type);
}

/// Both kinds ask the same question of their peer and read the same three words.
int getOperationData(Peer peer, LensObject* lens, int32_t* result, LensOperationPos* pos, Caller caller)
{
    // The null checks come before anything is sent, and the caller's records are written only
    // after the answer has arrived, so a failure leaves both as they were.
    if (lens == nullptr || result == nullptr || pos == nullptr)
        return -1;
    Message message{channelOf(lens), 204};
    if (send(peer, message, Wait::reply) != 0)
        return fail(caller, "%s failed!\n", caller.function);
    // The answer arrives in the same message object that carried the question. The position is
    // read from offsets 8, 12 and 16, and the result stands apart at 36.
    pos->PI = message.get<int32_t>(8);
    pos->cur = message.get<int32_t>(12);
    pos->Diff = message.get<int32_t>(16);
    *result = message.get<int32_t>(36);
    return 0;
}

/// The lens process's ten-times zoom ratio from a plain zoom request, for a lens without dual zoom.
int tenfold(LensObject* lens, uint32_t id, const char* operation, LensZoomValueEx* value, Caller caller)
{
    if (lens == nullptr || value == nullptr)
        return -1;
    Message message{channelOf(lens), id};
    if (perform(Peer::lensProcess, message, Wait::reply, operation, caller) != 0)
        return -1;
    // A plain answer of 4 is handed out as 40, which puts it in the unit of the extended zoom
    // value. The multiplication is done in 32 unsigned bits.
    value->value = message.get<uint32_t>(payloadAt) * 10;
    return 0;
}

/// The lens process leaves the iris to the video input, which reads it for the channel.
int readIris(LensObject* lens, uint32_t* value, int (*read)(unsigned, uint32_t*), const char* operation,
             const char* failure, Caller caller)
{
    if (lens == nullptr || value == nullptr)
        return -1;
    // The reader writes straight into the caller's word, and a result other than 0 is a failure.
    // The failure text is passed as an argument, not as the format.
    if (read(channelOf(lens), value) != 0)
        return fail(caller, "%s", failure);
    KEL_DEBUG("2 PAL_len %s get value is %d\n", operation, int(*value));
    return 0;
}

} // namespace

// chooseSlots puts this in place of the table's iris operation when the channel's configuration
// has a nonzero bnd. The speed is passed on unchanged, without a range check.
int LensAdjustIrisContinuouslyV2(LensObject* lens, int speed)
{
    if (lens == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    Message message{channel, kIspIrisMessage};
    message.put(payloadAt, speed);
    KEL_INFO("chID:%d, msgType= %d, speed = %d \n", int(channel), int(kIspIrisMessage), speed);
    // Nothing is waited for, so 0 means that the request was sent, not that the iris has moved.
    if (send(Peer::isp, message, Wait::no) != 0)
        return KEL_FAIL("send LensAdjustIrisContinuouslyV2 wrong\n");
    KEL_INFO("send LensAdjustIrisContinuouslyV2 suc\n");
    return 0;
}

// The second parameter is there for the slot's signature and is not sent. The lens process's
// column uses this function too, so the request goes to the camera module for both kinds.
int LensZoomAbsolutely(LensObject* lens, int, int value)
{
    return setValue<Peer::cameraModule, 102, Wait::no, "LensZoomAbsolutely">(lens, value);
}

// Like LensZoomAbsolutely, this ignores its second parameter and serves both columns, but as
// request 103.
int LensZoomRelatively(LensObject* lens, int, int value)
{
    return setValue<Peer::cameraModule, 103, Wait::no, "LensZoomRelatively">(lens, value);
}

// Because the turn is done in the caller's own record, a caller must fill the region again before
// a second call: turning it twice gives back the first region.
int focusRegionOfCamera(LensObject* lens, LensFocusRegion* region)
{
    if (lens == nullptr || region == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    // Only a camera module behind an ISP of this library's sees the flipped image; it wants the caller's record
    // turned as well.
    if (VinCfg* config = nullptr; KEL_videoGetConfigByChn(channel, &config) == 0 && config != nullptr) {
        KEL_INFO("chId:%d createLens bnd: 0x%x\n", int(channel), config->bnd);
        // The flip status is asked for only when bnd is nonzero. If the configuration cannot be
        // read, the region is sent unturned.
        if (config->bnd != 0 && flipped(channel))
            turn(*region);
    }
    return putRecord<Peer::cameraModule, 105, Wait::no, "LensFocusRegion", LensFocusRegion, LENS_RECORD_LARGE>(lens,
                                                                                                               region);
}

// Unlike focusRegionOfCamera, this asks for the flip whatever the channel's configuration says,
// and lays the fields out one by one.
int LensFocusRegionV2(LensObject* lens, LensFocusRegion* region)
{
    if (lens == nullptr || region == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    constexpr uint32_t kId = 105;
    // The turn works on a copy, so the caller can pass the same region again.
    LensFocusRegion sent = *region;
    if (flipped(channel))
        turn(sent);
    KEL_DEBUG("2 PAL_len focusRegion chn %d, send to Len msgType:%d rect left %d, right %d, top %d, bottom %d, "
              "mode %d\n",
              int(channel), int(kId), int(sent.left), int(sent.right), int(sent.top), int(sent.bottom), int(sent.mode));
    Message message{channel, kId};
    // The order in the message is mode, left, top, right, bottom. It differs from the order of the
    // log line above, so the two must not be matched by position.
    message.put(8, sent.mode).put(12, sent.left).put(16, sent.top).put(20, sent.right).put(24, sent.bottom);
    if (send(Peer::lensProcess, message, Wait::no) != 0)
        return KEL_FAIL("send LensFocusRegionV2 failed!\n");
    return 0;
}

// A null lens fails silently while a null value is logged, which is why the two are checked apart
// before the shared request.
int LensGetZoomValueV2(LensObject* lens, uint32_t* value)
{
    if (lens == nullptr)
        return -1;
    if (value == nullptr)
        return KEL_FAIL("ilegal parameter!");
    return getValue<Peer::lensProcess, 108, "LensGetZoomValueV2", "getZoomValue">(lens, value);
}

// The type comes from the product's base configuration if that can be read and is not zero;
// otherwise the camera module is asked. The text is hexadecimal without a prefix.
int LensGetCameraType(LensObject* lens, char* text, int length)
{
    if (lens == nullptr)
        return -1;
    if (text == nullptr)
        return KEL_FAIL("%s pointer parameter is NULL\n", "outCameraType");
    // A short buffer is a warning, not a failure: the text is cut to fit, and with a length of
    // zero or less nothing is written although the call still returns 0.
    if (length < 4)
        KEL_WARN("%s buffer length is %d\n", "outCameraType", length);
    ProductBaseCfg base{};
    if (KEL_productGetBaseCfg(&base) == 0) {
        // Zero means that the configuration holds no type, so it leads on to the camera module and
        // is not reported.
        if (const auto type = load<uint32_t>(base.bytes); type != 0) {
            writeType(text, length, type);
            return 0;
        }
    }
    Message message{channelOf(lens), 107};
    if (send(Peer::cameraModule, message, Wait::reply) != 0)
        return KEL_FAIL("LensGetCameraType faile\n");
    // The module's answer is taken as it is, so a zero from here becomes the text "0".
    const auto type = message.get<uint32_t>(payloadAt);
    logUntagged(Level::Info, "cameraType = %x\n", type);
    writeType(text, length, type);
    return 0;
}

// This has the same source as LensGetCameraType but no second one to ask: an unreadable
// configuration or a zero type is a failure, and the text is left alone.
int LensGetCameraTypeV2(LensObject* lens, char* text, int length)
{
    if (lens == nullptr)
        return -1;
    if (text == nullptr)
        return KEL_FAIL("%s pointer parameter is NULL\n", "outCameraType");
    if (length < 4)
        KEL_WARN("%s buffer length is %d\n", "outCameraType", length);
    ProductBaseCfg base{};
    if (KEL_productGetBaseCfg(&base) != 0)
        return KEL_FAIL("KEL_productGetBaseCfg failed!\n");
    const auto type = load<uint32_t>(base.bytes);
    if (type == 0)
        return KEL_FAIL("outCameraType is error val=%d!\n", int(type));
    writeType(text, length, type);
    return 0;
}

// The position takes one of two ways, by the sell type: 0 publishes it through the notify service,
// and anything else sends message 117 to the lens process.
int LensNoticeAbsPosV2(LensObject* lens, const LensPosition* position)
{
    if (lens == nullptr || position == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    // The reader may succeed and leave the value alone; 255 then stands for "not a dome of that kind".
    uint32_t sellType = 255;
    if (KEL_getPeripheralSellType(&sellType) != 0) {
        KEL_WARN("KEL_getPeripheralSellType Failed!\n");
        // The value is set again because a failing reader may have changed it, and a stray 0 would
        // choose the notify way.
        sellType = 255;
    }
    const uint32_t pan = position->pan;
    const int32_t tilt = position->tilt;
    if (sellType == 0) {
        // This dome's lens process takes the position from the notify service, not from a message.
        NotifyPositionItem item{};
        item.pan = pan;
        item.tilt = tilt;
        item.channel = uint8_t(channel);
        // The channel is combined with the position key, so the entry belongs to this channel. The
        // item was zeroed first, so the fields not set here are zero.
        KEL_updateSthByKey(channel | NOTIFY_KEY_POSITION, &item, sizeof item);
        return 0;
    }
    constexpr uint32_t kId = 117;
    KEL_DEBUG("2 PAL_len noticeAbsolutelyPosition chn %d, send to Len msgType:%d Posstion P:%d, t:%d\n", int(channel),
              int(kId), int(pan), int(tilt));
    Message message{channel, kId};
    message.put(8, pan).put(12, tilt);
    if (send(Peer::lensProcess, message, Wait::no) != 0)
        return KEL_FAIL("send LensNoticeAbsPosV2 failed!\n");
    return 0;
}

// The value goes to the video input, not to the lens process. It is converted to unsigned, so -1
// would arrive as 4294967295; callers keep it at 0 or above.
int LensSetIrisValueV2(LensObject* lens, int value)
{
    if (lens == nullptr)
        return -1;
    KEL_DEBUG("2 PAL_len setIrisValue set value is %d\n", value);
    if (VIDEOINPUT_setIrisPos(channelOf(lens), uint32_t(value)) != 0)
        return KEL_FAIL("VIDEOINPUT_setIrisPos failed!\n");
    return 0;
}

int LensGetIrisValueV2(LensObject* lens, uint32_t* value)
{
    return readIris(lens, value, VIDEOINPUT_getIrisPos, "getIrisValue", "VIDEOINPUT_getIrisPos failed!\n", Caller{});
}

int LensGetIrisRealValue(LensObject* lens, uint32_t* value)
{
    return readIris(lens, value, VIDEOINPUT_getIrisRealValue, "getIrisRealValue", "LensGetIrisRealValue failed!\n",
                    Caller{});
}

int LensGetOsdPrintInfo(LensObject* lens, LensOsdPrintInfo* info)
{
    if (lens == nullptr)
        return -1;
    if (info == nullptr) {
        // A line with the tag alone, as information lines are.
        KEL_INFO("Param is Null!\n");
        return -1;
    }
    // The display data is read into a local record first, so a failure leaves the caller's
    // untouched. The question names no channel, so the answer does not depend on which lens is
    // passed.
    DbgOsdDispInfo shown{};
    if (KEL_dbgGetOsdDispInfo(&shown) != 0)
        return KEL_FAIL("KEL_dbgGetOsdDispInfo Failed!\n");
    info->enable = uint8_t(shown.enable);
    info->lineMask = uint16_t(shown.validMask);
    static_assert(sizeof info->lines == sizeof shown.lines);
    memcpy(info->lines, shown.lines, sizeof info->lines);
    return 0;
}

int LensSetCheckLimitValV2(LensObject* lens, const LensCheckLimitVal* value)
{
    // The record is checked here because its value is read before setValue is entered.
    if (value == nullptr)
        return -1;
    return setValue<Peer::lensProcess, 126, Wait::no, "LensSetCheckLimitValV2", "setCheckLimitVal", uint32_t>(
        lens, value->value);
}

int LensGetDebugRegValue(LensObject* lens, LensDebugRegState* state)
{
    if (lens == nullptr || state == nullptr)
        return -1;
    Message message{channelOf(lens), 127};
    if (send(Peer::cameraModule, message, Wait::reply) != 0)
        return KEL_FAIL("LensGetDebugRegValue failed!\n");
    // The camera module does not know the stabiliser: oisAvailable stays the caller's.
    const auto bits = message.get<uint32_t>(payloadAt);
    // Each flag is one bit of the answer word, and bits above the third are ignored. A word of 5
    // gives curveAvailable 1, lightCenterAvailable 0 and piInital 1.
    state->curveAvailable = bits & 0x01;
    state->lightCenterAvailable = (bits >> 1) & 0x01;
    state->piInital = (bits >> 2) & 0x01;
    return 0;
}

int LensGetBackFocusStatusV2(LensObject* lens, LensBackFocusStatus* status)
{
    if (lens == nullptr || status == nullptr)
        return -1;
    const uint32_t channel = channelOf(lens);
    constexpr uint32_t kId = 137;
    Message message{channel, kId};
    if (send(Peer::lensProcess, message, Wait::reply) != 0)
        return KEL_FAIL("LensGetBackFocusStatusV2 failed!\n");
    // The answer holds whole words and the record narrower fields, so a position must lie within
    // -32768 to 32767 to come through unchanged.
    status->backFocus = int16_t(message.get<int32_t>(8));
    status->minPos = int16_t(message.get<int32_t>(12));
    status->maxPos = int16_t(message.get<int32_t>(16));
    status->status = uint8_t(message.get<uint32_t>(20));
    KEL_DEBUG("2 PAL_len getBackFocusStatus chn %d, send to Len msgType:%d, get backFocus:%d, maxPos:%d, minPos:%d, "
              "status:%d\n",
              int(channel), int(kId), status->backFocus, status->maxPos, status->minPos, status->status);
    return 0;
}

int LensGetLensAdcValueV2(LensObject* lens, LensAdcValue* value)
{
    if (lens == nullptr || value == nullptr)
        return -1;
    Message message{channelOf(lens), 141};
    if (perform(Peer::lensProcess, message, Wait::reply, "getLensAdcValue", Caller{}) != 0)
        return -1;
    // Each of the six values has a 32-bit word of its own in the answer but 16 bits in the record,
    // so the answer cannot be copied as one block. The last is read 20 bytes after the first.
    for (size_t index = 0; index < 6; ++index)
        value->values[index] = uint16_t(message.get<uint32_t>(payloadAt + 4 * index));
    return 0;
}

int LensGetLightValue(LensObject* lens, LensLightValue* value)
{
    if (lens == nullptr || value == nullptr)
        return -1;
    // Only the node's existence is tested; it is not opened. Once it is found, a failure of the
    // service is final and the camera module is not asked.
    if (access(kSmartIrNode, F_OK) == 0) {
        uint16_t light[3] = {};
        if (KEL_smartIrGetLightValue(light) != 0)
            return -1;
        // The service's order is not the record's: its second value goes to element 6 and its
        // third to element 3. Elements other than 0, 3 and 6 keep what the caller had there.
        value->values[0] = light[0];
        value->values[3] = light[2];
        value->values[6] = light[1];
        logUntagged(Level::Info, "LensGetLightValue nearLight is %d,nearLightNext is %d,nearLightNextTwo is %d \n",
                    light[0], light[2], light[1]);
        return 0;
    }
    Message message{channelOf(lens), 142};
    if (send(Peer::cameraModule, message, Wait::reply) != 0)
        return KEL_FAIL("LensGetLightValue failed!\n");
    message.copyOut(payloadAt, value, sizeof *value);
    const uint16_t* v = value->values;
    logUntagged(Level::Info, "LensGetLightValue is %d,%d,%d,%d,%d,%d,%d \n", v[0], v[1], v[2], v[3], v[4], v[5], v[9]);
    return 0;
}

int LensGetLifeCntDataV2(LensObject* lens, LensMotorLifeCntData* data)
{
    if (lens == nullptr || data == nullptr)
        return -1;
    Message message{channelOf(lens), 157};
    if (perform(Peer::lensProcess, message, Wait::reply, "getMotorLifeCntData", Caller{}) != 0)
        return -1;
    // The two counter arrays are copied as blocks: the zoom counters have the 80 bytes from 24 up
    // to 104, and the focus counters the 80 from 104 up to 184. A longer array would run into the
    // fields behind it.
    message.copyOut(24, data->zoomCounters, sizeof data->zoomCounters);
    message.copyOut(104, data->focusCounters, sizeof data->focusCounters);
    data->zoomDirCyc = message.get<int32_t>(16);
    data->focusDirCyc = message.get<int32_t>(20);
    data->focusDirCycMax = message.get<int32_t>(184);
    data->focusLifeAlertTh = message.get<uint8_t>(188);
    data->focusLifeDisableTh = message.get<uint8_t>(189);
    return 0;
}

// This asks for the same id as getZoomRealValue and scales the answer. createLens replaces it with
// request 190 when the cameras have dual zoom.
int LensGetZoomValueExTemp(LensObject* lens, LensZoomValueEx* value)
{
    return tenfold(lens, 119, "getZoomValueEx", value, Caller{});
}

// The maximum is scaled by the same ten as the current value, so the two can be compared. Request
// 191 replaces it for dual zoom.
int LensGetMaxZoomValueExTemp(LensObject* lens, LensZoomValueEx* value)
{
    return tenfold(lens, 121, "getMaxZoomValueEx", value, Caller{});
}

int LensGetLenOperationData(LensObject* lens, int32_t* result, LensOperationPos* pos)
{
    return getOperationData(Peer::cameraModule, lens, result, pos, Caller{});
}

int LensGetLenOperationDataV2(LensObject* lens, int32_t* result, LensOperationPos* pos)
{
    return getOperationData(Peer::lensProcess, lens, result, pos, Caller{});
}

} // namespace kel::lens
