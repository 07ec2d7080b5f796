// The traffic camera's operations in their slots. The assembler copies a slot into the object where the channel's
// capability masks call for it; a slot whose operation does not exist stays null.
#pragma once

#include <kel/video_input.h>

namespace kel::video::traffic {

extern const VideoInput kTrafficOps;

// The ISP's settings.
int VIDEOIN_setColor(VideoInput* thiz, const VideoColor* color);
int VIDEOIN_setStandard(VideoInput* thiz, uint32_t standard);
int VIDEOIN_setFocusMode(VideoInput* thiz, uint32_t mode, const VideoInFocusOptions* options);
int VIDEOIN_setDefog(VideoInput* thiz, const VideoInDefog* defog);
int VIDEOIN_setPeripheralState(VideoInput* thiz, const VideoInPeripheralState* state);
int VIDEOIN_putParkData(VideoInput* thiz, void* data);
int VIDEOIN_setMatchMode(VideoInput* thiz, const VideoInMatchMode* mode);
int VIDEOIN_setSmallShutterOptions(VideoInput* thiz, const VideoInSmallShutter* options);
int VIDEOIN_setLightParam(VideoInput* thiz, const VideoInLightParam* option);
int VIDEOIN_enableAutoIris(VideoInput* thiz, uint32_t enable);
int VIDEOIN_setIrisPrecise(VideoInput* thiz, const VideoInIrisPrecise* iris);
int VIDEOIN_getIrisInfo(VideoInput* thiz, VideoInIrisInfo* entries, int32_t* count);
int VIDEOIN_setMeteringMode(VideoInput* thiz, const VideoInMetering* metering);
int VIDEOIN_setFpga3DDenoise(VideoInput* thiz, const VideoInFpgaDenoise* denoise);

// Denoise.
int VIDEOIN_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise);
int VIDEOIN_getDenoise(VideoInput* thiz, VideoInDenoise* denoise);
int VIDEOIN_getDenoiseInfo(VideoInput* thiz, const VideoInDenoiseSelector* selector, VideoInDenoiseInfo* info);

// The focus motor's operations.
int VIDEOIN_adjustFocus(VideoInput* thiz, uint32_t focus, uint32_t zoom);
int VIDEOIN_autoFocus(VideoInput* thiz);
int VIDEOIN_adjustFocusByMsg(VideoInput* thiz, uint32_t first, uint32_t second);
int VIDEOIN_getFocusStatus(VideoInput* thiz, VideoInFocusStatus* status);
int VIDEOIN_regionFocus(VideoInput* thiz, const VideoInRegionFocus* region);

// Capabilities and the operations that stay in the process.
int VIDEOIN_getCaps(VideoInput* thiz, VideoInCaps* caps);
int VIDEOIN_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps);
int VIDEOIN_getFormatCaps(VideoInput* thiz, uint32_t standard, VideoInFormat* formats);
int VIDEOIN_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps);
int VIDEOIN_setMode(VideoInput* thiz, uint8_t mode);
int VIDEOIN_setShortShutTime(VideoInput* thiz, void* record);
int VIDEOIN_getDayNightMode(VideoInput* thiz, uint8_t mode[2]);

// The video daemon's settings.
int VIDEOIN_setFormat(VideoInput* thiz, const VideoInFormat* format);
int VIDEOIN_setCropCfg(VideoInput* thiz, const VideoInCrop* crop);
int VIDEOIN_setSensorParam(VideoInput* thiz, const VideoInSensorParam* param);
int VIDEOIN_setMonitorMode(VideoInput* thiz, uint8_t mode);

// The sensor FPGA's operations.
int VIDEOIN_setStatisticsRegion(VideoInput* thiz, const VideoInStatisticsRegion* list);
int VIDEOIN_getStatisticsRegionInfo(VideoInput* thiz, VideoInStatisticsInfo* info);
int VIDEOIN_setKillHalo(VideoInput* thiz, const VideoInKillHaloRegion* regions, int32_t count);
int VIDEOIN_setRedLightAdjust(VideoInput* thiz, const VideoInRedLightWindow* windows, int32_t count);
int VIDEOIN_setFlickerOptions(VideoInput* thiz, const VideoInFlickerOptions* options);
int VIDEOIN_setSyncPhase(VideoInput* thiz, const VideoInSyncPhase* phase);
int VIDEOIN_getSyncPhaseState(VideoInput* thiz, uint32_t* state);
int VIDEOIN_getKillShutLine(VideoInput* thiz, KillShutLineOption* option);
int VIDEOIN_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option);
int VIDEOIN_adjustIris(VideoInput* thiz, int32_t step);
int VIDEOIN_getExternalSyncState(VideoInput* thiz, uint8_t* state);
int VIDEOIN_getDefog(VideoInput* thiz, VideoInDefogStats* stats);

/// Slot 17: channel 0's status as the status thread last copied it, or the ISP's answer while there is no copy.
int VIDEOIN_getStatus(VideoInput* thiz, VideoInStatus* status);
/// Slot 36: the video daemon's 64 bytes of input status.
int VIDEOIN_getVideoInPutStatus(VideoInput* thiz, void* status);

} // namespace kel::video::traffic
