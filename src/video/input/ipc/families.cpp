#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"

namespace kel::video::ipc {

constinit const VideoInput kVideoInputOps{
    .getCaps = VIDEOINPUT_getCaps,
    .setFormat = VIDEOINPUT_setFormat,
    .setCover = VIDEOINPUT_setCover,
    .enableAutoIris = VIDEOINPUT_enableAutoIris,
    .adjustIris = VIDEOINPUT_adjustIris,
    .getFormatCaps = VIDEOINPUT_getFormatCaps,
    .reset = VIDEOINPUT_reset,
    .getStatus = VIDEOINPUT_getStatus,
    .setMode = VIDEOINPUT_setMode,
    .setSensorOptions = VIDEOINPUT_setSensorOptions,
    .setMonitorMode = VIDEOINPUT_setMonitorMode,
    .setDenoiseParamsMaps = VIDEOINPUT_setDenoiseParamsMaps,
    .setKillHalo = VIDEOINPUT_setKillHalo,
    .setSyncPhase = VIDEOINPUT_setSyncPhase,
    .getCapsEx = VIDEOINPUT_getCapsEx,
    .setSpaceCover = VIDEOINPUT_setSpaceCover,
    .getStatisticsRegionInfo = VIDEOINPUT_getStatisticsRegionInfo,
    .setAutoIrisOptions = VIDEOINPUT_setAutoIrisOptions,
    .setKillShutLine = VIDEOINPUT_setKillShutLine,
    .getDynamicCaps = VIDEOINPUT_getDynamicCaps,
    .getFishEyeCaps = VIDEOINPUT_getFishEyeCaps,
    .setFishEyeEPtz = VIDEOINPUT_setFishEyeEPtz,
    .setFishEyeWinInfo = VIDEOINPUT_setFishEyeWinInfo,
    .getFishEyeWinInfo = VIDEOINPUT_getFishEyeWinInfo,
    .getKillShutLine = VIDEOINPUT_getKillShutLine,
    .setFaceAutoExposure = VIDEOINPUT_setFaceAutoExposure,
    .getVideoFrameBuf = VIDEOINPUT_getVideoFrameBuf,
    .releaseVideoFrameBuf = VIDEOINPUT_releaseVideoFrameBuf,
    .getConflictCfg = VIDEOINPUT_getConflictCfg,
    .getGrayScaleCaps = VIDEOINPUT_getGrayScaleCaps,
    .setDenoiseParam = VIDEOINPUT_setDenoiseParam,
    .getSyncPhaseState = VIDEOINPUT_getSyncPhaseState,
    .getDoubleExposure = VIDEOINPUT_getDoubleExposure,
    .setFishEyeOverlay = VIDEOINPUT_setFishEyeOverlay,
    .getFishEyeOverlay = VIDEOINPUT_getFishEyeOverlay,
    .getLightingControlCaps = VIDEOINPUT_getLightingControlCaps,
    .getDenoiseInfo = VIDEOINPUT_getDenoiseInfo,
    .getIrisInfo = VIDEOINPUT_getIrisInfo,
    .setIrisPrecise = VIDEOINPUT_setIrisPrecise,
    .getExternalSyncState = VIDEOINPUT_getExternalSyncState,
    .getDayNightMode = VIDEOINPUT_getDayNightMode,
    .getImageCaps = VIDEOINPUT_getImageCaps,
    .setScenicSpot = VIDEOINPUT_setScenicSpot,
    .getRawFrameInfo = VIDEOINPUT_getRawFrameInfo,
    .releaseRawFrameInfo = VIDEOINPUT_releaseRawFrameInfo,
    .setWorkMode = VIDEOINPUT_setWorkMode,
    .setCameraMode = VIDEOINPUT_setCameraMode,
};

constinit const VideoInput kViscaInputOps{
    .getLightingControlCaps = VISCAINPUT_getLightingControlCaps,
};

constinit const VideoInput kIpcVinOps{
    .setExposure = IPCVIN_setExposure,
    .setSmartIRExposure = IPCVIN_setSmartIRExposure,
    .setFishEyeOptions = IPCVIN_setFishEyeOptions,
};

constinit const VideoInput kIpdVinOps{
    .setExposure = IPDVIN_setExposure,
};

constinit const VideoInput kNrvVinOps{
    .getCapsEx = NRVVIN_getCapsEx,
};

constinit const VideoInputEx kVideoInputExOps{
    .getLifeCntData = VIDEOINPUT_getLifeCntData,
    .viewRange_getData = VIDEOINPUT_viewRange_getData,
    .setSpliceParams = VIDEOINPUT_setSpliceParams,
    .setStitchMode = VIDEOINPUT_setStitchMode,
    .setAVSAutoFTParam = VIDEOINPUT_setAVSAutoFTParam,
    .getAVSAutoFTConfig = VIDEOINPUT_getAVSAutoFTConfig,
    .genAVSAutoFTPicture = VIDEOINPUT_genAVSAutoFTPicture,
    .setFocusChannel = VIDEOINPUT_setFocusChannel,
    .getCalibrationCoordinate = VIDEOINPUT_getCalibrationCoordinate,
    .setCalibrationParam = VIDEOINPUT_setCalibrationParam,
    .changeAVSPtoFile = VIDEOINPUT_changeAVSPtoFile,
    .saveAVSPtoFile = VIDEOINPUT_saveAVSPtoFile,
    .GenAVSFreeSplice = VIDEOINPUT_GenAVSFreeSplice,
    .setVideoSysStrategy = VIDEOINPUT_setVideoSysStrategy,
    .getSensorIDParam = VIDEOINPUT_getSensorIDParam,
    .getDDRInitState = VIDEOINPUT_getDDRInitState,
};

} // namespace kel::video::ipc
