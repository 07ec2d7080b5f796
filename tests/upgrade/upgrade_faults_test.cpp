#include "tests/test.h"

#include <kel/peripheral_upgrade.h>

namespace {

constexpr uint32_t kCreate = 0;
constexpr uint32_t kRelease = 2;
constexpr uint32_t kAddRef = 1;

/// A module-3 request as the master sends it: the header, then the result and reserved words and, for a create, the
/// 128-byte description of chip 0.
Bytes request(uint32_t command)
{
    const uint32_t length = command == kCreate ? 136 : 8;
    return join({words({1, 0xffffffff, 1, 0, ADAPTER_MODULE_PERIPHERAL_UPGRADE, command, length, 7}), Bytes(length)});
}

int32_t resultOf(uint32_t command)
{
    Bytes message = request(command);
    EXPECT_EQ(PERUPGRADE_adapterSlaveProc(reinterpret_cast<AdapterMsgHeader*>(message.data())), 0);
    return static_cast<int32_t>(u32At(message, sizeof(AdapterMsgHeader)));
}

} // namespace

// A master that creates again, as one does after it restarts, replaces the slave's object: the one replaced is freed.
TEST(UpgradeFaults, ASecondCreateOnTheSlaveFreesTheObjectItReplaces)
{
    Board::ipCamera().boot();
    ASSERT_EQ(resultOf(kCreate), 0);
    const size_t before = heapInUse();
    // The first creates also make a little that lasts as long as the process; 1000 lost objects would be 50 KiB.
    for (int create = 0; create < 1000; ++create)
        ASSERT_EQ(resultOf(kCreate), 0);
    EXPECT_LT(heapInUse(), before + 8192);

    // The new object has the one reference of its create.
    EXPECT_EQ(resultOf(kRelease), 0);
    EXPECT_EQ(resultOf(kAddRef), -1);
}
