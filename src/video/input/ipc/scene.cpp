// The ISP's scenes and scene modes, its denoise parameters of a scene, its expert options and the peripherals that it
// takes into account.
#include "video/input/ipc/families.h"
#include "video/input/ipc/isp_denoise.h"

#include <atomic>

using namespace kel;
using namespace kel::video::ipc;

static_assert(sizeof(VideoInScene) == 2 && sizeof(VideoInSceneMode) == 8 && sizeof(VideoInSceneParams) == 13);
static_assert(sizeof(VideoInSpecialOption) == 20 && offsetof(VideoInSpecialOption, value) == 16);
static_assert(sizeof(VideoInPeripheralState) == 8 && offsetof(VideoInPeripheralState, state) == 4);

namespace {

struct SceneFields {
    uint32_t mode;
    uint32_t lightMode;
};

/// What a scene value of -1 keeps: the process's last, for every channel.
constinit std::atomic<uint32_t> lastSceneMode{0};
constinit std::atomic<uint32_t> lastLightMode{0};

constexpr int8_t kKeep = -1;
constexpr int8_t kMaxSceneMode = 15;
constexpr int8_t kMaxLightMode = 7;

struct PeripheralFields {
    uint32_t type;
    uint32_t value12;
    uint32_t value16;
};

enum PeripheralType : uint16_t { kPeripheral0 = 0, kPeripheral1 = 1, kPeripheral2 = 2 };

} // namespace

namespace kel::video::ipc {

int VIDEOINPUT_setScene(VideoInput* thiz, const VideoInScene* scene)
{
    VideoInputCtl* context = contextOf(thiz, scene, "VideoInScene is NULL!\n", ObjectCheck::Lower);
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    KEL_INFO("prev mode = %d, prev light mode = %d \r\n", int(lastSceneMode.load()), int(lastLightMode.load()));
    KEL_INFO("sceneType->mode = %d, sceneType->lightMode = %d \r\n", scene->mode, scene->lightMode);
    SceneFields fields{lastSceneMode, lastLightMode};
    if (scene->mode != kKeep) {
        fields.mode = scene->mode >= 0 && scene->mode <= kMaxSceneMode ? uint32_t(scene->mode) : 0;
        if (scene->mode < 0 || scene->mode > kMaxSceneMode)
            KEL_WARN("set sence out of bound mode %d.\r\n", scene->mode);
    }
    if (scene->lightMode != kKeep) {
        fields.lightMode = scene->lightMode >= 0 && scene->lightMode <= kMaxLightMode ? uint32_t(scene->lightMode) : 0;
        if (scene->lightMode < 0 || scene->lightMode > kMaxLightMode)
            KEL_WARN("set sence out of bound lightmode %d.\r\n", scene->lightMode);
    }
    lastSceneMode = fields.mode;
    lastLightMode = fields.lightMode;
    KEL_INFO("VIDEOIN_setSceneType 0x%x, lightMode 0x%x.\n", fields.mode, fields.lightMode);
    return call.send(kIspScene, fields) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setSceneMode(VideoInputEx* thiz, const VideoInSceneMode* mode)
{
    VideoInputCtl* context = contextOf(thiz, mode, "Parameter dayMode is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    if (call.send(kIspSceneMode, mode->mode) != 0)
        return OSA_EFAIL;
    if (hasSecondSet(*context) && call.send(uint32_t{kIspSceneMode} | kIspSecondSet, mode->mode2) != 0)
        return OSA_EFAIL;
    return 0;
}

int VIDEOINPUT_setSceneParams(VideoInputEx* thiz, const VideoInSceneParams* params)
{
    VideoInputCtl* context = contextOf(thiz, params, "Parameter scene is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    const unsigned sets = hasSecondSet(*context) ? 2 : 1;
    for (unsigned set = 0; set < sets; ++set) {
        const IspDenoiseFields fields{.dpcMode = params->dpcMode,
                                      .nfMode = params->nfMode[set],
                                      .gammaMode = params->gammaMode[set],
                                      .cfaMode = params->cfaMode[set],
                                      .ccmMode = params->ccmMode[set],
                                      .cgsMode = params->cgsMode[set],
                                      .rawLevel = params->rawLevel[set]};
        if (call.send(set == 0 ? uint32_t{kIspDenoiseParams} : kIspDenoiseParams | uint32_t{kIspSecondSet}, fields) !=
            0)
            return OSA_EFAIL;
    }
    return 0;
}

int VIDEOINPUT_setExpertOptions(VideoInput* thiz, const VideoInSpecialOption* option)
{
    VideoInputCtl* context = contextOf(thiz, option, "VideoInSpecialOption is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    IspCall call{*context};
    if (option->type != VIDEO_IN_SPECIAL_EXPERT) {
        KEL_INFO("VideoInSpecialFuncType unknown!\n");
        return OSA_EFAIL;
    }
    return call.send(kIspExpertOptions, option->value) != 0 ? OSA_EFAIL : 0;
}

int VIDEOINPUT_setPeripheralState(VideoInput* thiz, const VideoInPeripheralState* state)
{
    KEL_ERROR("VIDEOINPUT_setPeripheralState start\n");
    VideoInputCtl* context = contextOf(thiz, state, "Parameter pInfo is NULL!\n");
    if (!context)
        return OSA_EFAIL;
    PeripheralFields fields{.type = state->type};
    switch (state->type) {
    case kPeripheral0:
    case kPeripheral1:
        fields.value12 = state->state;
        break;
    case kPeripheral2:
        fields.value12 = state->value;
        fields.value16 = state->state;
        break;
    default:
        return KEL_FAIL("Wrong peripheral device type:%d\n", state->type);
    }
    IspCall call{*context};
    return call.send(kIspPeripheralState, fields) != 0 ? OSA_EFAIL : 0;
}

} // namespace kel::video::ipc
