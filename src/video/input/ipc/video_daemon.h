// Messages to the video daemon: their commands, and the one way an operation fills and sends them.
#pragma once

#include "video/input/ipc/context.h"

#include <cstring>
#include <mutex>

namespace kel::video::ipc {

/// The commands of the video daemon's messages, in word 1. Those marked "reply" are answered in the same buffer.
enum FerrowCmd : uint32_t {
    kVdDenoiseMap = 0,
    kVdDenoise = 1,
    kVdMonitorMode = 2,
    kVdSensorOptions = 3,
    kVdStandard = 4,
    kVdRotate = 5,
    kVdFishEyeOptions = 6,
    kVdFishEyeEPtz = 7,
    kVdFishEyeWindowSet = 8,
    kVdFishEyeWindowGet = 9, ///< reply
    kVdOutputEnable = 10,
    kVdColor = 11,
    kVdSharpness = 12,
    kVdDenoiseParam = 13,
    kVdOutputMode = 14,
    kVdReservedMemory = 15, ///< reply
    kVdFishEyeOverlaySet = 16,
    kVdFishEyeOverlayGet = 17, ///< reply
    kVdFormat = 18,            ///< reply
    kVdFormatCaps = 19,        ///< reply
    kVdFocus = 20,
    kVdRawFrameGet = 22, ///< reply
    kVdRawFrameRelease = 23,
    kVdCover = 24,
    kVdOutputLayout = 25,
    kVdFrameBufGet = 26, ///< reply
    kVdFrameBufRelease = 27,
    kVdScenicSpot = 28,
    kVdWorkMode = 30,
    kVdCameraMode = 32,
    kVdIspDenoise = 42,
    kVdKillHalo = 43,
};

/// Commands 7 and 8 travel in the length of an ISP message.
inline constexpr uint32_t kShortVdMessage = 136;

/// Whether the operation holds the channel's lock.
enum class Hold { Lock, NoLock };

/// One operation on a video-daemon message: the channel's buffer, under its lock or not, or a buffer of the caller's.
/// Fields keep what the buffer held unless the operation clears it first.
class DaemonCall {
public:
    DaemonCall(VideoInputCtl& context, Hold hold)
        : msg_{context.vdMsg}, channel_{context.chn}, lock_{context.mutex, std::defer_lock}
    {
        if (hold == Hold::Lock)
            lock_.lock();
    }
    /// On a buffer of the caller's, for operations that may run beside the channel's others.
    DaemonCall(uint32_t channel, FerrowMsg& own) : msg_{own}, channel_{channel} {}

    FerrowMsg& msg() const { return msg_; }
    uint8_t* at(size_t offset) const { return reinterpret_cast<uint8_t*>(&msg_) + offset; }

    void clear() { msg_ = FerrowMsg{}; }
    /// Puts a field at its offset from the start of the message.
    template <size_t Offset, class Field>
    void put(const Field& field)
    {
        static_assert(Offset >= FerrowMsg::kFieldsAt && Offset + sizeof(Field) <= FerrowMsg::kSize);
        memcpy(at(Offset), &field, sizeof field);
    }
    template <size_t Offset>
    void put(const void* bytes, size_t size)
    {
        memcpy(at(Offset), bytes, size);
    }

    /// Sends the message without waiting. @return the router's status, unlogged.
    int post(uint32_t cmd, uint32_t length = FerrowMsg::kSize);
    /// The same, and logs `failure` under the caller's name. @return 0 or -1.
    int send(uint32_t cmd, const char* failure, uint32_t length = FerrowMsg::kSize, Caller caller = {});
    int send(uint32_t cmd, Caller caller = {}) { return send(cmd, kVdSendFailed, FerrowMsg::kSize, caller); }

    /// Sends and waits for the reply, which must be a whole message with the command sent; it stays in msg(). With
    /// `timeoutMs` the wait is the caller's instead of the daemon's usual 10000 ms. @return 0 or -1 after logging why.
    int ask(uint32_t cmd, Caller caller = {}) { return ask(cmd, kUsualTimeout, caller); }
    int ask(uint32_t cmd, int timeoutMs, Caller caller = {});

    static constexpr char kVdSendFailed[] = "Fail to send message!\n";

private:
    static constexpr int kUsualTimeout = -1;

    int transmit(uint32_t cmd, uint32_t& length, int wait, int timeoutMs);

    FerrowMsg& msg_;
    uint32_t channel_;
    std::unique_lock<Mutex> lock_;
};

// The operations that talk to the video daemon alone.
int VIDEOINPUT_setFormat(VideoInput* thiz, const VideoInFormat* format);
int VIDEOINPUT_getFormatCaps(VideoInput* thiz, uint32_t standard, VideoInFormat* formats);
int VIDEOINPUT_setCover(VideoInput* thiz, const VideoInCover* cover);
int VIDEOINPUT_setSpaceCover(VideoInput* thiz, const VideoInCover* cover);
int VIDEOINPUT_setSensorOptions(VideoInput* thiz, const VideoInSensorOptions* options);
int VIDEOINPUT_setMonitorMode(VideoInput* thiz, uint8_t mode);
int VIDEOINPUT_setDenoiseParamsMaps(VideoInput* thiz, const VideoInDenoiseMapsHeader* header,
                                    const VideoInDenoiseMap* maps, int32_t count);
int VIDEOINPUT_setDenoiseParam(VideoInput* thiz, const VideoInDenoiseParam* denoise);
int IPCVIN_setFishEyeOptions(VideoInput* thiz, const VideoInFishEyeOptions* options);
int VIDEOINPUT_setFishEyeEPtz(VideoInput* thiz, const VideoInFishEyeEPtz* ePtz);
int VIDEOINPUT_setFishEyeWinInfo(VideoInput* thiz, uint32_t winId, const VideoInFishEyeWindow* window);
int VIDEOINPUT_getFishEyeWinInfo(VideoInput* thiz, uint32_t winId, VideoInFishEyeWindow* window);
int VIDEOINPUT_setFishEyeOverlay(VideoInput* thiz, const VideoInFishEyeOverlay* overlay);
int VIDEOINPUT_getFishEyeOverlay(VideoInput* thiz, VideoInFishEyeOverlay* overlay);
int VIDEOINPUT_getRawFrameInfo(VideoInput* thiz, RawFrameInfo* frame);
int VIDEOINPUT_releaseRawFrameInfo(VideoInput* thiz, const RawFrameInfo* frame);
int VIDEOINPUT_getVideoFrameBuf(VideoInput* thiz, VideoInFrameBuf* frame, uint32_t timeoutMs);
int VIDEOINPUT_releaseVideoFrameBuf(VideoInput* thiz, const VideoInFrameBuf* frame);
int VIDEOINPUT_setScenicSpot(VideoInput* thiz, const VideoInScenicSpot* spot);
int VIDEOINPUT_setWorkMode(VideoInput* thiz, const VideoInWorkMode* mode);
int VIDEOINPUT_setCameraMode(VideoInput* thiz, const VideoInCameraMode* mode);

} // namespace kel::video::ipc
