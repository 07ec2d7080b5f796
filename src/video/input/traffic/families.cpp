#include "video/input/traffic/families.h"

#include "video/input/ipc/families.h"

namespace kel::video::traffic {

constinit const VideoInput kTrafficOps{
    .setFormat = VIDEOIN_setFormat,
    .setColor = VIDEOIN_setColor,
    .setStandard = VIDEOIN_setStandard,
    .enableAutoIris = VIDEOIN_enableAutoIris,
    .adjustIris = ipc::VIDEOINPUT_adjustIris,
    .setMeteringMode = VIDEOIN_setMeteringMode,
    .setFocusMode = VIDEOIN_setFocusMode,
    .setMonitorMode = VIDEOIN_setMonitorMode,
    .setKillHalo = VIDEOIN_setKillHalo,
    .setSyncPhase = VIDEOIN_setSyncPhase,
    .setRedLightAdjust = VIDEOIN_setRedLightAdjust,
    .setDefog = VIDEOIN_setDefog,
    .setStatisticsRegion = VIDEOIN_setStatisticsRegion,
    .getStatisticsRegionInfo = VIDEOIN_getStatisticsRegionInfo,
    .setKillShutLine = ipc::VIDEOINPUT_setKillShutLine,
    .setPeripheralState = VIDEOIN_setPeripheralState,
    .getKillShutLine = VIDEOIN_getKillShutLine,
    .setFlickerOptions = VIDEOIN_setFlickerOptions,
    .putParkData = VIDEOIN_putParkData,
    .setMatchMode = VIDEOIN_setMatchMode,
    .setSmallShutterOptions = VIDEOIN_setSmallShutterOptions,
    .getSyncPhaseState = VIDEOIN_getSyncPhaseState,
    .setLightParam = VIDEOIN_setLightParam,
    .getIrisInfo = VIDEOIN_getIrisInfo,
    .setIrisPrecise = VIDEOIN_setIrisPrecise,
    .getExternalSyncState = ipc::VIDEOINPUT_getExternalSyncState,
    .setFpga3DDenoise = VIDEOIN_setFpga3DDenoise,
    .setCropCfg = VIDEOIN_setCropCfg,
    .getDefog = VIDEOINPUT_getDefog,
    .setSensorParam = VIDEOIN_setSensorParam,
};

} // namespace kel::video::traffic
