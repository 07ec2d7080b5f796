// The traffic camera's own video input of a channel: its context, what its sensor FPGA and files give, the slots
// that its capability masks call for, and its release.
#include "video/input/traffic/context.h"
#include "video/input/traffic/families.h"
#include "video/input/traffic/status.h"
#include "video/input/traffic_caps.h"
#include "video/input/variants.h"

#include <kel/fpga.h>
#include <kel/product.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <utility>

using namespace kel;
using namespace kel::video;
using namespace kel::video::traffic;

namespace {

/// Sub-categories of traffic cameras whose video input has no sensor FPGA, capability files or status thread.
constexpr int kPlainSubCategories[] = {3, 4};
constexpr char kFpgaNode[] = "/dev/kemFpga";
constexpr int kNoFpgaStandard = 255;

/// The auto-iris state is unknown until the first iris setting.
constexpr uint8_t kIrisUnknown = 0xFF;

/// The slot that a mask bit fills, counted in words from the object's start.
struct SlotRule {
    uint8_t mask; ///< fun[0] to fun[2]; kAlways for a slot that every channel has.
    uint32_t bit;
    uint8_t slot;
};
constexpr uint8_t kAlways = 0xFF;

constexpr SlotRule kSlotRules[] = {
    {0, 0x00000001, 3},   // getCaps
    {0, 0x00000002, 4},   // setFormat
    {0, 0x00000008, 6},   // setColor
    {0, 0x00000080, 10},  // setStandard
    {0, 0x00000100, 11},  // setOptions
    {0, 0x00000200, 12},  // enableAutoIris
    {0, 0x00000400, 13},  // adjustIris
    {0, 0x00001000, 15},  // getFormatCaps
    {0, 0x00004000, 17},  // getStatus
    {0, 0x00008000, 18},  // setMode
    {0, 0x00040000, 21},  // setMeteringMode
    {0, 0x00080000, 22},  // setPreviewOptions
    {0, 0x00100000, 24},  // setFocusMode
    {0, 0x08000000, 31},  // setMonitorMode
    {0, 0x40000000, 34},  // setKillHalo
    {0, 0x80000000, 35},  // setSyncPhase
    {1, 0x00000001, 36},  // getVideoInPutStatus
    {1, 0x00000002, 37},  // getCapsEx
    {1, 0x00000004, 38},  // setRedLightAdjust
    {1, 0x00000008, 51},  // getStatisticsRegionInfo
    {1, 0x00000010, 50},  // setStatisticsRegion
    {1, 0x00000020, 54},  // setKillShutLine
    {1, 0x00000020, 62},  // getKillShutLine
    {1, 0x00000040, 55},  // setPeripheralState
    {1, 0x00000080, 65},  // setFlickerOptions
    {1, 0x00000100, 63},  // setShortShutTime
    {1, 0x00000200, 73},  // setMatchMode
    {1, 0x00000400, 81},  // setSmallShutterOptions
    {1, 0x00000800, 82},  // getSyncPhaseState
    {1, 0x00002000, 32},  // setDenoise
    {1, 0x00002000, 87},  // getDenoise
    {1, 0x00004000, 88},  // getDoubleExposure
    {1, 0x00008000, 94},  // getDenoiseInfo
    {1, 0x00010000, 49},  // setDefog
    {1, 0x00020000, 98},  // getIrisInfo
    {1, 0x00020000, 99},  // setIrisPrecise
    {1, 0x00040000, 100}, // getExternalSyncState
    {1, 0x00080000, 102}, // getDayNightMode
    {1, 0x00100000, 101}, // setFpga3DDenoise
    {1, 0x00200000, 103}, // setCropCfg
    {1, 0x00400000, 107}, // getDefog
    {1, 0x01000000, 85},  // setLightParam
    {2, 0x00000001, 26},  // adjustFocus
    {2, 0x00000002, 27},  // autoFocus
    {2, 0x00000004, 29},  // adjustFocusByMsg
    {2, 0x00000008, 25},  // getFocusStatus
    {2, 0x00000010, 61},  // regionFocus
    {2, 0x00000040, 111}, // setSensorParam
    {2, 0x00000080, 67},  // putParkData
    {kAlways, 0, 93},     // getLightingControlCaps
};

void fillSlots(VideoInput& object, const VinCfg& cfg)
{
    constexpr size_t kSlots = sizeof(VideoInput) / sizeof(void*);
    for (const SlotRule& rule : kSlotRules) {
        if (rule.mask != kAlways && (cfg.functions[rule.mask] & rule.bit) == 0)
            continue;
        static_assert(sizeof(kTrafficOps) == sizeof(VideoInput));
        if (rule.slot < kSlots)
            memcpy(reinterpret_cast<uint8_t*>(&object) + rule.slot * sizeof(void*),
                   reinterpret_cast<const uint8_t*>(&kTrafficOps) + rule.slot * sizeof(void*), sizeof(void*));
    }
}

bool plainSubCategory()
{
    const int subCategory = KEL_productGetHwidInfo(HWID_SUB_CATEGORY);
    return std::ranges::find(kPlainSubCategories, subCategory) != std::end(kPlainSubCategories);
}

/// Sends a change of the video standard to the ISP, for channel 0, on a message of its own: the change may come while
/// channel 0's operations use the channel's buffer.
int KEL_CFGsetVSTDParam(uint32_t standard)
{
    Video2AMsg msg{};
    IspSend call{0, msg};
    call.put<Video2AMsg::kFieldsAt>(standard);
    if (call.post(APP_VIDEO_STD_PARAMS) < 0)
        return KEL_FAIL("2A msgsnd message error,APP_PARM_ID = 0x%x\n", APP_VIDEO_STD_PARAMS);
    return 0;
}

void releaseHook(VideoInput* thiz)
{
    (void)VIDEOIN_release(thiz);
}

/// The FPGA handle of getVideoInputStandard, made on its first use and kept.
constinit Mutex standardLock;
constinit FpgaHandle standardFpga = nullptr;

} // namespace

int createVideoInput_NRV(VideoInput* object, VideoIn_Priv* priv)
{
    if (!object || !priv)
        return KEL_FAIL("pvideoinput is NULL!\n");
    VideoInputCtl* context = takeContext(priv->channel);
    if (!context)
        return KEL_FAIL("Fail to malloc pVideoInputCtl!\n");
    if (KEL_videoGetConfig(&context->cfg) != 0 || !context->cfg)
        return KEL_FAIL("Fail to get video config!\n");
    VinCfg& cfg = *context->cfg;

    if (!plainSubCategory()) {
        float ntscRate = 0;
        if (discoverOwnTrafficCaps(*priv, cfg, ntscRate) != 0)
            return OSA_EFAIL;
        if (ntscRate != 0)
            setSensorFrameRate(ntscRate);
        sliceOf(*context, *ispSlice(APP_IRIS_PARAMS))[0] = kIrisUnknown;
        if (startStatusThread() != 0)
            KEL_ERROR("creat AutoHandleThread");
    }
    fillSlots(*object, cfg);

    priv->releaseHook = releaseHook;
    setVSTDTo2A = KEL_CFGsetVSTDParam;
    return 0;
}

int VIDEOIN_release(VideoInput* thiz)
{
    if (!thiz || !thiz->priv)
        return KEL_FAIL("Parameter thiz or thiz->priv is NULL!\n");
    // The channel's lock stays with its context: the status thread and a later assembly of the channel use it.
    if (void* fpga = std::exchange(thiz->priv->hFpga, nullptr))
        KEL_fpgaDelete(static_cast<FpgaHandle>(fpga));
    KEL_fpgaDeinit();
    return 0;
}

int getVideoInputStandard(void*, uint32_t* standard)
{
    if (KEL_productGetHwidInfo(HWID_FPGA_VIDEO_STANDARD) == kNoFpgaStandard)
        return 0;
    if (access(kFpgaNode, F_OK) != 0)
        return OSA_EFAIL;
    const Lock lock{standardLock};
    if (!standardFpga) {
        if (KEL_fpgaInit() != 0)
            return KEL_FAIL("Fail to KEL_fpgaInit!\n");
        if (KEL_fpgaCreate(nullptr, &standardFpga) != 0)
            return KEL_FAIL("Fail to create FPGA!\n");
    }
    if (KEL_fpgaGetConfig(standardFpga, CMD_FPGA_GET_STAND, standard) != 0)
        return KEL_FAIL("CMD_FPGA_GET_STAND failed\n");
    return 0;
}

namespace kel::video {

int assembleTrafficCamera(VideoInput* object, VideoIn_Priv* priv)
{
    return createVideoInput_NRV(object, priv);
}

} // namespace kel::video
