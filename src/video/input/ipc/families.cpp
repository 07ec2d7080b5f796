#include "video/input/ipc/families.h"

namespace kel::video::ipc {

constinit const VideoInput kVideoInputOps{
    .enableAutoIris = VIDEOINPUT_enableAutoIris,
    .getStatus = VIDEOINPUT_getStatus,
    .setAutoIrisOptions = VIDEOINPUT_setAutoIrisOptions,
    .setFaceAutoExposure = VIDEOINPUT_setFaceAutoExposure,
    .setIrisPrecise = VIDEOINPUT_setIrisPrecise,
};

constinit const VideoInput kViscaInputOps{};

constinit const VideoInput kIpcVinOps{
    .setExposure = IPCVIN_setExposure,
    .setSmartIRExposure = IPCVIN_setSmartIRExposure,
};

constinit const VideoInput kIpdVinOps{
    .setExposure = IPDVIN_setExposure,
};

constinit const VideoInput kNrvVinOps{};

constinit const VideoInputEx kVideoInputExOps{};

} // namespace kel::video::ipc
