#include "tests/system/system_object.h"
#include "tests/test.h"

#include "sim/core/physical_memory.h"
#include "sim/system/devices.h"
#include "sim/system/otp.h"

#include <kel/boot_env.h>
#include <kel/system.h>

#include <cstring>
#include <string>

namespace {

constexpr char kBootConfig[] = "/mnt/mtd/bootConfig";
constexpr int kBurn = 5;

std::string bits(uint64_t code)
{
    std::string text;
    for (int bit = 63; bit >= 0; --bit)
        text += static_cast<char>('0' + (code >> bit & 1));
    return text;
}

} // namespace

TEST(BootConfig, WritesTheMemoryForTheBootLoaderAndReadsTheKernelsValue)
{
    const Board board = Board::ipCamera();
    board.writeFile("/proc/cmdline", "console=ttyS0 root=\"/dev/mtd block\" mem=128M quiet\n");
    board.boot();
    SystemWrapper* system = systemObject();

    SystemBootConfig config{.type = 0, .value = 128};
    ASSERT_EQ(system->setBootConfig(system, &config), 0);
    EXPECT_EQ(board.readFile(kBootConfig), "mem=128M\n");
    config = {.type = 0, .value = 0};
    ASSERT_EQ(system->setBootConfig(system, &config), 0);
    EXPECT_EQ(board.readFile(kBootConfig), "mem=0M\n");
    config.type = 1;
    EXPECT_EQ(system->setBootConfig(system, &config), -1);
    EXPECT_EQ(board.logged("unknown cfgType, System_setBootConfig failed!"), 1);
    EXPECT_EQ(board.readFile(kBootConfig), "mem=0M\n");

    config = {.type = 0, .value = 7};
    ASSERT_EQ(system->getBootConfig(system, &config), 0);
    EXPECT_EQ(config.value, 128U);
    board.writeFile("/proc/cmdline", "console=ttyS0 memory=64M\n");
    ASSERT_EQ(system->getBootConfig(system, &config), 0);
    EXPECT_EQ(config.value, 0U);
    EXPECT_EQ(system->getBootConfig(system, nullptr), -1);
}

TEST(BootConfig, ReportsAWriteThatFails)
{
    const Board board = Board::ipCamera();
    board.writeFile(kBootConfig, "");
    // The new line is written beside the file, and takes its place once it is on the storage.
    board.attach<FailingFile>(std::string{kBootConfig} + ".new", FailingFile::At::Sync);
    board.boot();
    SystemWrapper* system = systemObject();

    const SystemBootConfig config{.type = 0, .value = 64};
    EXPECT_EQ(system->setBootConfig(system, &config), -1);
}

TEST(Identity, KeepsTheSerialNumberAndADistrictSetOnce)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();

    char serial[32] = {};
    EXPECT_EQ(system->getDeviceBSN(system, serial), -1);
    ASSERT_EQ(system->setDeviceBSN(system, "BSN-1"), 0);
    ASSERT_EQ(system->setDeviceBSN(system, "BSN-2"), 0);
    ASSERT_EQ(system->getDeviceBSN(system, serial), 0);
    EXPECT_STREQ(serial, "BSN-2");

    char district[64];
    uint32_t isSet = 9;
    std::fill(std::begin(district), std::end(district), 'x');
    EXPECT_EQ(system->getDeviceDistricts(system, district, &isSet), -1);
    EXPECT_TRUE(isSet == 0 && std::all_of(std::begin(district), std::end(district), [](char c) { return c == 0; }));
    ASSERT_EQ(system->setDeviceDistricts(system, "EU"), 0);
    EXPECT_EQ(system->setDeviceDistricts(system, "US"), -1);
    EXPECT_EQ(board.logged("System_setDeviceDistricts >> MarketArea = EU"), 1);
    ASSERT_EQ(system->getDeviceDistricts(system, district, &isSet), 0);
    EXPECT_TRUE(isSet == 1 && std::string_view{district} == "EU");

    EXPECT_EQ(system->getBootParameter(system, "MarketArea", nullptr, 4), -1);
    EXPECT_EQ(board.logged("para: thiz or param\xa1\xa2value is NULL"), 1);
}

TEST(Identity, ListsTheSlaveChipsFirstAndThisChipLast)
{
    const Board board = Board::twoChipCamera();
    board.chip(1).onBoot([] { ASSERT_EQ(setBootParameter("HWID", "slave-hwid"), 0); });
    board.boot();
    ASSERT_EQ(setBootParameter("HWID", "master-hwid"), 0);
    SystemWrapper* system = systemObject();

    SystemHwidEntry list[2] = {};
    uint32_t count = 1;
    EXPECT_EQ(system->getHwidList(system, list, &count), -1);
    EXPECT_EQ(count, 1U);
    count = 2;
    ASSERT_EQ(system->getHwidList(system, list, &count), 0);
    EXPECT_EQ(count, 2U);
    EXPECT_EQ(bytesOf(list[0]), Record{384}.u32(0, 1).text(4, "slave-hwid"));
    EXPECT_EQ(bytesOf(list[1]), Record{384}.u32(0, 0).text(4, "master-hwid"));
}

TEST(Identity, ReadsTheCryptoChipIntoZeroedBytes)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();

    SystemCryptInfo info;
    std::memset(&info, 0xee, sizeof info);
    EXPECT_EQ(system->getCryptInfo(system, &info), 0);
    EXPECT_EQ(bytesOf(info), Bytes(17, 0));
    uint8_t legacy[16];
    std::memset(legacy, 0xee, sizeof legacy);
    EXPECT_EQ(getCryptInfo(reinterpret_cast<SystemCryptInfo*>(legacy)), 0);
    EXPECT_EQ(bytesOf(legacy), Bytes(16, 0));

    fitCryptChip(board, {.hwid = "", .language = "English", .userAttribute = 5});
    EXPECT_EQ(system->getCryptInfo(system, &info), 0);
    EXPECT_EQ(bytesOf(info), Record{17}.text(0, "English").u8(16, 1));
    board.node(kCryptNode).refuse(0xc0045004);
    EXPECT_EQ(system->getCryptInfo(system, &info), -1); // The attribute alone is no success.
    EXPECT_EQ(bytesOf(info), Record{17}.u8(16, 1));
    board.node(kCryptNode).refuse(0xc0045006);
    EXPECT_EQ(system->getCryptInfo(system, &info), -1);
}

TEST(Identity, LetsTheWatchdogClearTheFailureCountOrNot)
{
    const Board board = Board::ipCamera();
    board.boot();
    SystemWrapper* system = systemObject();

    const uint8_t values[] = {0, 1, 2};
    EXPECT_EQ(system->sysBackupCtrl(system, &values[0]), 0);
    EXPECT_EQ(system->sysBackupCtrl(system, &values[1]), 0);
    EXPECT_EQ(system->sysBackupCtrl(system, &values[2]), -1);
    EXPECT_EQ(board.logged("sysBackupCtrl flag 2"), 1);
    EXPECT_EQ(board.logged("BackupCtl 0"), 1);
}

TEST(TracingCode, BurnsOnceAndReadsBack)
{
    const Board board = Board::ipCamera();
    const Otp& otp = board.attach<Otp>("/dev/mem", board);
    board.boot();
    SystemWrapper* system = systemObject();
    char code[65] = {};

    EXPECT_EQ(system->getDeviceTracingCode(system, code, 64), -1);
    EXPECT_EQ(board.logged("Not LOCKED! TracingCode is not allocated!"), 1);
    const std::string text = bits(0x8000000100000003);
    ASSERT_EQ(system->setDeviceTracingCode(system, text.c_str()), 0);
    EXPECT_TRUE(otp.locked(0) && otp.locked(1));
    EXPECT_EQ(otp.word(0), 3U);
    EXPECT_EQ(otp.word(1), 0x80000001U);

    EXPECT_EQ(system->setDeviceTracingCode(system, bits(1).c_str()), -1);
    EXPECT_EQ(otp.word(0), 3U);
    EXPECT_EQ(system->getDeviceTracingCode(system, code, 63), -3);
    ASSERT_EQ(system->getDeviceTracingCode(system, code, 64), 0);
    EXPECT_EQ(std::string(code, 64), text);
}

TEST(TracingCode, BurnsNothingMalformed)
{
    const Board board = Board::ipCamera();
    const Otp& otp = board.attach<Otp>("/dev/mem", board);
    board.boot();
    SystemWrapper* system = systemObject();

    const std::string malformed[] = {std::string(63, '0'), std::string(65, '1'), std::string(63, '0') + "2",
                                     std::string(32, '1') + " " + std::string(31, '0')};
    for (const std::string& text : malformed)
        EXPECT_EQ(system->setDeviceTracingCode(system, text.c_str()), -3) << text;
    EXPECT_EQ(otp.operations(0) + otp.operations(kBurn), 0);
}

TEST(TracingCode, AControllerThatStopsAnsweringEndsTheCallOnlyBeforeTheFirstBurn)
{
#ifdef __arm__
    // Each time-out is 100000 polls of the register, each a mapping of /dev/mem and a sleep: under the emulator they
    // take longer than a test may run. The x86 builds run the same code.
    GTEST_SKIP() << "too slow under the emulator";
#endif
    const Board board = Board::ipCamera();
    const Otp& otp = board.attach<Otp>("/dev/mem", board);
    board.boot();
    SystemWrapper* system = systemObject();
    const std::string text = bits(0x0000000500000006);

    otp.hangFrom(0);
    EXPECT_EQ(system->setDeviceTracingCode(system, text.c_str()), -2);
    EXPECT_EQ(board.logged("Error: Wait otp cmd finish timeout!"), 1);
    EXPECT_EQ(otp.operations(kBurn), 0);

    // Half a code cannot be burned again, so the other word is burned too.
    otp.hangFrom(kBurn);
    EXPECT_EQ(system->setDeviceTracingCode(system, text.c_str()), -2);
    EXPECT_EQ(otp.operations(kBurn), 2);
    EXPECT_EQ(otp.word(0), 6U);
    EXPECT_EQ(otp.word(1), 5U);

    otp.hangFrom(-1);
    char code[64];
    ASSERT_EQ(system->getDeviceTracingCode(system, code, 64), 0);
    EXPECT_EQ(std::string(code, 64), text);
}
