#include "core/adapter/call.h"

#include <kel/product.h>

namespace kel::adapter {

int send(AdapterMsgHeader& header, uint32_t length, const Call& call, Caller caller)
{
    header = {.nChipId = call.chip,
              .timeout = call.timeout,
              .needReply = call.needReply,
              .isReply = ADAPTER_REQUEST,
              .module = call.module,
              .command = call.command,
              .length = length};
    if (const int status = KEL_adapterMasterProc(&header); status != 0) {
        logError(caller, "Fail to put buffer, status=%d\n", status);
        return status;
    }
    if (!call.needReply)
        return 0;

    const bool answersRequest = header.nChipId == call.chip && header.module == uint32_t{call.module} &&
                                header.command == call.command && header.needReply == 0 &&
                                header.isReply == ADAPTER_REPLY && header.length <= length;
    return answersRequest ? 0 : failAssertion(caller);
}

LargeMessage::LargeMessage(size_t payloadSize, Caller caller)
{
    constexpr size_t kOwnPagesFrom = 64 * 1024;
    if (size_t size = 0; !__builtin_add_overflow(sizeof(AdapterMsgHeader), payloadSize, &size)) {
        if (size < kOwnPagesFrom) {
            small_ = Buffer<>{size};
            bytes_ = {small_.data(), small_.size()};
        } else {
            large_ = Mapping::anonymous(size);
            bytes_ = large_.bytes();
        }
    }
    if (bytes_.empty())
        logError(caller, "OSA_memCalloc err\n");
}

int LargeMessage::send(const Call& call, Caller caller) const
{
    return adapter::send(header(), payload().size(), call, caller);
}

int attachOnSlave(AdapterModuleId module, AdapterSlaveProc handler, Caller caller)
{
    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0)
        return fail(caller, "KEL_getChipInfo err\n");
    if (chip.index != 0 && KEL_adapterSlaveAttachProc(handler, module) != 0)
        return fail(caller, "KEL_adapterSlaveAttachProc err\n");
    return 0;
}

int detachOnSlave(AdapterModuleId module, Caller caller)
{
    ChipInfo chip{};
    if (KEL_getChipInfo(&chip) != 0)
        return fail(caller, "KEL_getChipInfo err\n");
    return chip.index != 0 ? KEL_adapterSlaveDetachProc(module) : 0;
}

} // namespace kel::adapter
