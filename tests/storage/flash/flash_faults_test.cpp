#include "tests/test.h"

#include <kel/flash.h>

#include <atomic>
#include <thread>

namespace {

constexpr uint32_t kCreate = 0;
constexpr uint32_t kAddRef = 1;
constexpr uint32_t kRelease = 2;

/// A module-2 request as the master sends it: the header, then the result and reserved words and, for a create, the
/// 128-byte description of this chip's flash.
Bytes request(uint32_t command)
{
    const uint32_t length = command == kCreate ? 136 : 8;
    return join({words({1, 0xffffffff, 1, 0, ADAPTER_MODULE_FLASH, command, length, 7}), Bytes(length)});
}

int32_t resultOf(uint32_t command)
{
    Bytes message = request(command);
    EXPECT_EQ(FLASH_adapterSlaveProc(reinterpret_cast<AdapterMsgHeader*>(message.data())), 0);
    return static_cast<int32_t>(u32At(message, sizeof(AdapterMsgHeader)));
}

} // namespace

// A master that creates again, as one does after it restarts, replaces the slave's flash object. The object replaced
// holds the flash, which the new one waits for: it is released first.
TEST(FlashFaults, ASecondCreateOnTheSlaveDoesNotWaitForTheObjectItReplaces)
{
    Board::ipCamera().boot();
    ASSERT_EQ(resultOf(kCreate), 0);
    static std::atomic<int> second{1};
    std::thread{[] { second = resultOf(kCreate); }}.detach();
    ASSERT_TRUE(waitUntil([] { return second != 1; }));
    EXPECT_EQ(second, 0);

    // The new object has the one reference of its create.
    EXPECT_EQ(resultOf(kRelease), 0);
    EXPECT_EQ(resultOf(kAddRef), -1);
}
