#include "core/adapter/channel.h"

#include "base/text.h"

#include <osa.h>

static_assert(sizeof(XccInitAttr) == 16 && sizeof(XccCreateAttr) == 32 && sizeof(XccBindAttr) == 32);
static_assert(sizeof(XccBufDesc) == 32 && offsetof(XccBufDesc, isReply) == 10);

namespace kel::adapter {
namespace {

constexpr ChannelKind kAdapterChannel{.name = "KEL", .bufferSize = 0x100000};

uint8_t ownProcess()
{
    return static_cast<uint8_t>(KEL_adapterGetProcessID());
}

} // namespace

bool startChannels(ChipInfo own)
{
    const XccInitAttr init{.chipIndex = own.index, .processId = ownProcess(), .chipCount = own.count};
    return XCC_init(&init) == 0;
}

int connect(const ChannelKind& kind, ChipInfo own, uint8_t slave, XCC_Handle& channel)
{
    const bool isMaster = own.index == 0;
    const FixedText<32> masterEnd{"%s_MToS%d", kind.name, slave};
    const FixedText<32> slaveEnd{"%s_S%dToM", kind.name, slave};
    const XccCreateAttr create{.bufferSize = kind.bufferSize, .name = (isMaster ? masterEnd : slaveEnd).c_str()};
    XCC_Handle made = nullptr;
    if (const int status = XCC_create(&create, &made); status != 0)
        return status;

    // The chips boot at their own pace.
    while (true) {
        const XccBindAttr bind{.peerChip = isMaster ? slave : uint8_t{0},
                               .processId = ownProcess(),
                               .peerName = (isMaster ? slaveEnd : masterEnd).c_str()};
        if (XCC_bind(made, &bind, OSA_TIMEOUT_FOREVER) == 0)
            break;
        if (kind.rebindMs != 0)
            OSA_msleep(kind.rebindMs);
    }
    channel = made;
    return 0;
}

XCC_Handle openChannel(ChipInfo own, uint8_t slave, Caller caller)
{
    XCC_Handle channel = nullptr;
    if (startChannels(own))
        connect(kAdapterChannel, own, slave, channel);
    else
        logError(caller, "Xcc init fail !\n");
    return channel;
}

void closeChannel(XCC_Handle channel, Caller caller)
{
    if (!channel)
        return;
    if (XCC_unBind(channel) != 0)
        logWarning(caller, "XCC_unBind failed !\n");
    if (XCC_delete(channel) != 0)
        logWarning(caller, "XCC_delete failed !\n");
}

} // namespace kel::adapter
