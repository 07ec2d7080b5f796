// The coax-video transmitter's node: its status, video and audio mode, and the frames that cross the cable.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/trilo.h>

#include <algorithm>
#include <new>

using namespace kel;

static_assert(sizeof(TriloObj) == 8 && sizeof(TriloStatus) == 8 && sizeof(TriloAudioParams) == 32);

namespace {

constexpr char kTriloNode[] = "/dev/kemTrilo";

/// What the read and write requests point to; the driver writes a read's received length into `length`.
struct TriloTransfer {
    void* buffer;
    uint32_t length;
    uint32_t timeout;
};
static_assert(sizeof(TriloTransfer) == 12, "the driver reads three 32-bit words");

struct VideoModeWord {
    uint32_t mode;
};

constexpr Request<TriloTransfer> KEM_TRILO_READ{0xc0045200};
constexpr Request<TriloTransfer> KEM_TRILO_WRITE{0xc0045201};
constexpr Request<VideoModeWord> KEM_TRILO_SET_VIDEO_MODE{0xc0045202};
constexpr Request<TriloStatus> KEM_TRILO_GET_STATUS{0xc0045203};
constexpr Request<TriloAudioParams> KEM_TRILO_SET_AUDIO_MODE{0xc0045204};
constexpr Request<void> KEM_TRILO_RESET{0xc0045205};

/// The modes below this one are the node's.
constexpr uint32_t kFirstBadMode = 162;

/// The transmitters that take their video mode from the micro-controller's serial command.
bool modeBySerialCommand(const TriloStatus& status)
{
    return status.kind == 2 || status.kind == 3;
}

int refuseNullHandle(Caller caller = {})
{
    return fail(caller, "Para: hTrilo is NULL!\n");
}

FileRef nodeOf(const TriloObj& trilo)
{
    return FileRef{trilo.fd};
}

} // namespace

int KEL_triloCreate(const TriloDesc* desc, TriloObj** out)
{
    if (!desc || !out)
        return KEL_FAIL("The paramenter pHtrilo or pTriloDesc is NULL!\n");
    if (const int status = access(kTriloNode, F_OK); status != 0) {
        KEL_WARN("trilo Dev not exists,status = %d\n", status);
        return OSA_EFAIL;
    }
    Descriptor node = Descriptor::open(kTriloNode);
    if (!node)
        return KEL_FAIL("Can't open %s\n", kTriloNode);
    TriloStatus status{};
    if (node.request(KEM_TRILO_GET_STATUS, status) != 0)
        return KEL_FAIL("Fail to ioctl Trilo!\n");
    // The creation goes on without the port: the node's own requests still work.
    if (modeBySerialCommand(status))
        KEL_videoOutComInit();
    auto* trilo = new (std::nothrow) TriloObj{};
    if (!trilo)
        return KEL_FAIL("OSA_memCalloc pTriloObj failed!\n");
    trilo->fd = node.release();
    *out = trilo;
    return 0;
}

int KEL_triloDelete(TriloObj* trilo)
{
    if (!trilo)
        return KEL_FAIL("The paramenter hTrilo is NULL!\n");
    Descriptor{trilo->fd}.close();
    delete trilo;
    return 0;
}

int KEL_triloGetStatus(TriloObj* trilo, uint8_t* values)
{
    if (!trilo)
        return refuseNullHandle();
    if (!values)
        return KEL_FAIL("The paramenter hTrilo or pTriloPara is NULL!\n");
    TriloStatus status{};
    if (nodeOf(*trilo).request(KEM_TRILO_GET_STATUS, status) != 0)
        return KEL_FAIL("Fail to ioctl Trilo!\n");
    std::copy(std::begin(status.values), std::end(status.values), values);
    return 0;
}

int KEL_triloSetVideoMode(TriloObj* trilo, uint32_t mode)
{
    if (!trilo)
        return refuseNullHandle();
    if (mode >= kFirstBadMode)
        return KEL_FAIL("para videoMode error!\n");
    TriloStatus status{};
    if (nodeOf(*trilo).request(KEM_TRILO_GET_STATUS, status) != 0)
        return KEL_FAIL("Trilo get state failed !\n");
    if (modeBySerialCommand(status))
        return KEL_VideoModeComSend(mode) == 0 ? 0 : KEL_FAIL("KEL_VideoModeComSend fail!\n");
    VideoModeWord word{mode};
    return nodeOf(*trilo).request(KEM_TRILO_SET_VIDEO_MODE, word) == 0 ? 0 : KEL_FAIL("Fail to ioctl Trilo!\n");
}

int KEL_triloSetAudioMode(TriloObj* trilo, const TriloAudioParams* params)
{
    if (!trilo || !params)
        return KEL_FAIL("Para: hTrilo= %p, pAudioParas= %p\n", static_cast<void*>(trilo), params);
    TriloAudioParams copy = *params;
    if (nodeOf(*trilo).request(KEM_TRILO_SET_AUDIO_MODE, copy) != 0)
        return KEL_FAIL("Fail to ioctl: KEM_TRILO_SET_AUDIO_MODE !\n");
    return 0;
}

int KEL_triloRead(TriloObj* trilo, TriloData* data, uint32_t timeout)
{
    if (!trilo)
        return refuseNullHandle();
    if (!data)
        return KEL_FAIL("para pTriloData is null!\n");
    if (!data->buffer || data->length == 0)
        return KEL_FAIL("para invalid");
    TriloTransfer transfer{data->buffer, data->length, timeout};
    if (nodeOf(*trilo).request(KEM_TRILO_READ, transfer) != 0)
        return OSA_EFAIL;
    // The driver's count is not trusted beyond the room that the caller gave.
    data->length = std::min(transfer.length, data->length);
    return 0;
}

int KEL_triloWrite(TriloObj* trilo, TriloData* data, uint32_t timeout)
{
    if (!trilo)
        return refuseNullHandle();
    if (!data)
        return KEL_FAIL("para pTriloData is null!\n");
    TriloTransfer transfer{data->buffer, data->length, timeout};
    if (nodeOf(*trilo).request(KEM_TRILO_WRITE, transfer) != 0)
        return KEL_FAIL("Fail to write trilo!\n");
    return 0;
}

int KEL_triloReset(TriloObj* trilo)
{
    if (!trilo)
        return refuseNullHandle();
    if (nodeOf(*trilo).request(KEM_TRILO_RESET) != 0)
        return KEL_FAIL("Fail to ioctl: KEM_TRILO_RESET !\n");
    return 0;
}
