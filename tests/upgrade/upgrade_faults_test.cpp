#include "tests/held_object_requests.h"
#include "tests/test.h"

#include <kel/peripheral_upgrade.h>

namespace {

using held::kAddRef;
using held::kCreate;
using held::kRelease;

int32_t resultOf(uint32_t command)
{
    return held::resultOf([](AdapterMsgHeader* message) { return PERUPGRADE_adapterSlaveProc(message); },
                          ADAPTER_MODULE_PERIPHERAL_UPGRADE, command);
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
