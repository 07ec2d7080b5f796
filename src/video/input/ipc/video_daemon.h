// Messages to the video daemon: their commands, and the one way an operation fills and sends them.
#pragma once

#include "video/input/ipc/peer_call.h"

#include <kel/video_transport.h>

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
    kVdSplice = 33, ///< reply
    kVdIdc = 34,
    kVdStitchMode = 35,
    kVdAutoFTParam = 36,   ///< reply
    kVdAutoFTConfig = 37,  ///< reply
    kVdAutoFTPicture = 38, ///< reply
    kVdFocusChannel = 39,
    kVdCalibration = 41, ///< reply
    kVdIspDenoise = 42,
    kVdKillHalo = 43,
    kVdAvsFile = 44,     ///< reply
    kVdFreeSplice = 45,  ///< reply
    kVdSysStrategy = 46, ///< reply
};

/// The video daemon: the channel's `vdMsg`, through VIDEOFerrow_sendMsg with the daemon's usual wait of 10000 ms, or
/// through VIDEOFerrow_sendMsg_ext with the caller's.
struct DaemonPeer {
    using Msg = FerrowMsg;
    static constexpr bool kTimed = true;
    static constexpr Msg VideoInputCtl::*kBuffer = &VideoInputCtl::vdMsg;
    static int route(Msg& msg, uint32_t& length, int wait) { return VIDEOFerrow_sendMsg(&msg, &length, wait); }
    static int route(Msg& msg, uint32_t& length, int wait, int timeoutMs)
    {
        return VIDEOFerrow_sendMsg_ext(&msg, &length, wait, timeoutMs);
    }
};

/// One operation on a video-daemon message: the channel's buffer, under its lock or not, or a buffer of the caller's.
/// Fields keep what the buffer held unless the operation clears it first.
using DaemonCall = PeerCall<DaemonPeer>;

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
