#include "motion/lens/operations.h"

#include <kel/video_transport.h>

namespace kel::lens {

int send(Peer peer, Message& message, Wait wait, int timeout)
{
    message.length = envelopeLength(peer);
    // The routers wait for a reply only when the flag is exactly 1.
    const int reply = wait == Wait::reply ? 1 : 0;
    switch (peer) {
    case Peer::cameraModule:
        return VISCA_sendMsg(message.bytes, &message.length, timeout, reply);
    case Peer::lensProcess:
        return LENS_sendMsg(message.bytes, &message.length, timeout, reply);
    case Peer::motor:
        return MotorIo_sendMsg(message.bytes, &message.length, reply);
    case Peer::isp:
        return VIDEOINPUT_sendMsg(message.bytes, &message.length, reply);
    }
    return -1;
}

uint32_t channelOf(const LensObject* lens)
{
    const auto* block =
        reinterpret_cast<const LensPriv*>(reinterpret_cast<const char*>(lens) - offsetof(LensPriv, object));
    return block->channel;
}

void logProcessRequest(const char* operation, uint32_t channel, uint32_t id)
{
    KEL_DEBUG("2 PAL_len %s chn %d, send to Len msgType:%d\n", operation, int(channel), int(id));
}

void logProcessValue(const char* operation, uint32_t channel, uint32_t id, int value)
{
    KEL_DEBUG("2 PAL_len %s chn %d, send to Len msgType:%d set value %d\n", operation, int(channel), int(id), value);
}

int perform(Peer peer, Message& message, Wait wait, const char* operation, Caller caller)
{
    if (peer == Peer::lensProcess && operation[0] != '\0')
        logProcessRequest(operation, message.get<uint32_t>(0), message.id());
    if (send(peer, message, wait) == 0)
        return 0;
    return fail(caller, wait == Wait::reply ? "%s failed!\n" : "send %s failed!\n", caller.function);
}

} // namespace kel::lens
