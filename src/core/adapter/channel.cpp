#include "core/adapter/channel.h"

#include "base/text.h"

#include <osa.h>

static_assert(sizeof(XccInitAttr) == 16 && sizeof(XccCreateAttr) == 32 && sizeof(XccBindAttr) == 32);
static_assert(sizeof(XccBufDesc) == 32 && offsetof(XccBufDesc, isReply) == 10);

namespace kel::adapter {
namespace {

constexpr char kShortName[] = "KEL";
constexpr uint32_t kBufferSize = 0x100000;

} // namespace

XCC_Handle openChannel(ChipInfo own, uint8_t slave, Caller caller)
{
    const auto process = static_cast<uint8_t>(KEL_adapterGetProcessID());
    const XccInitAttr init{.chipIndex = own.index, .processId = process, .chipCount = own.count};
    if (XCC_init(&init) != 0) {
        logError(caller, "Xcc init fail !\n");
        return nullptr;
    }

    const bool isMaster = own.index == 0;
    const FixedText<32> masterEnd{"%s_MToS%d", kShortName, slave};
    const FixedText<32> slaveEnd{"%s_S%dToM", kShortName, slave};
    const XccCreateAttr create{.bufferSize = kBufferSize, .name = (isMaster ? masterEnd : slaveEnd).c_str()};
    XCC_Handle channel = nullptr;
    if (XCC_create(&create, &channel) != 0)
        return nullptr;

    // The chips boot at their own pace.
    while (true) {
        const XccBindAttr bind{.peerChip = isMaster ? slave : uint8_t{0},
                               .processId = process,
                               .peerName = (isMaster ? slaveEnd : masterEnd).c_str()};
        if (XCC_bind(channel, &bind, OSA_TIMEOUT_FOREVER) == 0)
            return channel;
    }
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
