#include "video/input/traffic/families.h"
#include "video/input/traffic/operations.h"

#include <kel/video_traffic.h>

#include "video/input/ipc/families.h"

namespace kel::video::traffic {

constinit const VideoInput kTrafficOps{
    .getCaps = VIDEOIN_getCaps,
    .setFormat = VIDEOIN_setFormat,
    .setColor = VIDEOIN_setColor,
    .setStandard = VIDEOIN_setStandard,
    .setOptions = VIDEOIN_setOptions,
    .enableAutoIris = VIDEOIN_enableAutoIris,
    .adjustIris = ipc::VIDEOINPUT_adjustIris,
    .getFormatCaps = VIDEOIN_getFormatCaps,
    .getStatus = VIDEOIN_getStatus,
    .setMode = VIDEOIN_setMode,
    .setMeteringMode = VIDEOIN_setMeteringMode,
    .setPreviewOptions = VIDEOIN_setPreviewOptions,
    .setFocusMode = VIDEOIN_setFocusMode,
    .getFocusStatus = VIDEOIN_getFocusStatus,
    .adjustFocus = VIDEOIN_adjustFocus,
    .autoFocus = VIDEOIN_autoFocus,
    .adjustFocusByMsg = VIDEOIN_adjustFocusByMsg,
    .setMonitorMode = VIDEOIN_setMonitorMode,
    .setDenoise = VIDEOIN_setDenoise,
    .setKillHalo = VIDEOIN_setKillHalo,
    .setSyncPhase = VIDEOIN_setSyncPhase,
    .getVideoInPutStatus = VIDEOIN_getVideoInPutStatus,
    .getCapsEx = VIDEOIN_getCapsEx,
    .setRedLightAdjust = VIDEOIN_setRedLightAdjust,
    .setDefog = VIDEOIN_setDefog,
    .setStatisticsRegion = VIDEOIN_setStatisticsRegion,
    .getStatisticsRegionInfo = VIDEOIN_getStatisticsRegionInfo,
    .setKillShutLine = ipc::VIDEOINPUT_setKillShutLine,
    .setPeripheralState = VIDEOIN_setPeripheralState,
    .regionFocus = VIDEOIN_regionFocus,
    .getKillShutLine = VIDEOIN_getKillShutLine,
    .setShortShutTime = VIDEOIN_setShortShutTime,
    .setFlickerOptions = VIDEOIN_setFlickerOptions,
    .putParkData = VIDEOIN_putParkData,
    .setMatchMode = VIDEOIN_setMatchMode,
    .setSmallShutterOptions = VIDEOIN_setSmallShutterOptions,
    .getSyncPhaseState = VIDEOIN_getSyncPhaseState,
    .setLightParam = VIDEOIN_setLightParam,
    .getDenoise = VIDEOIN_getDenoise,
    .getDoubleExposure = VIDEOIN_getDoubleExposure,
    .getLightingControlCaps = VIDEOIN_getLightingControlCaps,
    .getDenoiseInfo = VIDEOIN_getDenoiseInfo,
    .getIrisInfo = VIDEOIN_getIrisInfo,
    .setIrisPrecise = VIDEOIN_setIrisPrecise,
    .getExternalSyncState = ipc::VIDEOINPUT_getExternalSyncState,
    .setFpga3DDenoise = VIDEOIN_setFpga3DDenoise,
    .getDayNightMode = VIDEOIN_getDayNightMode,
    .setCropCfg = VIDEOIN_setCropCfg,
    .getDefog = VIDEOINPUT_getDefog,
    .setSensorParam = VIDEOIN_setSensorParam,
};

} // namespace kel::video::traffic
