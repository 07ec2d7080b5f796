// What the video process's manager and its module of the adapter share.
#pragma once

#include <cstdint>

namespace kel::video {

/// The size of every message between the video process and the ISP.
inline constexpr uint32_t kProcessMessageSize = 136;
/// The ISP takes a message, and answers it, within this many milliseconds.
inline constexpr int kProcessTimeout = 10000;

/// The commands of the video process's module of the adapter.
enum ProcessCommand : uint32_t {
    kProcessOpen = 0,    ///< Open the channel to the ISP on the chip: u32 channel.
    kProcessClose = 1,   ///< Close it: u32 channel.
    kProcessMessage = 2, ///< Send a message, which the reply overwrites when one is wanted.
};

/// Sends the command with a payload that begins with the logical channel to the chip that serves that channel, with
/// the channel's number there in word 0 while it travels. The reply, bounded by `length`, overwrites the payload and
/// sets `length`.
int sendToProcessSlave(ProcessCommand command, void* payload, uint32_t* length, bool wantsReply);

/// Sends the message of a logical channel to the ISP of the chip that carries it.
int sendProcessMessage(void* msg, uint32_t* length, bool wantsReply);
/// Opens this chip's binder channel to its ISP, once for the process.
int openLocalProcessChannel();

} // namespace kel::video
