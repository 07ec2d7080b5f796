// The requests that a master chip sends to the handlers of this chip's modules. Each input is one message, in a
// buffer of the adapter channel's size, checked as the receiving task checks it, and given to the module's handler.
#include "fuzz/harness.h"

#include <kel/adapter.h>
#include <kel/boot_env.h>
#include <kel/flash.h>
#include <kel/notify.h>
#include <kel/peripheral_upgrade.h>
#include <kel/product.h>
#include <kel/ptz_channel.h>
#include <kel/reboot.h>
#include <kel/video_config.h>
#include <kel/video_input.h>

#include <cstring>

namespace {

constexpr size_t kChannelBuffer = 0x100000;

// The library's functions are bound at their first call, so the table holds calls, not their addresses.
#define HANDLER(module, handler)                                                                                       \
    {                                                                                                                  \
        module, [](AdapterMsgHeader* message) { return handler(message); }                                             \
    }

constexpr struct {
    AdapterModuleId module;
    AdapterSlaveProc handler;
} kHandlers[] = {
    HANDLER(ADAPTER_MODULE_PRODUCT, KEL_productSlaveProc),
    HANDLER(ADAPTER_MODULE_VIDEO_INPUT, VIDEOINPUT_adapterSlaveProc),
    HANDLER(ADAPTER_MODULE_FLASH, FLASH_adapterSlaveProc),
    HANDLER(ADAPTER_MODULE_PERIPHERAL_UPGRADE, PERUPGRADE_adapterSlaveProc),
    HANDLER(ADAPTER_MODULE_CONFIG, KEL_configSlaveProc),
    HANDLER(ADAPTER_MODULE_PTZ_CHANNEL, KEL_VISCA_COMM_SlaveProc),
    HANDLER(ADAPTER_MODULE_SYSTEM, SYSTEM_adapterSlaveProc),
    HANDLER(ADAPTER_MODULE_BOOT_ENV, KEL_envSlaveProc),
    HANDLER(ADAPTER_MODULE_NOTIFY, KEL_notifyAdapterSlaveProc),
};

#undef HANDLER

sim::Board board()
{
    const sim::Board camera = sim::Board::ipCamera();
    // A reboot ends the process, and so the run: the board refuses it, and the library goes on.
    camera.onSystemCall([](const std::string& call) { return call == "reboot" || call == "power off" ? -EPERM : 0; });
    return camera;
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    static auto* buffer = static_cast<uint8_t*>(malloc(kChannelBuffer));
    FuzzedDataProvider data{input.data(), input.size()};
    const auto& target = data.PickValueInArray(kHandlers);
    AdapterMsgHeader header{
        .nChipId = 1,
        .timeout = data.ConsumeIntegral<int32_t>(),
        .needReply = 1,
        .isReply = ADAPTER_REQUEST,
        .module = data.ConsumeProbability<float>() < 0.95f ? uint32_t{target.module} : data.ConsumeIntegral<uint32_t>(),
        .command = data.ConsumeIntegral<uint32_t>(),
        .length = 0,
        .threadId = data.ConsumeIntegral<uint32_t>(),
    };
    // A reset is the job of its command, and ends the process.
    if (target.module == ADAPTER_MODULE_SYSTEM && header.command != SYSTEM_SLAVE_GET_HWID)
        return;
    const std::vector<uint8_t> payload = data.ConsumeRemainingBytes<uint8_t>();
    // The receiving task refuses a payload that runs past the message.
    header.length = static_cast<uint32_t>(std::min(payload.size(), kChannelBuffer - sizeof header));

    memset(buffer, 0, kChannelBuffer);
    memcpy(buffer, &header, sizeof header);
    if (header.length != 0)
        memcpy(buffer + sizeof header, payload.data(), header.length);
    target.handler(reinterpret_cast<AdapterMsgHeader*>(buffer));
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
