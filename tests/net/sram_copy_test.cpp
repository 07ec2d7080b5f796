/*
 * Asks NetConfigBeenReset whether the settings were reset, with each sign of a reset set up in
 * turn: the mark in SRAM byte 39, a damaged SRAM copy without a settings file, and the flag file.
 * A sign is consumed by the call that reports it, so the tests ask again.
 */
#include "tests/net/net_test.h"

namespace {

constexpr char kFlagFile[] = "/mnt/mtd/Config/ipSetFlag";

} // namespace

TEST(NetSramCopy, ReportsAFactoryResetOnce)
{
    const Board board = camera();
    Rtc& rtc = board.part<Rtc>();
    // What the reset to factory defaults leaves.
    rtc.sram[39] = 'f';
    // A zero check word does not match the record, so the copy counts as damaged.
    std::ranges::fill(rtc.sram.subspan(40, 4), 0);
    board.writeFile(kEth0File, "HOSTIP = 10.0.0.5\n");
    board.boot();

    EXPECT_EQ(NetConfigBeenReset(), 1);
    EXPECT_EQ(rtc.sram[39], 0);
    EXPECT_EQ(NetConfigBeenReset(), 0) << "the copy is still damaged, and a settings file exists";
    EXPECT_EQ(board.logged("CMOS has no electric"), 1);

    // A lost SRAM on a freshly programmed flash counts as a reset.
    rtc.sram[39] = 0x55;
    board.remove(kEth0File);
    EXPECT_EQ(NetConfigBeenReset(), 1);
    EXPECT_EQ(board.logged("May be the first burn flash"), 1);
    EXPECT_EQ(rtc.sram[39], 0);
}

TEST(NetSramCopy, ConsumesTheMarkOfTheFlagFile)
{
    const Board board = camera();
    board.writeFile(kFlagFile, "Zrest");
    board.boot();
    // Makes the SRAM copy valid, which leaves the flag file as the one possible reason.
    ASSERT_EQ(NET_writeIpCrc(), 0);

    EXPECT_EQ(NetConfigBeenReset(), 1);
    // The Z alone is cleared.
    EXPECT_EQ(board.readFile(kFlagFile), std::string("\0rest", 5));
    EXPECT_EQ(NetConfigBeenReset(), 0);
    board.writeFile(kFlagFile, "");
    EXPECT_EQ(getIpResetFlagFile(), -1);
    EXPECT_EQ(board.logged("readSize error(0)!"), 1);
    board.remove(kFlagFile);
    EXPECT_EQ(getIpResetFlagFile(), 0);
}

TEST(NetSramCopy, FailsWhenTheSramCannotBeRead)
{
    const Board board = camera();
    board.boot();
    board.node(kRtcNode).refuse(0xc0045200);

    EXPECT_EQ(NetConfigBeenReset(), -1);
    EXPECT_EQ(NET_checkIpCrc(), -1);
    EXPECT_EQ(board.logged("Get CMOS Failed"), 1);
    EXPECT_EQ(board.logged("Fail to read ip paramenters from rtc"), 1);
}
