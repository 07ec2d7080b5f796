// The traffic camera's channel contexts, the slices of its two parameter records, and the handlers that send a slice
// to its peer.
#include "video/input/traffic/context.h"

#include "video/input/ipc/peer_call.h"

#include <kel/video_transport.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

using namespace kel;
using namespace kel::video::traffic;

namespace {

/// A record's parts in their order: a slice of an id, or bytes that no id uses (id 0).
struct Part {
    uint32_t id;
    uint16_t length;
};

template <size_t N>
constexpr std::array<Slice, N> slicesOf(const Part (&parts)[N])
{
    std::array<Slice, N> slices{};
    uint16_t offset = 0;
    for (size_t i = 0; i < N; ++i) {
        slices[i] = {parts[i].id, offset, parts[i].length};
        offset = static_cast<uint16_t>(offset + parts[i].length);
    }
    return slices;
}

template <size_t N>
constexpr size_t sizeOf(const std::array<Slice, N>& slices)
{
    return slices.back().offset + slices.back().length;
}

constexpr uint32_t kUnused = 0;

/// The ISP record begins with its changed word; the ISP gets each slice at byte 8 of its message.
constexpr Part kIspParts[] = {
    {kUnused, 4},
    {APP_SHU_MODE, 4},
    {APP_IRIS_PARAMS, 4},
    {APP_CURR_MODE, 4},
    {APP_COLOR_PARAMS, 4},
    {APP_SHU_VID_PARAMS, 44},
    {APP_SHU_PIC_PARAMS, 44},
    {APP_METER_ROI_PARAMS, 84},
    {APP_ISP_COM_PARAMS, 44},
    {APP_ISP_ADV_PARAMS, 16},
    {APP_NRV_SPEC_PARAMS, 32},
    {APP_ISP_DN_PARAMS, 20},
    {APP_WB_ROI_PARAMS, 124},
    {APP_WB_ROI_PIC_PARAMS, 124},
    {APP_SHU_SNAP_PIC_PARAMS, 44},
    {kUnused, 64},
    {APP_VIDEO_STD_PARAMS, 4},
    {APP_PARAM_200E, 4},
    {APP_FOCUS_MODE_PARAMS, 20},
    {APP_PAINTRED_PARAMS, 12},
    {APP_PERIPHERAL_STATE_PARAMS, 20},
    {APP_MATCH_MODE_PARAMS, 64},
    {APP_SMALL_SHUTTER_PARAMS, 72},
    {APP_PIC_CURR_MODE, 4},
    {APP_ISP_ADV_PARAMS_EX, 32},
    {APP_DEFOG_PARAMS, 128},
    {APP_FPGA_DENOISE, 8},
    {APP_DENOISE_EXTEND, 8},
    {APP_LIGHT_CTRL_PARAMS, 128},
    {APP_INFRARED_PARAMS, 128},
    {APP_PLATE_METER_PARAMS, 128},
    {APP_PRODUCT_IRIS_ORDER, 1},
    {kUnused, 3},
    {APP_CAR_INFO_PARAMS, 36},
};
constexpr auto kIspSlices = slicesOf(kIspParts);
static_assert(sizeOf(kIspSlices) == VIDEOIN_2A_PARAM_SIZE);

constexpr Part kDaemonParts[] = {
    {kUnused, 4},
    {APP_WIN_FORMAT_PARAMS, 128},
    {APP_WIN_CTRL_PARAMS, 24},
    {APP_DENOISE_PARAMS, 96},
    {APP_IMAGE_STABLE_PARAMS, 32},
    {APP_CROP_PARAMS, 128},
    {APP_SENSOR_PARAMS, 64},
};
constexpr auto kDaemonSlices = slicesOf(kDaemonParts);
static_assert(sizeOf(kDaemonSlices) == VIDEOIN_VD_PARAM_SIZE);

template <size_t N>
const Slice* find(const std::array<Slice, N>& slices, uint32_t id)
{
    if (id == kUnused)
        return nullptr;
    const auto slice = std::ranges::find(slices, id, &Slice::id);
    return slice == slices.end() ? nullptr : &*slice;
}

/// Operations by channel number and the status thread read an entry without the factory's lock. An entry, once made,
/// stays for the life of the process.
constinit std::array<std::atomic<VideoInputCtl*>, VIDEO_INPUT_CHANNELS> contexts{};

constinit std::atomic<float> frameRate{25.0F};

/// The context of the channel that a caller names by pointer.
VideoInputCtl* contextNamed(const uint32_t* channel, Caller caller = {})
{
    VideoInputCtl* context = channel ? findContext(*channel) : nullptr;
    if (!context)
        logError(caller, "pVideoInputCtl is NULL!\n");
    return context;
}

/// Sends a message that holds the slice of @p param at its fields. @return the router's status.
template <class Send>
int sendSlice(Send&& send, uint32_t id, const void* param, const Slice& slice)
{
    send.clear();
    memcpy(send.at(Send::Msg::kFieldsAt), static_cast<const uint8_t*>(param) + slice.offset, slice.length);
    return send.post(id);
}

} // namespace

namespace kel::video::traffic {

const Slice* ispSlice(uint32_t id)
{
    return find(kIspSlices, id);
}

const Slice* daemonSlice(uint32_t command)
{
    return find(kDaemonSlices, command);
}

std::span<uint8_t> sliceOf(VideoInputCtl& context, const Slice& slice)
{
    return std::span{context.ispParams}.subspan(slice.offset, slice.length);
}

std::span<uint8_t> daemonSliceOf(VideoInputCtl& context, const Slice& slice)
{
    return std::span{context.daemonParams}.subspan(slice.offset, slice.length);
}

VideoInputCtl* findContext(unsigned channel)
{
    return channel < contexts.size() ? contexts[channel].load() : nullptr;
}

VideoInputCtl* takeContext(unsigned channel)
{
    if (channel >= contexts.size())
        return nullptr;
    VideoInputCtl* context = contexts[channel].load();
    if (!context) {
        context = new (std::nothrow) VideoInputCtl{};
        if (!context)
            return nullptr;
        context->channel = channel;
        contexts[channel] = context;
        return context;
    }
    // The status thread may be copying into channel 0's status: that and the lock stay as they are.
    context->cfg = nullptr;
    context->ispParams = {};
    context->daemonParams = {};
    context->ispMsg = {};
    context->daemonMsg = {};
    context->motorParams = {};
    context->motorMsg = {};
    context->cropCopy = {};
    if (channel != 0) {
        context->status = {};
        context->statusValid = 0;
    }
    return context;
}

float sensorFrameRate()
{
    return frameRate.load();
}

void setSensorFrameRate(float rate)
{
    frameRate = rate;
}

} // namespace kel::video::traffic

int VIDEOIN_msghander_2A(const uint32_t* channel, const void* param, uint32_t id)
{
    if (!param || id == 0)
        return KEL_FAIL(" AD param is NULL\n");
    KEL_INFO("+++++++++++[APP_PARM_ID: 0x%x]+++++++++++\n\n", id);
    VideoInputCtl* context = contextNamed(channel);
    if (!context)
        return OSA_EFAIL;
    const Slice* slice = ispSlice(id);
    if (!slice)
        return KEL_FAIL("unknow APP_PARM_ID\n");
    const auto* bytes = static_cast<const uint8_t*>(param) + slice->offset;
    if (id == APP_PRODUCT_IRIS_ORDER)
        KEL_INFO("irisOrder %d\n", bytes[0]);
    else if (id == APP_PLATE_METER_PARAMS)
        KEL_INFO("plateMeterParam %d\n", bytes[0]);
    if (sendSlice(IspSend{context->channel, context->ispMsg}, id, param, *slice) < 0)
        return KEL_FAIL("2A msgsnd message error,APP_PARM_ID = 0x%x\n", id);
    return 0;
}

int VIDEOIN_msghander_VD(const uint32_t* channel, const void* param, uint32_t command)
{
    if (!param || command == 0)
        return KEL_FAIL(" AD param is NULL\n");
    VideoInputCtl* context = contextNamed(channel);
    if (!context)
        return OSA_EFAIL;
    const Slice* slice = daemonSlice(command);
    if (!slice)
        return KEL_FAIL("unknow APP_PARM_ID\n");
    if (sendSlice(DaemonSend{context->channel, context->daemonMsg}, command, param, *slice) < 0)
        return KEL_FAIL("VD msgsnd message error,APP_PARM_ID = 0x%x\n", command);
    return 0;
}

int VIDEOIN_msghander_Motor(const uint32_t* channel, const void* param, uint32_t type)
{
    if (!param)
        return KEL_FAIL(" AD param is NULL\n");
    VideoInputCtl* context = contextNamed(channel);
    if (!context)
        return OSA_EFAIL;
    constexpr Slice kWhole{0, 0, VIDEOIN_MOTOR_PARAM_SIZE};
    if (sendSlice(MotorSend{context->channel, context->motorMsg}, type, param, kWhole) < 0)
        return KEL_FAIL("2A msgsnd message error,APP_PARM_ID = 0x%x\n", type);
    return 0;
}
