// The two ways of a video-input message: the binder channels of this chip, and the adapter to a slave chip.
#pragma once

#include "base/log.h"

#include <kel/adapter.h>

#include <cstdint>
#include <cstring>

namespace kel::video {

/// The commands of the video-input adapter module, one per peer process and request.
enum AdapterCommand : uint32_t {
    kOpenBinders = 0,
    kCloseBinders = 1,
    kVideoDaemonMessage = 2,
    kIspMessage = 3,
    kCameraModuleMessage = 4,
    kMotorMessage = 5,
    kLensMessage = 6,
    kPanoramaList = 7,
    kPanoramaFile = 8,
    kPanoramaSave = 9,
};

/// A slave chip's ISP answers a message that the adapter carries within this many milliseconds.
inline constexpr int kSlaveIspTimeout = 15000;

/// Word 0 of a message: the logical channel in the caller's hands, the channel's number on its chip on the way.
inline void setChannelWord(void* msg, uint32_t channel)
{
    memcpy(msg, &channel, sizeof channel);
}

/// Sends a message of a logical channel to the slave chip that serves it, with word 0 holding the channel's number
/// there while it travels. The reply, bounded by the message's length, overwrites it and sets `length`.
int sendToSlave(AdapterCommand command, void* msg, uint32_t* length, bool wantsReply, int timeout, Caller caller = {});

/// The slave's handler of the panorama commands. The result reaches the master in the record.
int handlePanorama(AdapterMsgHeader& request);

} // namespace kel::video
