// The master's side of the adapter: a channel to each slave chip.
#include "base/buffer.h"
#include "base/lasting.h"
#include "base/shown.h"
#include "core/adapter/channel.h"

using namespace kel;

static_assert(sizeof(AdapterMsgHeader) == 32 && offsetof(AdapterMsgHeader, length) == 24);

namespace {

/// By chip index, so entry 0 stays null. Empty while the adapter is closed.
constinit Lasting<Buffer<XCC_Handle>> channels;
/// Threads that outlive the unload may still be putting a message on a channel, so the shut-down step only withdraws
/// them and they stay open. Only a second start-up step closes them; the library runs that step once, before its
/// threads.
constinit Shown<size_t> shownChips;

void KEL_closeMasterXccs()
{
    for (XCC_Handle channel : *channels)
        adapter::closeChannel(channel);
    *channels = {};
}

} // namespace

int KEL_adapterMasterInit(unsigned chipIndex, unsigned chipCount)
{
    if (chipIndex != 0 || chipCount < 2 || chipCount > UINT8_MAX)
        return failAssertion();
    shownChips.withdraw();
    KEL_closeMasterXccs();
    *channels = Buffer<XCC_Handle>{chipCount};
    if (!*channels)
        return KEL_FAIL("OSA_memCalloc error\n");

    const ChipInfo own{.count = static_cast<uint8_t>(chipCount), .index = 0};
    for (uint8_t slave = 1; slave < own.count; ++slave) {
        (*channels)[slave] = adapter::openChannel(own, slave, Caller{"KEL_openMasterXcc"});
        if (!(*channels)[slave]) {
            KEL_closeMasterXccs();
            return KEL_FAIL("KEL_openXcc[%d] err\n", slave);
        }
    }
    shownChips.show(channels->size());
    return 0;
}

int KEL_adapterMasterDeInit()
{
    shownChips.withdraw();
    return 0;
}

int KEL_adapterMasterProc(AdapterMsgHeader* pMsg)
{
    if (!pMsg)
        return KEL_FAIL("pMsg is NULL !\n");
    const size_t chips = shownChips.get();
    if (chips == 0)
        return KEL_FAIL("Handle Need Init !\n");
    if (pMsg->nChipId == 0 || pMsg->nChipId >= chips)
        return KEL_FAIL("id err :[%x] [%x] !\n", pMsg->nChipId, chips);
    uint32_t size = 0;
    if (__builtin_add_overflow(sizeof *pMsg, pMsg->length, &size))
        return failAssertion();

    pMsg->threadId = OSA_thrGetTid();
    XccBufDesc buffer{.message = pMsg,
                      .length = size,
                      .needReply = static_cast<uint16_t>(pMsg->needReply),
                      .isReply = static_cast<uint16_t>(pMsg->isReply)};
    KEL_adapterPrintBuffer("put:", pMsg, size);
    int status = XCC_put((*channels)[pMsg->nChipId], &buffer, pMsg->timeout);
    // The slave answers a failed handler with a refusal, so that a caller who waits without limit is freed.
    if (status == 0 && (pMsg->isReply == ADAPTER_REFUSAL || buffer.length < size))
        status = OSA_EFAIL;
    if (status != 0)
        KEL_WARN("Fail to put buffer, status=%d\n", status);
    return status;
}
