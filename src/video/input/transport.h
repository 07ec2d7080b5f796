// The two ways of a video-input message: the binder channels of this chip, and the adapter to a slave chip.
#pragma once

#include "base/log.h"

#include <kel/adapter.h>

#include <cstdint>
#include <cstring>

namespace kel::video {

/// The channels that this library creates for itself, each sending to one peer channel found by name.
enum class OwnChannel : uint8_t {
    VideoOut,     ///< "videoOutBnd" to the video daemon.
    VideoProcess, ///< "videoProcessBnd" to the ISP process.
    GrpxInput,    ///< "grpxInputBnd" to the video daemon.
    GrpxShared,   ///< "grpxInputBnd" to the daemon's graphics channel, whose buffers are shared-memory segments.
};

/// How a caller opens its own channel, and the texts that it logs on the way; a null text logs nothing.
struct OwnChannelOpen {
    uint32_t messageSize;
    uint8_t channels = 0;               ///< Byte 1 of the attribute record, left to the channel's owner.
    const char* initFailed = nullptr;   ///< An error.
    const char* createFailed = nullptr; ///< An error.
    const char* created = nullptr;      ///< A plain line.
    const char* found = nullptr;        ///< A plain line.
    const char* notFound = nullptr;     ///< A warning; "%s" takes the peer's name.
};

/// Opens the channel as its row says (BND_init, BND_create with the attribute record of the given message size and
/// byte 1, BND_getHandleByName of the peer up to ten times 1000 ms apart, BND_delete on the tenth failure), logging
/// with the caller's texts. 0 also when it is open already, or -1.
int openOwnChannel(OwnChannel channel, const OwnChannelOpen& how, Caller caller = {});
/// Puts one message by handle from the own channel to its peer and, with VIDEO_SEND_REPLY, reads one reply on the
/// own channel; the reply never writes past the length sent, and sets `length`. -1 on any failure, and while the
/// channel is closed.
int sendOwn(OwnChannel channel, void* msg, uint32_t* length, uint32_t flags, int timeout, Caller caller = {});
/// Deletes the own channel and lets go of its peer, after a send in progress. 0 also when it was closed; -1 when the
/// delete failed, which logs "%s" with the channel's name under `failedDelete` if given.
int closeOwnChannel(OwnChannel channel, Caller caller = {}, const char* failedDelete = nullptr);
bool ownChannelOpen(OwnChannel channel);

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

/// A module's command for a slave chip, and how long the master waits for its answer.
struct SlaveRoute {
    AdapterModuleId module;
    uint32_t command;
    int timeout;
};

/// Sends a message of a logical channel, of at least one word, to the slave chip that serves it, as the route's
/// command. Word 0 holds the channel's number there while it travels; the reply, bounded by the message's length,
/// overwrites it and sets `length`. Its lines log under `logName`.
int sendThroughAdapter(const SlaveRoute& route, void* msg, uint32_t* length, bool wantsReply, Caller logName);

/// The slave's handler of the panorama commands. The result reaches the master in the record.
int handlePanorama(AdapterMsgHeader& request);

} // namespace kel::video
