#include "video/input/ipc/families.h"

namespace kel::video::ipc {

constinit const VideoInput kVideoInputOps{
    .getCaps = VIDEOINPUT_getCaps,
    .enableAutoIris = VIDEOINPUT_enableAutoIris,
    .reset = VIDEOINPUT_reset,
    .getStatus = VIDEOINPUT_getStatus,
    .setMode = VIDEOINPUT_setMode,
    .getCapsEx = VIDEOINPUT_getCapsEx,
    .getStatisticsRegionInfo = VIDEOINPUT_getStatisticsRegionInfo,
    .setAutoIrisOptions = VIDEOINPUT_setAutoIrisOptions,
    .getDynamicCaps = VIDEOINPUT_getDynamicCaps,
    .getFishEyeCaps = VIDEOINPUT_getFishEyeCaps,
    .setFaceAutoExposure = VIDEOINPUT_setFaceAutoExposure,
    .getConflictCfg = VIDEOINPUT_getConflictCfg,
    .getGrayScaleCaps = VIDEOINPUT_getGrayScaleCaps,
    .getDoubleExposure = VIDEOINPUT_getDoubleExposure,
    .getLightingControlCaps = VIDEOINPUT_getLightingControlCaps,
    .getDenoiseInfo = VIDEOINPUT_getDenoiseInfo,
    .getIrisInfo = VIDEOINPUT_getIrisInfo,
    .setIrisPrecise = VIDEOINPUT_setIrisPrecise,
    .getDayNightMode = VIDEOINPUT_getDayNightMode,
    .getImageCaps = VIDEOINPUT_getImageCaps,
};

constinit const VideoInput kViscaInputOps{
    .getLightingControlCaps = VISCAINPUT_getLightingControlCaps,
};

constinit const VideoInput kIpcVinOps{
    .setExposure = IPCVIN_setExposure,
    .setSmartIRExposure = IPCVIN_setSmartIRExposure,
};

constinit const VideoInput kIpdVinOps{
    .setExposure = IPDVIN_setExposure,
};

constinit const VideoInput kNrvVinOps{
    .getCapsEx = NRVVIN_getCapsEx,
};

constinit const VideoInputEx kVideoInputExOps{
    .getLifeCntData = VIDEOINPUT_getLifeCntData,
};

} // namespace kel::video::ipc
