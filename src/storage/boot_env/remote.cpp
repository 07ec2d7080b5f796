// The boot parameters of a slave chip, which the master reads through the adapter.
#include "base/text.h"
#include "core/adapter/call.h"

#include <kel/boot_env.h>
#include <kel/channel_map.h>

#include <algorithm>

using namespace kel;

namespace {

constexpr uint32_t kGetParameter = 1;
constexpr uint32_t kMostBytes = 255;

struct ParameterRequest {
    int32_t result;
    uint32_t reserved0;
    char value[256];
    char name[32];
    uint32_t count; ///< Of value bytes wanted.
    uint32_t reserved1;
};
static_assert(sizeof(ParameterRequest) == 304 && offsetof(ParameterRequest, name) == 264 &&
              offsetof(ParameterRequest, count) == 296);

} // namespace

int getBootParameterByChn(unsigned chn, const char* pName, char* pBuf, int bufLen)
{
    if (!pName || !pBuf || bufLen < 1)
        return KEL_FAIL("invalid parameter\n");
    const uint32_t count = std::min<uint32_t>(bufLen, kMostBytes);
    ChnMapInfo map{};
    if (KEL_chnMapGetInfo(chn, &map) != 0) {
        KEL_WARN("getBootParameterByChn get chnMapInfo failed\n");
        return OSA_EFAIL;
    }
    if (map.chip == 0)
        return getBootParameter(pName, pBuf, static_cast<int>(count));

    adapter::Message<ParameterRequest> message{};
    if (!copyText(message.payload.name, pName)) {
        KEL_WARN("getBootParameterByChn params is too long\n");
        return OSA_EFAIL;
    }
    message.payload.count = count;
    const int status = message.send({.chip = map.chip, .module = ADAPTER_MODULE_BOOT_ENV, .command = kGetParameter},
                                    Caller{"KEL_envMaster2SlaveProc"});
    if (status != 0 || message.payload.result != 0) {
        KEL_WARN("getBootParameterByChn channel[%u] failed\n", chn);
        return OSA_EFAIL;
    }
    std::copy_n(message.payload.value, count, pBuf);
    // The slave's value ends within the count, unless the slave breaks the protocol.
    pBuf[count - 1] = '\0';
    return 0;
}

int ENV_adapterInit()
{
    return adapter::attachOnSlave(ADAPTER_MODULE_BOOT_ENV, KEL_envSlaveProc);
}

int ENV_adapterDeInit()
{
    return adapter::detachOnSlave(ADAPTER_MODULE_BOOT_ENV);
}

int KEL_envSlaveProc(AdapterMsgHeader* pMsg)
{
    if (!pMsg || pMsg->module != ADAPTER_MODULE_BOOT_ENV)
        return failAssertion();
    if (pMsg->command != kGetParameter) {
        KEL_WARN("xcc cmd:%d err\n", pMsg->command);
        return OSA_EFAIL;
    }
    auto* request = adapter::payloadAs<ParameterRequest>(*pMsg);
    if (!request)
        return OSA_EFAIL;
    // Whatever the master sent, the name ends inside its field and the value inside its own.
    request->name[sizeof request->name - 1] = '\0';
    const auto count = static_cast<int>(std::min(request->count, kMostBytes));
    request->result = getBootParameter(request->name, request->value, count);
    if (request->result != 0)
        KEL_ERROR("KEL_envSlaveProc execute error\n");
    return request->result;
}
