// The M-Bus channels: one table for the process, one shared descriptor of the node, one object per channel.
#include "base/counted.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/sync.h"

#include <kel/mbus.h>

#include <osa.h>

#include <cstring>
#include <utility>

static_assert(sizeof(MbussDevTable) == 19 * 4 && offsetof(MbussDevTable, channelTypes) == 8 &&
              offsetof(MbussDevTable, fd) == 13 * 4 && offsetof(MbussDevTable, GetCaps) == 18 * 4);
static_assert(sizeof(MbusDesc) == 4);

using namespace kel;

MbussDevTable MbussDev{.fd = -1};

namespace {

constexpr char kMbusNode[] = "/dev/kemMbus";

/// The driver's answer, which fills the table from its second word on.
struct MbusDriverInfo {
    uint32_t channelCount;
    uint8_t channelTypes[MBUS_MAX_CHANNELS];
    uint32_t reserved[10];
};
static_assert(sizeof(MbusDriverInfo) == offsetof(MbussDevTable, fd) - offsetof(MbussDevTable, channelCount));

constexpr Request<MbusDriverInfo> KEM_MBUS_IOCGET_INFO{0xc0044d02};

/// Guards the table's descriptor and the count of channel objects that use it.
constinit Mutex nodeMutex;
constinit uint32_t nodeUsers = 0;
/// The users of the descriptor: the first opens it, the last closes it, and one too many is refused.
constexpr CountPolicy kNodeUsers{};

/// A channel's object. Its count leaves the creator's reference out, so the release at 0 frees it as the last does.
struct MbusChannel : Counted<MbusChannel, MbusObject_t, CountPolicy{.firstCount = 0, .zeroIsLast = true}> {
    explicit MbusChannel(uint32_t number);
    /// Gives back the channel's use of the shared descriptor, which the last user closes.
    void retire(Caller caller);

    uint32_t channel;
};

int mbus_AddRef(MbusObject_t* thiz)
{
    MbusChannel* self = MbusChannel::of(thiz);
    if (!self)
        return KEL_FAIL("thiz  or Mthiz->priv is NULL\n");
    self->addRef();
    KEL_INFO("mbus channel %d addref, ref=%d\n", self->channel, static_cast<int>(self->references()));
    return 0;
}

int mbus_Release(MbusObject_t* thiz)
{
    MbusChannel* self = MbusChannel::of(thiz);
    if (!self || !MbussDev.Destroy)
        return KEL_FAIL("thiz  MbussDev.Destroy or Mthiz->priv is NULL\n");
    return self->release();
}

void MbusChannel::retire(Caller caller)
{
    MbussDev.Destroy(&MbussDev);
    logWarning(caller, "mbus released, object freed, channel=%d\n", channel);
    delete this;
}

int mbus_Read(MbusObject_t* thiz, void* buffer, int length)
{
    if (!MbusChannel::of(thiz) || !MbussDev.Read)
        return KEL_FAIL("thiz  MbussDev.Read or Mthiz->priv is NULL\n");
    const int count = MbussDev.Read(buffer, length, &MbussDev);
    return count < 0 ? KEL_FAIL("MbusObjRead_failed\n") : count;
}

int mbus_Write(MbusObject_t* thiz, const void* buffer, int length)
{
    if (!MbusChannel::of(thiz) || !MbussDev.Write)
        return KEL_FAIL("thiz thiz->priv or MbussDev.Write is NULL\n");
    const int count = MbussDev.Write(buffer, length, &MbussDev);
    return count < 0 ? KEL_FAIL("mbus write failed\n") : count;
}

int mbus_GetCaps(MbusObject_t* thiz, uint32_t* caps)
{
    const MbusChannel* self = MbusChannel::of(thiz);
    if (!self || !MbussDev.GetCaps)
        return KEL_FAIL("thiz  MbussDev.GetCaps or Mthiz->priv is NULL\n");
    uint32_t type = 0;
    if (!caps || MbussDev.GetCaps(self->channel, &type, &MbussDev) != 0)
        return KEL_FAIL("mbus getCaps failed\n");
    if (type == MBUS_TYPE_1)
        *caps = 0;
    else if (type == MBUS_TYPE_2)
        *caps = 1;
    return 0;
}

MbusChannel::MbusChannel(uint32_t number) : channel{number}
{
    // Word 0 points back to the object itself.
    table = {.priv = &table,
             .addRef = mbus_AddRef,
             .release = mbus_Release,
             .read = mbus_Read,
             .write = mbus_Write,
             .getCaps = mbus_GetCaps};
}

} // namespace

int KEL_mbussDevInit()
{
    if (MbussDev.ready == 1)
        return 0;
    MbusDriverInfo info{};
    {
        const Descriptor node = Descriptor::open(kMbusNode);
        if (!node)
            return KEL_FAIL("open %s failed\n", "kemMbus");
        if (node.request(KEM_MBUS_IOCGET_INFO, info) < 0)
            return KEL_FAIL("ioctl failed in .\n");
    }
    MbussDev.channelCount = info.channelCount;
    memcpy(MbussDev.channelTypes, info.channelTypes, sizeof info.channelTypes);
    memcpy(MbussDev.driverReserved, info.reserved, sizeof info.reserved);
    if (info.channelCount > MBUS_MAX_CHANNELS)
        return KEL_FAIL("xconfig resource error(overflow), max=%d\n", MBUS_MAX_CHANNELS);
    for (uint32_t channel = 0; channel < info.channelCount; ++channel) {
        if (info.channelTypes[channel] != MBUS_TYPE_1 && info.channelTypes[channel] != MBUS_TYPE_2)
            return KEL_FAIL("unsupported MBUS type, index=%d\n", channel);
    }
    MbussDev.Create = KEL_mbusCreate;
    MbussDev.Destroy = KEL_mbusDestroy;
    MbussDev.Read = KEL_mbusRead;
    MbussDev.Write = KEL_mbusWrite;
    MbussDev.GetCaps = KEL_mbusGetCaps;
    MbussDev.ready = 1;
    return 0;
}

int getMbusChannelCount(uint32_t* pCount)
{
    if (!pCount)
        return KEL_FAIL("pCount is  NULL\n");
    if (KEL_mbussDevInit() != 0)
        return KEL_FAIL("MbussDevInit failed\n");
    *pCount = MbussDev.channelCount;
    return 0;
}

int createMbus(const MbusDesc* pDesc, MbusObject_t** ppMbus)
{
    if (!pDesc || !ppMbus || !MbussDev.Create)
        return KEL_FAIL("pDesc ppMbus or MbussDev.Create is NULL\n");
    // A channel equal to the count passes: its reads and writes go to the one node as any channel's do.
    if (static_cast<int32_t>(pDesc->channel) < 0 || pDesc->channel > MbussDev.channelCount)
        return KEL_FAIL("channel <0 or > ress\n");
    if (MbussDev.Create(&MbussDev) != 0)
        return KEL_FAIL("create MBUS channel failed\n");
    auto self = MbusChannel::make(pDesc->channel);
    if (!self) {
        MbussDev.Destroy(&MbussDev);
        return KEL_FAIL("malloc MbusObject_t failed, memory no enough, channel=%d\n", pDesc->channel);
    }
    *ppMbus = &self.release()->table;
    return 0;
}

int KEL_mbusCreate(MbussDevTable* table)
{
    if (!table)
        return OSA_EFAIL;
    const Caller caller;
    const Lock lock{nodeMutex};
    // Every channel reads and writes through this one descriptor, so it stays open while any channel object lives.
    return References<kNodeUsers>{nodeUsers}.take([&] {
        table->fd = Descriptor::open(kMbusNode).release();
        return table->fd < 0 ? fail(caller, "open [%s] failed.\n", kMbusNode) : 0;
    });
}

int KEL_mbusDestroy(MbussDevTable* table)
{
    if (!table)
        return OSA_EFAIL;
    const Lock lock{nodeMutex};
    return References<kNodeUsers>{nodeUsers}.release([&] { Descriptor{std::exchange(table->fd, -1)}.close(); });
}

int KEL_mbusRead(void* buffer, int length, MbussDevTable* table)
{
    if (!buffer || !table)
        return KEL_FAIL("Thiz or pBuf is NULL\n");
    if (length < 0)
        return OSA_EFAIL;
    const ssize_t count = FileRef{table->fd}.read(bytesAt(buffer, length));
    return count < 0 ? OSA_EFAIL : static_cast<int>(count);
}

int KEL_mbusWrite(const void* buffer, int length, MbussDevTable* table)
{
    if (!buffer || !table)
        return KEL_FAIL("Thiz or pBuf is NULL\n");
    if (length < 0)
        return OSA_EFAIL;
    const ssize_t count = FileRef{table->fd}.write(bytesAt(buffer, length));
    return count < 0 ? OSA_EFAIL : static_cast<int>(count);
}

int KEL_mbusGetCaps(uint32_t channel, uint32_t* caps, MbussDevTable* table)
{
    if (!caps || !table || channel >= MBUS_MAX_CHANNELS)
        return OSA_EFAIL;
    *caps = table->channelTypes[channel];
    return 0;
}
