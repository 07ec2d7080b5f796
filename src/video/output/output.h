// What the two variants of the video output share: their channel to the video daemon, the registry word, and the
// coax alarm transport of the IP camera's first output.
#pragma once

#include "base/log.h"

#include <kel/video_output.h>

#include <cstdint>

namespace kel::video_output {

/// The registry bit of an output channel: only outputs 0 and 1 exist.
inline constexpr int32_t kMostChannel = 1;
/// Bit 0x10 of the video input's binder flags: the board has a video-output channel to the daemon.
inline constexpr uint32_t kHasOutputChannel = 0x10;
inline constexpr int kDaemonTimeoutMs = 10000;

/// Opens "videoOutBnd" for messages of this size, logging as both variants do. 0 also when it is open.
int openDaemonChannel(uint32_t messageSize, Caller caller = {});
/// Deletes "videoOutBnd", warning when that fails. 0, or -1.
int closeDaemonChannel(Caller caller = {});
bool daemonChannelOpen();
/// Puts one message to the daemon and, with VIDEO_SEND_REPLY, reads the reply into it; the put and get warnings
/// name `caller`.
int sendToDaemon(void* msg, uint32_t* length, uint32_t flags, Caller caller);

/// Sets up the coax alarm transport once for the process, for the output being created: the node's handle, slots 29
/// and 30 of `object`, the stored records and the query thread. 0 also when it runs already, without touching the
/// object's slots. Its failures name `caller`, the factory.
int startCoaxTransport(VideoOutput& object, Caller caller = {});

} // namespace kel::video_output
