// The HDMI transmitter's node: the output format, and the formats that the monitor takes.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/trilo.h>

#include <poll.h>

using namespace kel;

static_assert(sizeof(KEL_HdmiInterface) == 32 * sizeof(void*));

namespace {

constexpr char kHdmiNode[] = "/dev/kemSil9022a";
constexpr size_t kFormatsSize = 256;

struct FormatRecord {
    uint32_t format;
    uint8_t reserved[124];
};
struct FormatList {
    uint8_t bytes[kFormatsSize];
};

constexpr Request<FormatRecord> KEM_SIL9022A_SET_FORMAT{0xc0045300};
constexpr Request<FormatList> KEM_SIL9022A_GET_FORMATS{0xc0045301};
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

struct HdmiRecord {
    int32_t fd;
    uint32_t refCount;
};

/// A release at count 0 does nothing and gives 0.
struct Hdmi : Counted<Hdmi, KEL_HdmiInterface, CountPolicy{.releaseTooMany = 0}, HdmiRecord> {
    explicit Hdmi(Descriptor node);
    ~Hdmi() { Descriptor{common.fd}.close(); }

    FileRef node() const { return FileRef{common.fd}; }

    /// Each request takes its turn.
    Mutex lock;
};

int refuseNull(Caller caller = {})
{
    return fail(caller, "param thiz is null!\n");
}

int KEL_hdmiAddRef(KEL_HdmiInterface* thiz)
{
    Hdmi* self = Hdmi::of(thiz);
    if (!self)
        return refuseNull();
    const Lock lock{self->lock};
    return self->addRef();
}

int KEL_hdmiRelease(KEL_HdmiInterface* thiz)
{
    Hdmi* self = Hdmi::of(thiz);
    if (!self)
        return refuseNull();
    // The last release frees the lock with the object, so no lock is held around it; callers keep releases apart.
    return self->release();
}

int KEL_hdmiSetFormat(KEL_HdmiInterface* thiz, uint32_t* format)
{
    Hdmi* self = Hdmi::of(thiz);
    if (!self)
        return refuseNull();
    if (!format)
        return KEL_FAIL("pParam is null!\n");
    FormatRecord record{.format = *format, .reserved = {}};
    const Lock lock{self->lock};
    const int result = self->node().request(KEM_SIL9022A_SET_FORMAT, record);
    if (result != 0)
        KEL_ERROR("Fail to set hdmi format!\n");
    return result;
}

int KEL_hdmiGetVideoFormats(KEL_HdmiInterface* thiz, uint8_t formats[kFormatsSize], uint32_t timeout)
{
    Hdmi* self = Hdmi::of(thiz);
    if (!self)
        return refuseNull();
    if (!formats)
        return KEL_FAIL("pFormats is null!\n");
    // The formats are read whether the node became readable or the wait ran out.
    pollfd wait{self->node().fd(), POLLIN | POLLPRI, 0};
    const int waitMs = timeout == kWaitForever ? -1 : int(std::min<uint32_t>(timeout, INT32_MAX));
    if (poll(&wait, 1, waitMs) < 0)
        return KEL_FAIL("select error!\n");
    FormatList list{};
    const Lock lock{self->lock};
    const int result = self->node().request(KEM_SIL9022A_GET_FORMATS, list);
    if (result != 0) {
        KEL_ERROR("get video formats failed!\n");
        return result;
    }
    memcpy(formats, list.bytes, sizeof list.bytes);
    return result;
}

Hdmi::Hdmi(Descriptor node)
{
    common.fd = node.release();
    table.addRef = KEL_hdmiAddRef;
    table.release = KEL_hdmiRelease;
    table.setFormat = KEL_hdmiSetFormat;
    table.getVideoFormats = KEL_hdmiGetVideoFormats;
}

} // namespace

int KEL_hdmiCreate(const void* desc, KEL_HdmiInterface** out)
{
    if (!desc || !out)
        return KEL_FAIL("Parameter desc or pHdmi is NULL!\n");
    if (const int status = access(kHdmiNode, F_OK); status != 0) {
        KEL_WARN("hdmi Dev not exists,status = %d\n", status);
        return OSA_EFAIL;
    }
    Descriptor node = Descriptor::open(kHdmiNode);
    if (!node)
        return KEL_FAIL("Can't open %s\n", kHdmiNode);
    auto hdmi = Hdmi::make(std::move(node));
    if (!hdmi)
        return KEL_FAIL("malloc KEL_HdmiObj failed!\n");
    *out = &hdmi.release()->table;
    return 0;
}
