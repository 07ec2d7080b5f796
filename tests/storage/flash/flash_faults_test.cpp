#include "tests/held_object_requests.h"
#include "tests/test.h"

#include <kel/flash.h>

#include <atomic>
#include <thread>

namespace {

using held::kAddRef;
using held::kCreate;
using held::kRelease;

int32_t resultOf(uint32_t command)
{
    return held::resultOf([](AdapterMsgHeader* message) { return FLASH_adapterSlaveProc(message); },
                          ADAPTER_MODULE_FLASH, command);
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
