// The messages that reach a slave chip's adapter from the master, as bytes on the channel: the receiving task checks
// the header and the length, and hands the request to the task of the master thread that sent it. This chip is the
// slave; the target holds the master's end of the channel.
#include "fuzz/harness.h"
#include "sim/core/identity.h"

#include <kel/adapter.h>
#include <kel/reboot.h>

#include <osa.h>
#include <xcc.h>

#include <cstring>

namespace {

constexpr uint32_t kChannelBuffer = 0x100000;
constexpr size_t kLargestMessage = 4096;
constexpr int kReplyWaitMs = 2000;
constexpr uint32_t kSlaveChip = 1;
/// A master has a few threads; each new one gets a task that lasts.
constexpr uint32_t kMasterThreads = 8;
/// The modules whose handlers this chip attaches, and one past the table, which has none. A request for a module
/// within the table waits for its handler, which would never come for the others.
constexpr uint32_t kModules[] = {
    ADAPTER_MODULE_PRODUCT, ADAPTER_MODULE_VIDEO_INPUT, ADAPTER_MODULE_FLASH,  ADAPTER_MODULE_PERIPHERAL_UPGRADE,
    ADAPTER_MODULE_CONFIG,  ADAPTER_MODULE_PTZ_CHANNEL, ADAPTER_MODULE_SYSTEM, ADAPTER_MODULE_BOOT_ENV,
    ADAPTER_MODULE_NOTIFY,  ADAPTER_MODULE_COUNT,
};

XCC_Handle master = nullptr;

sim::Board board()
{
    const sim::Board slave = sim::Board::ipCamera();
    slave.part<sim::Identity>().setChip(kSlaveChip, 2);
    // The slave's start-up waits for the master's end of the channel.
    const XccCreateAttr create{.bufferSize = kChannelBuffer, .name = "KEL_MToS1"};
    if (XCC_create(&create, &master) != 0)
        sim::fatal("the master's end of the channel does not open");
    return slave;
}

void feed(const sim::Board& /*board*/, fuzz::Input input)
{
    static const bool bound = [] {
        const XccBindAttr bind{.peerName = "KEL_S1ToM"};
        return XCC_bind(master, &bind, OSA_TIMEOUT_FOREVER) == 0;
    }();
    if (!bound)
        sim::fatal("the slave's end of the channel is not there");

    FuzzedDataProvider data{input.data(), input.size()};
    const bool needReply = data.ConsumeProbability<float>() < 0.9f;
    const bool mended = data.ConsumeProbability<float>() < 0.9f;
    const uint32_t module = data.PickValueInArray(kModules);
    const uint32_t threadId = data.ConsumeIntegralInRange<uint32_t>(1, kMasterThreads);
    std::vector<uint8_t> message = data.ConsumeRemainingBytes<uint8_t>();
    message.resize(std::min(message.size(), kLargestMessage));

    // Most messages get a header that passes, so that the fuzzer reaches what lies behind it.
    if (mended && message.size() >= sizeof(AdapterMsgHeader)) {
        AdapterMsgHeader header;
        memcpy(&header, message.data(), sizeof header);
        header.nChipId = kSlaveChip;
        header.module = module;
        header.threadId = threadId;
        header.length = std::min<uint32_t>(header.length, message.size() - sizeof header);
        // A reboot or a reset ends the process; another target sends them.
        if (module == ADAPTER_MODULE_SYSTEM && header.command != SYSTEM_SLAVE_GET_HWID)
            header.command = SYSTEM_SLAVE_GET_HWID;
        memcpy(message.data(), &header, sizeof header);
    } else if (message.size() >= sizeof(AdapterMsgHeader)) {
        // Unmended, a header may name any chip and length, and only the modules that answer at once.
        auto* header = reinterpret_cast<AdapterMsgHeader*>(message.data());
        if (header->module < ADAPTER_MODULE_COUNT)
            header->module = ADAPTER_MODULE_COUNT;
        header->threadId = threadId;
    }

    std::vector<uint8_t> room{message};
    room.resize(std::max<size_t>(room.size(), 1));
    XccBufDesc buffer{
        .message = room.data(), .length = static_cast<uint32_t>(message.size()), .needReply = needReply, .isReply = 0};
    XCC_put(master, &buffer, kReplyWaitMs);
}

} // namespace

const fuzz::Target fuzz::kTarget{.board = board, .feed = feed};
