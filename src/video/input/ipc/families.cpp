#include "video/input/ipc/families.h"
#include "video/input/ipc/video_daemon.h"

namespace kel::video::ipc {

constinit const VideoInput kVideoInputOps{
    .getCaps = VIDEOINPUT_getCaps,
    .setFormat = VIDEOINPUT_setFormat,
    .setColor = VIDEOINPUT_setColor,
    .setCover = VIDEOINPUT_setCover,
    .setStandard = VIDEOINPUT_setStandard,
    .setOptions = VIDEOINPUT_setOptions,
    .enableAutoIris = VIDEOINPUT_enableAutoIris,
    .adjustIris = VIDEOINPUT_adjustIris,
    .getFormatCaps = VIDEOINPUT_getFormatCaps,
    .reset = VIDEOINPUT_reset,
    .getStatus = VIDEOINPUT_getStatus,
    .setMode = VIDEOINPUT_setMode,
    .setMeteringMode = VIDEOINPUT_setMeteringMode,
    .setPreviewOptions = VIDEOINPUT_setPreviewOptions,
    .setFocusMode = VIDEOINPUT_setFocusMode,
    .setSensorOptions = VIDEOINPUT_setSensorOptions,
    .setMonitorMode = VIDEOINPUT_setMonitorMode,
    .setDenoiseParamsMaps = VIDEOINPUT_setDenoiseParamsMaps,
    .setKillHalo = VIDEOINPUT_setKillHalo,
    .setSyncPhase = VIDEOINPUT_setSyncPhase,
    .getCapsEx = VIDEOINPUT_getCapsEx,
    .setSpaceCover = VIDEOINPUT_setSpaceCover,
    .setStatisticsRegion = VIDEOINPUT_setStatisticsRegion,
    .getStatisticsRegionInfo = VIDEOINPUT_getStatisticsRegionInfo,
    .setAutoIrisOptions = VIDEOINPUT_setAutoIrisOptions,
    .setKillShutLine = VIDEOINPUT_setKillShutLine,
    .setPeripheralState = VIDEOINPUT_setPeripheralState,
    .getDynamicCaps = VIDEOINPUT_getDynamicCaps,
    .getFishEyeCaps = VIDEOINPUT_getFishEyeCaps,
    .setFishEyeEPtz = VIDEOINPUT_setFishEyeEPtz,
    .setFishEyeWinInfo = VIDEOINPUT_setFishEyeWinInfo,
    .getFishEyeWinInfo = VIDEOINPUT_getFishEyeWinInfo,
    .getKillShutLine = VIDEOINPUT_getKillShutLine,
    .setFaceAutoExposure = VIDEOINPUT_setFaceAutoExposure,
    .getVideoFrameBuf = VIDEOINPUT_getVideoFrameBuf,
    .releaseVideoFrameBuf = VIDEOINPUT_releaseVideoFrameBuf,
    .setMatchMode = VIDEOINPUT_setMatchMode,
    .getConflictCfg = VIDEOINPUT_getConflictCfg,
    .getGrayScaleCaps = VIDEOINPUT_getGrayScaleCaps,
    .setGrayScaleMode = VIDEOINPUT_setGrayScaleMode,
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
    .setExpertOptions = VIDEOINPUT_setExpertOptions,
    .setScene = VIDEOINPUT_setScene,
    .setVideoInAdapt = VIDEOINPUT_setVideoInAdapt,
    .setScenicSpot = VIDEOINPUT_setScenicSpot,
    .getRawFrameInfo = VIDEOINPUT_getRawFrameInfo,
    .releaseRawFrameInfo = VIDEOINPUT_releaseRawFrameInfo,
    .setIrcutDir = VIDEOINPUT_setIrcutDir,
    .setWorkMode = VIDEOINPUT_setWorkMode,
    .setMeteringModeExt = VIDEOINPUT_setMeteringModeExt,
    .setCameraMode = VIDEOINPUT_setCameraMode,
};

constinit const VideoInput kViscaInputOps{
    .getLightingControlCaps = VISCAINPUT_getLightingControlCaps,
};

constinit const VideoInput kIpcVinOps{
    .setWhiteBalance = IPCVIN_setWhiteBalance,
    .setExposure = IPCVIN_setExposure,
    .setDayNight = IPCVIN_setDayNight,
    .setVideoInColor = IPCVIN_setVideoInColor,
    .setSmartIRExposure = IPCVIN_setSmartIRExposure,
    .setFishEyeOptions = IPCVIN_setFishEyeOptions,
    .setBacklight = IPCVIN_setBacklight,
};

constinit const VideoInput kIpdVinOps{
    .setExposure = IPDVIN_setExposure,
};

constinit const VideoInput kNrvVinOps{
    .getCapsEx = NRVVIN_getCapsEx,
};

constinit const VideoInputEx kVideoInputExOps{
    .setPlateMetering = VIDEOINPUT_setPlateMetering,
    .setSceneMode = VIDEOINPUT_setSceneMode,
    .setSceneParams = VIDEOINPUT_setSceneParams,
    .getLifeCntData = VIDEOINPUT_getLifeCntData,
    .viewRange_getData = VIDEOINPUT_viewRange_getData,
    .setIcrLock = VIDEOINPUT_setIcrLock,
    .setSpliceParams = VIDEOINPUT_setSpliceParams,
    .setDynamicRangeParam = IPDVIN_setDynamicRangeParam,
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
