// The four families of IP-camera operations, each as a table with its operations in their slots. The assembler copies
// a family's slot into the object where the channel's capabilities call for it; a slot whose operation does not exist
// is null in every table.
#pragma once

#include "base/log.h"

#include <kel/video_input.h>

namespace kel::video::ipc {

/// The common operations, most of them to the ISP process or the video daemon.
extern const VideoInput kVideoInputOps;
/// The same settings for a camera module.
extern const VideoInput kViscaInputOps;
/// The ISP side of cameras with their own ISP.
extern const VideoInput kIpcVinOps;
/// The ISP side of domes and multi-sensor cameras with their own ISP.
extern const VideoInput kIpdVinOps;
/// Of the traffic camera's variant.
extern const VideoInput kNrvVinOps;

/// The second object's operations.
extern const VideoInputEx kVideoInputExOps;

// Exposure and iris.
int IPCVIN_setExposure(VideoInput* thiz, const VideoInExposure* exposure);
int IPDVIN_setExposure(VideoInput* thiz, const VideoInExposure* exposure);
int VIDEOINPUT_enableAutoIris(VideoInput* thiz, uint32_t enable);
int VIDEOINPUT_setAutoIrisOptions(VideoInput* thiz, const VideoInAutoIris* options);
int VIDEOINPUT_setIrisPrecise(VideoInput* thiz, const VideoInIrisPrecise* iris);
int VIDEOINPUT_setFaceAutoExposure(VideoInput* thiz, const VideoInFaceExposure* option);
int IPCVIN_setSmartIRExposure(VideoInput* thiz, const VideoInSmartIrExposure* exposure);

// Backlight, wide dynamic range, metering and statistics regions.
int IPCVIN_setBacklight(VideoInput* thiz, const VideoInBacklight* backlight);
int VIDEOINPUT_setMeteringMode(VideoInput* thiz, const VideoInMetering* metering);
int VIDEOINPUT_setMeteringModeExt(VideoInput* thiz, const VideoInMetering* metering);
int VIDEOINPUT_setPlateMetering(VideoInputEx* thiz, const VideoInPlateMetering* metering);
int VIDEOINPUT_setStatisticsRegion(VideoInput* thiz, const VideoInStatisticsRegion* region);
int IPDVIN_setDynamicRangeParam(VideoInputEx* thiz, const VideoInDynamicRange* range);

// Colour, white balance, day/night and IR-cut.
int VIDEOINPUT_setColor(VideoInput* thiz, const VideoColor* color);
int IPCVIN_setVideoInColor(VideoInput* thiz, const VideoInColor* color);
int IPCVIN_setWhiteBalance(VideoInput* thiz, const VideoInWhiteBalance* whiteBalance);
int VIDEOINPUT_setMatchMode(VideoInput* thiz, const VideoInMatchMode* mode);
int VIDEOINPUT_setGrayScaleMode(VideoInput* thiz, uint32_t mode);
int IPCVIN_setDayNight(VideoInput* thiz, const VideoInDayNight* dayNight);
int VIDEOINPUT_setIrcutDir(VideoInput* thiz, uint32_t direction);
int VIDEOINPUT_setIcrLock(VideoInputEx* thiz, const VideoInIcrLock* lock);

// Scenes, modes, video standard and focus mode.
int VIDEOINPUT_setScene(VideoInput* thiz, const VideoInScene* scene);
int VIDEOINPUT_setSceneMode(VideoInputEx* thiz, const VideoInSceneMode* mode);
int VIDEOINPUT_setSceneParams(VideoInputEx* thiz, const VideoInSceneParams* params);
int VIDEOINPUT_setExpertOptions(VideoInput* thiz, const VideoInSpecialOption* option);
int VIDEOINPUT_setPeripheralState(VideoInput* thiz, const VideoInPeripheralState* state);
int VIDEOINPUT_setStandard(VideoInput* thiz, uint32_t standard);
int VIDEOINPUT_setFocusMode(VideoInput* thiz, uint32_t mode, const VideoInFocusOptions* options);
int VIDEOINPUT_setVideoInAdapt(VideoInput* thiz, const VideoInAdapt* adapt);

// General and preview options.
int VIDEOINPUT_setOptions(VideoInput* thiz, const VideoInOptions* options);
int VIDEOINPUT_setPreviewOptions(VideoInput* thiz, const VideoInPreviewOptions* options);

// Sharpness, denoise and image corrections.
int IPCVIN_setSharpness(VideoInput* thiz, const VideoInSharpness* sharpness);
int IPCVIN_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise);
int VIDEOINPUT_setDefog(VideoInput* thiz, const VideoInDefog* defog);
int VIDEOINPUT_setAutoContrast(VideoInput* thiz, const VideoInAutoContrast* contrast);
int VIDEOINPUT_setFlickerOptions(VideoInput* thiz, const VideoInFlickerOptions* options);
int VIDEOINPUT_setFPN(VideoInput* thiz, const VideoInFpn* fpn);
int VIDEOINPUT_setBlacklevel(VideoInputEx* thiz, const VideoInSensitiveness* level);
int VIDEOINPUT_setFrockOptions(VideoInput* thiz, const VideoInFrock* frock);
int IPCVIN_setImageStabilization(VideoInput* thiz, const VideoInImageStabilization* stabilization);
int IPCVIN_setRotate(VideoInput* thiz, const VideoInRotate* rotate);

// Focus and zoom.
int VIDEOINPUT_getFocusStatus(VideoInput* thiz, VideoInFocusStatus* status);
int VIDEOINPUT_adjustFocus(VideoInput* thiz, uint32_t a, uint32_t b);
int VIDEOINPUT_adjustFocusByMsg(VideoInput* thiz, uint32_t a, uint32_t b);
int VIDEOINPUT_autoFocus(VideoInput* thiz);
int VIDEOINPUT_regionFocus(VideoInput* thiz, const VideoInRegionFocus* region);
int VIDEOINPUT_stopFocus(VideoInput* thiz);
int VIDEOINPUT_setFocus(VideoInput* thiz, const VideoInFocus* focus);
int IPDVIN_setFocus(VideoInput* thiz, const VideoInFocus* focus);
int VIDEOINPUT_setZoom(VideoInput* thiz, const VideoInZoom* zoom);

// Status and capabilities from the ISP.
int VIDEOINPUT_getStatus(VideoInput* thiz, VideoInStatus* status);
int VIDEOINPUT_getStatisticsRegionInfo(VideoInput* thiz, VideoInStatisticsInfo* info);
int VIDEOINPUT_getLifeCntData(VideoInputEx* thiz, VideoInLifeCount* data);
int VIDEOINPUT_getImageCaps(VideoInput* thiz, VideoInImageCaps* caps);
int VIDEOINPUT_getGrayScaleCaps(VideoInput* thiz, uint32_t* count, VideoInGrayScale* entries);
int VIDEOINPUT_getIrisInfo(VideoInput* thiz, VideoInIrisInfo* entries, int32_t* count);

// The same settings for a camera module, and the two that the camera module shares with the video daemon.
int VISCAINPUT_enableAutoIris(VideoInput* thiz, uint32_t enable);
int VISCAINPUT_getStatus(VideoInput* thiz, VideoInStatus* status);
int VIDEOINPUT_savePreviewOptions(VideoInput* thiz);
int VISCAINPUT_setWhiteBalance(VideoInput* thiz, const VideoInWhiteBalance* whiteBalance);
int VISCAINPUT_setExposure(VideoInput* thiz, const VideoInExposure* exposure);
int VISCAINPUT_setDayNight(VideoInput* thiz, const VideoInDayNight* dayNight);
int VISCAINPUT_setFocus(VideoInput* thiz, const VideoInFocus* focus);
int VISCAINPUT_setZoom(VideoInput* thiz, const VideoInZoom* zoom);
int VISCAINPUT_setSharpness(VideoInput* thiz, const VideoInSharpness* sharpness);
int VISCAINPUT_setVideoInColor(VideoInput* thiz, const VideoInColor* color);
int VISCAINPUT_setRotate(VideoInput* thiz, const VideoInRotate* rotate);
int VISCAINPUT_setSpaceCover(VideoInput* thiz, const VideoInCover* cover);
int VIDEOINPUT_setDenoise(VideoInput* thiz, const VideoInDenoise* denoise);
int VISCAINPUT_setBacklight(VideoInput* thiz, const VideoInBacklight* backlight);
int VISCAINPUT_setVideoInAdapt(VideoInput* thiz, const VideoInAdapt* adapt);
int VISCAINPUT_setScenicSpot(VideoInput* thiz, const VideoInScenicSpot* spot);
int VISCAINPUT_setIrcutDir(VideoInput* thiz, uint32_t direction);
int VISCAINPUT_setLightParam(VideoInput* thiz, const VideoInLightParam* option);
int VISCAINPUT_startLightingFilcker(VideoInput* thiz, const LightingFilckerInfo* info);

// Capabilities and local state.
int VIDEOINPUT_getCaps(VideoInput* thiz, VideoInCaps* caps);
int VIDEOINPUT_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps);
int NRVVIN_getCapsEx(VideoInput* thiz, VideoInCapsEx* caps);
int VIDEOINPUT_getConflictCfg(VideoInput* thiz, ConflictCfg* cfg);
int VIDEOINPUT_getFishEyeCaps(VideoInput* thiz, FishEyeCaps* caps);
int VIDEOINPUT_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps);
int VISCAINPUT_getLightingControlCaps(VideoInput* thiz, LightingControlCaps* caps);
int VIDEOINPUT_getDynamicCaps(VideoInput* thiz, const VideoInDynamicCapsReq* request, float* fps);
int VIDEOINPUT_getDenoiseInfo(VideoInput* thiz, const VideoInDenoiseSelector* selector, VideoInDenoiseInfo* info);
int VIDEOINPUT_getDoubleExposure(VideoInput* thiz, uint8_t* mode);
int VIDEOINPUT_getDayNightMode(VideoInput* thiz, uint8_t mode[2]);
int VIDEOINPUT_setMode(VideoInput* thiz, uint8_t mode);
int VIDEOINPUT_reset(VideoInput* thiz);

// The lamps, and the red-light features of traffic cameras.
int VIDEOINPUT_setLightParam(VideoInput* thiz, const VideoInLightParam* option);
int VIDEOINPUT_startLightingFilcker(VideoInput* thiz, const LightingFilckerInfo* info);
int VIDEOINPUT_setHighBeam(VideoInput* thiz, const uint8_t* highBeam);
int VIDEOINPUT_setFusionMode(VideoInput* thiz, const uint32_t* fusionMode);
int VIDEOINPUT_setLightInCoverMode(VideoInputEx* thiz, const VideoInCoverLight* cover);
int VIDEOINPUT_setRedLightAdjust(VideoInput* thiz, const VideoInRedLightWindow* windows, int32_t count);
int VIDEOINPUT_setRedLightRect(VideoInputEx* thiz, const VideoInRedLightRect* rects, int32_t count);

// The kill-shut line, in the FPGA and its stored copies.
int VIDEOINPUT_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option);
int VIDEOINPUT_getKillShutLine(VideoInput* thiz, KillShutLineOption* option);
/// The same for another variant's slot: the error lines name `caller`.
int VIDEOINPUT_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option, Caller caller);
int VIDEOINPUT_getKillShutLine(VideoInput* thiz, KillShutLineOption* option, Caller caller);

// Operations of cameras with an FPGA in the video path.
int VIDEOINPUT_setSyncPhase(VideoInput* thiz, const VideoInSyncPhase* phase);
int VIDEOINPUT_adjustIris(VideoInput* thiz, int32_t step);
int VIDEOINPUT_setKillHalo(VideoInput* thiz, const VideoInKillHaloRegion* regions, int32_t count);
int VIDEOINPUT_getExternalSyncState(VideoInput* thiz, uint8_t* state);
int VIDEOINPUT_getSyncPhaseState(VideoInput* thiz, uint32_t* state);
int VIDEOINPUT_getSensorIDParam(VideoInputEx* thiz, VideoInFpgaState* state);
int VIDEOINPUT_getDDRInitState(VideoInputEx* thiz, VideoInFpgaState* state);
/// The same for another variant's slot: the error lines name `caller`.
int VIDEOINPUT_adjustIris(VideoInput* thiz, int32_t step, Caller caller);
int VIDEOINPUT_getExternalSyncState(VideoInput* thiz, uint8_t* state, Caller caller);
int VIDEOINPUT_getDefog(VideoInput* thiz, VideoInDefogStats* stats, Caller caller);

// Panorama stitching and calibration, through the video daemon.
int VIDEOINPUT_setSpliceParams(VideoInputEx* thiz, const VideoInSpliceParams* params);
int VIDEOINPUT_setStitchMode(VideoInputEx* thiz, const VideoInStitchMode* mode);
int VIDEOINPUT_setAVSAutoFTParam(VideoInputEx* thiz, const VideoInAutoFTParam* param);
int VIDEOINPUT_getAVSAutoFTConfig(VideoInputEx* thiz, VideoInAutoFTConfig* config);
int VIDEOINPUT_genAVSAutoFTPicture(VideoInputEx* thiz);
int VIDEOINPUT_setFocusChannel(VideoInputEx* thiz, const VideoInFocusChannel* focus);
int VIDEOINPUT_getCalibrationCoordinate(VideoInputEx* thiz, void* coordinate);
int VIDEOINPUT_setCalibrationParam(VideoInputEx* thiz, const VideoInCaliParam* param);
int VIDEOINPUT_changeAVSPtoFile(VideoInputEx* thiz);
int VIDEOINPUT_saveAVSPtoFile(VideoInputEx* thiz, const AvsFileParam* param);
int VIDEOINPUT_GenAVSFreeSplice(VideoInputEx* thiz, const VideoInFreeSplice* splice);
int VIDEOINPUT_setVideoSysStrategy(VideoInputEx* thiz, const VideoInSysStrategy* strategy);

} // namespace kel::video::ipc
