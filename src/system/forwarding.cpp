// SYSTEM commands between chips: the master reboots and resets its slave chips before itself.
#include "base/log.h"
#include "core/adapter/call.h"

#include <kel/boot_env.h>
#include <kel/reboot.h>

#include <algorithm>
#include <cstring>

using namespace kel;

namespace {

constexpr uint32_t kLargestCommand = 255;
constexpr size_t kHwidSize = 256;

int answerHwid(AdapterMsgHeader& message)
{
    char hwid[kHwidSize] = {};
    const int result = getBootParameter("HWID", hwid, sizeof hwid);
    if (result != 0)
        KEL_WARN("System_getHwidList failed to get local HWID!\n");
    // The adapter checked that `length` bytes arrived; a shorter request gets the beginning.
    memcpy(&message + 1, hwid, std::min<size_t>(message.length, sizeof hwid));
    return result;
}

} // namespace

int KEL_system2SlaveChip(uint32_t chip, uint32_t command, void* data, uint32_t* length, uint32_t needReply,
                         uint32_t timeOut)
{
    if (command > kLargestCommand) {
        KEL_INFO("wrong system cmd [%d]\n", command);
        return -1;
    }
    const uint32_t size = length ? *length : 0;
    const adapter::LargeMessage message{size};
    if (!message)
        return -1;
    if (data && length)
        memcpy(message.payload().data(), data, size);
    const int status = message.send({.chip = chip,
                                     .module = ADAPTER_MODULE_SYSTEM,
                                     .command = command,
                                     .timeout = static_cast<int32_t>(timeOut),
                                     .needReply = needReply != 0});
    if (status != 0 || !needReply)
        return status;
    const AdapterMsgHeader& header = message.header();
    if (data && length) {
        memcpy(data, message.payload().data(), header.length);
        *length = header.length;
    }
    return 0;
}

int SYSTEM_adapterSlaveProc(AdapterMsgHeader* message)
{
    if (!message || message->module != ADAPTER_MODULE_SYSTEM)
        return failAssertion();
    switch (message->command) {
    case SYSTEM_SLAVE_REBOOT:
        KEL_WARN("!!!!!!!!slave reboot!!!!!!!!!!!!!!!!!!!\n");
        KEL_rebootLocal();
        return 0;
    case SYSTEM_SLAVE_RESET:
        resetSystemLocal(1);
        return 0;
    case SYSTEM_SLAVE_GET_HWID:
        return answerHwid(*message);
    default:
        return KEL_FAIL("Can't find cmd[%d]\n", message->command);
    }
}

int SYSTEM_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_SYSTEM, SYSTEM_adapterSlaveProc);
}

int SYSTEM_adapterDeInit()
{
    adapter::detachOnSlave(ADAPTER_MODULE_SYSTEM);
    return 0;
}
