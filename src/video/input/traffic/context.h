// The traffic camera's context of a logical channel: its parameter records, which are also the caches of what was
// last sent, and one message buffer for each peer.
#pragma once

#include "base/log.h"
#include "base/sync.h"
#include "video/input/ipc/context.h"
#include "video/input/ipc/peer_call.h"

#include <kel/video_config.h>
#include <kel/video_input.h>
#include <kel/video_traffic.h>
#include <kel/video_transport.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::video::traffic {

/// The messages of the variant: the logical channel, the parameter id, command or type, then the slice. Its video
/// daemon takes longer messages than the IP camera's.
using Video2AMsg = ipc::PeerMsg<140>; ///< To the ISP process.
using FerrowMsg = ipc::PeerMsg<2124>; ///< To the video daemon.
using MotorIoMsg = ipc::MotorIoMsg;   ///< To the focus motor process.
static_assert(sizeof(Video2AMsg) == 140 && sizeof(FerrowMsg) == 2124 && sizeof(MotorIoMsg) == 84);

/// The routers of the three peers, for sends on a buffer of the caller's, which go without the channel's lock.
template <class Message, int (*router)(void*, uint32_t*, int)>
struct Peer {
    using Msg = Message;
    static constexpr bool kTimed = false;
    static int route(Msg& msg, uint32_t& length, int wait) { return router(&msg, &length, wait); }
};
using IspSend = ipc::PeerCall<Peer<Video2AMsg, VIDEOINPUT_sendMsg>>;
using DaemonSend = ipc::PeerCall<Peer<FerrowMsg, VIDEOFerrow_sendMsg>>;
using MotorSend = ipc::PeerCall<Peer<MotorIoMsg, MotorIo_sendMsg>>;

/// Where a parameter's slice lies in its record.
struct Slice {
    uint32_t id;
    uint16_t offset;
    uint16_t length;
};

/// The ISP's parameter ids that have a slice.
enum IspParam : uint32_t {
    APP_SHU_MODE = 0x2001,
    APP_SHU_VID_PARAMS = 0x2002,
    APP_SHU_PIC_PARAMS = 0x2003,
    APP_CURR_MODE = 0x2004,
    APP_COLOR_PARAMS = 0x2005,
    APP_IRIS_PARAMS = 0x2006,
    APP_ISP_COM_PARAMS = 0x2007,
    APP_ISP_ADV_PARAMS = 0x2008,
    APP_METER_ROI_PARAMS = 0x2009,
    APP_ISP_DN_PARAMS = 0x200A,
    APP_NRV_SPEC_PARAMS = 0x200B,
    APP_VIDEO_STD_PARAMS = 0x200C,
    APP_PARAM_200E = 0x200E, ///< The handler takes it; no operation sends it.
    APP_FOCUS_MODE_PARAMS = 0x200F,
    APP_PAINTRED_PARAMS = 0x2010,
    APP_SHU_SNAP_PIC_PARAMS = 0x2012,
    APP_WB_ROI_PARAMS = 0x2013, ///< Of the video stream.
    APP_PERIPHERAL_STATE_PARAMS = 0x2014,
    APP_MATCH_MODE_PARAMS = 0x2015,
    APP_SMALL_SHUTTER_PARAMS = 0x2016,
    APP_PIC_CURR_MODE = 0x2017,
    APP_ISP_ADV_PARAMS_EX = 0x2018,
    APP_WB_ROI_PIC_PARAMS = 0x2019, ///< Of the pictures.
    APP_DEFOG_PARAMS = 0x201A,
    APP_FPGA_DENOISE = 0x201C,
    APP_DENOISE_EXTEND = 0x201D,
    APP_LIGHT_CTRL_PARAMS = 0x201E,
    APP_INFRARED_PARAMS = 0x201F,
    APP_PRODUCT_IRIS_ORDER = 0x2020,
    APP_PLATE_METER_PARAMS = 0x2021,
    APP_CAR_INFO_PARAMS = 0x2022,
};

/// Ids that the ISP answers, sent by their operations with a reply: no record holds them.
enum IspQuery : uint32_t {
    APP_STATUS_QUERY = 0x2011,
    APP_IRIS_INFO_QUERY = 0x201B,
};

/// The video daemon's commands.
enum DaemonCommand : uint32_t {
    APP_WIN_FORMAT_PARAMS = 0x8001,
    APP_WIN_CTRL_PARAMS = 0x8002,
    APP_INPUT_STATUS_QUERY = 0x8004,
    APP_EXMEM_FREE_PARAMS = 0x8005,
    APP_IMAGE_STABLE_PARAMS = 0x8007,
    APP_DENOISE_PARAMS = 0x8008,
    APP_CROP_PARAMS = 0x8010,
    APP_SYS_LOWPOWER_PARAMS = 0x8011,
    APP_MONITOR_MODE_PARAMS = 0x8012,
    APP_SENSOR_PARAMS = 0x8013,
};

/// The focus motor's message types.
enum MotorType : uint32_t {
    kAdjustFocus = 255,
    kAutoFocus = 256,
    kFocusByMsg = 257,
    kFocusStatus = 258, ///< Answered.
    kRegionFocus = 259,
};

/// The slice of an ISP parameter id in the ISP record, or null for an id without one.
const Slice* ispSlice(uint32_t id);
/// The slice of a video-daemon command in the daemon record, or null.
const Slice* daemonSlice(uint32_t command);

using IspParams = std::array<uint8_t, VIDEOIN_2A_PARAM_SIZE>;
using DaemonParams = std::array<uint8_t, VIDEOIN_VD_PARAM_SIZE>;
using MotorParams = std::array<uint8_t, VIDEOIN_MOTOR_PARAM_SIZE>;
using StatusRecord = std::array<uint8_t, 128>;

/// One for each logical channel that has a traffic camera's video input, from its first assembly to the end of the
/// process. A later assembly clears it but for its lock and the status that the status thread keeps in channel 0's.
struct VideoInputCtl {
    uint32_t channel;
    /// Guards the status record and the lighting-control copy.
    Mutex lock;
    /// Logical channel 0's configuration, whatever the channel.
    VinCfg* cfg;
    IspParams ispParams;
    DaemonParams daemonParams;
    Video2AMsg ispMsg;
    FerrowMsg daemonMsg;
    /// The ISP's status as the status thread last copied it, in channel 0's context.
    StatusRecord status;
    uint32_t statusValid; ///< 1 once the status thread runs, in channel 0's context.
    MotorParams motorParams;
    MotorIoMsg motorMsg;
    /// The last crop configuration, kept in channel 0's context whatever the channel: its first four u16 are the
    /// margins that the kill-halo regions of each channel keep clear of.
    std::array<uint8_t, 128> cropCopy;
};

/// The channel's slice of its ISP record.
std::span<uint8_t> sliceOf(VideoInputCtl& context, const Slice& slice);
/// The channel's slice of its video-daemon record.
std::span<uint8_t> daemonSliceOf(VideoInputCtl& context, const Slice& slice);

/// The channel's context, or null when it has none.
VideoInputCtl* findContext(unsigned channel);
/// The context of a channel that the assembler takes: made zeroed the first time, cleared but for its lock and
/// channel 0's status afterwards. Null when there is no memory or the channel is out of range.
VideoInputCtl* takeContext(unsigned channel);

/// The frame rate of the sensor: 25 until the assembler finds an NTSC sensor.
float sensorFrameRate();
void setSensorFrameRate(float rate);

} // namespace kel::video::traffic
