#include "video/input/traffic/families.h"

#include "video/input/ipc/families.h"

namespace kel::video::traffic {

constinit const VideoInput kTrafficOps{
    .setFormat = VIDEOIN_setFormat,
    .adjustIris = ipc::VIDEOINPUT_adjustIris,
    .setMonitorMode = VIDEOIN_setMonitorMode,
    .setKillHalo = VIDEOIN_setKillHalo,
    .setSyncPhase = VIDEOIN_setSyncPhase,
    .setRedLightAdjust = VIDEOIN_setRedLightAdjust,
    .setStatisticsRegion = VIDEOIN_setStatisticsRegion,
    .getStatisticsRegionInfo = VIDEOIN_getStatisticsRegionInfo,
    .setKillShutLine = ipc::VIDEOINPUT_setKillShutLine,
    .getKillShutLine = VIDEOIN_getKillShutLine,
    .setFlickerOptions = VIDEOIN_setFlickerOptions,
    .getSyncPhaseState = VIDEOIN_getSyncPhaseState,
    .getExternalSyncState = ipc::VIDEOINPUT_getExternalSyncState,
    .setCropCfg = VIDEOIN_setCropCfg,
    .getDefog = VIDEOINPUT_getDefog,
    .setSensorParam = VIDEOIN_setSensorParam,
};

} // namespace kel::video::traffic
