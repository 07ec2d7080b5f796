#include "tests/test.h"

#include "sim/net/links.h"
#include "sim/storage/rtc.h"

#include <kel/boot_env.h>
#include <kel/rtc.h>
#include <kel/system.h>

namespace {

constexpr uint32_t kBeep = 0xc0044d0d;
constexpr uint32_t kReboot = 0xc0044d05;
constexpr uint32_t desc = 0;

SystemWrapper* create()
{
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&desc, &object), 0);
    return object;
}

/// The times at which the beeper was switched, and how.
std::vector<std::pair<uint64_t, uint32_t>> switches(const Board& board)
{
    std::vector<std::pair<uint64_t, uint32_t>> seen;
    for (const auto& entry : board.node(kMiscNode).journal().entries()) {
        if (entry.tag == kBeep)
            seen.emplace_back(entry.timeMs, u32At(entry.data, 0));
    }
    return seen;
}

} // namespace

TEST(Beeper, SwitchesHalfPeriodsUntilTheDurationIsPassed)
{
    const struct {
        unsigned frequency;
        unsigned duration;
        uint64_t halfMs;
        size_t switches;
    } cases[] = {{0, 3, 1, 4}, {1000, 0, 1, 2}, {600, 2, 1, 4}, {250, 4, 2, 4}, {100, 12, 5, 4}};
    for (const auto& [frequency, duration, halfMs, count] : cases) {
        const Board board = Board::ipCamera();
        board.node(kMiscNode).accept(kBeep, 12);
        board.run([&] {
            const uint64_t start = nowMs();
            ASSERT_EQ(beep(frequency, duration), 0);
            const auto seen = switches(board);
            ASSERT_EQ(seen.size(), count) << frequency;
            // On and off by turns, one half period apart, and off at the end.
            for (size_t at = 0; at < seen.size(); ++at) {
                EXPECT_EQ(seen[at].second, at % 2 == 0 ? 1U : 0U) << frequency;
                EXPECT_EQ(seen[at].first - start, at * halfMs) << frequency << " " << at;
            }
        });
    }
}

TEST(Beeper, PlaysAPwmToneForTheWholeDuration)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).accept(kBeep, 12);
    board.boot();

    const uint64_t start = nowMs();
    EXPECT_EQ(System_beepPwm(nullptr, 2700, 1500), 0);
    EXPECT_EQ(nowMs() - start, 1500U);
    EXPECT_THAT(board.node(kMiscNode).calls(kBeep), ElementsAre(words({1, 0, 2700}), words({0, 0, 2700})));
    board.node(kMiscNode).refuse(kBeep);
    EXPECT_EQ(System_beepPwm(nullptr, 2700, 10), -1);
    EXPECT_EQ(board.logged("ERROR  : Fail to set beep PWM parpams"), 2);

    // A tone that never started is a failure, though the switching off went through.
    board.node(kMiscNode).on(kBeep, 12,
                             [](void* argument) { return *static_cast<const uint32_t*>(argument) == 1 ? -EIO : 0; });
    board.node(kMiscNode).forgetCalls();
    EXPECT_EQ(System_beepPwm(nullptr, 2700, 10), -1);
    EXPECT_THAT(board.node(kMiscNode).calls(kBeep), ElementsAre(words({1, 0, 2700}), words({0, 0, 2700})));
    EXPECT_EQ(board.logged("ERROR  : Fail to set beep PWM parpams"), 3);
}

TEST(Application, KeepsTheClockAndItsSramInTheirOrder)
{
    const Board board = Board::ipCamera();
    const Rtc& rtc = board.part<Rtc>();
    board.boot();
    SystemWrapper* system = create();

    const SystemTime time{{10, 11, 12, 13, 14, 15, 16}};
    ASSERT_EQ(system->rtcWriteTime(system, &time), 0);
    EXPECT_EQ(Bytes(rtc.time.begin(), rtc.time.end()), words({16, 15, 14, 12, 11, 10, 13}));
    SystemTime read{};
    ASSERT_EQ(rtcReadTime(&read), 0);
    EXPECT_EQ(bytesOf(read), bytesOf(time));
    EXPECT_EQ(system->rtcReadTime(system, nullptr), -1);

    const uint8_t cells[2] = {0x5a, 0xa5};
    ASSERT_EQ(system->writeCMOS(system, 60, cells, 2), 0);
    EXPECT_EQ(rtc.sram[60], 0x5a);
    uint8_t back[2] = {};
    ASSERT_EQ(readCMOS(60, back, 2), 0);
    EXPECT_EQ(back[1], 0xa5);
    EXPECT_EQ(system->readCMOS(system, 60, nullptr, 2), -1);
    EXPECT_EQ(board.logged("para: thiz\xa1\xa2"
                           "buf  is NULL"),
              1);

    rtc.sram[39] = 'f';
    rtc.sram[26] = 0x33;
    ASSERT_EQ(system->setStartUpFlag(system, 7), 0);
    EXPECT_EQ(rtc.sram[39], 0);
    EXPECT_EQ(rtc.sram[26], 0x33);
    EXPECT_EQ(system->setStartUpFlag(system, 8), -1);
    EXPECT_EQ(board.logged("para: state:8 is invalide!"), 1);
}

TEST(Application, RebootsWithTheCallersReason)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).on(kReboot, 0, [](void*) -> int { endProcess(Ending::Rebooted); });
    EXPECT_EQ(board.run([] { KEL_sysReboot(9); }), Ending::Rebooted);
    EXPECT_EQ(board.part<Rtc>().sram[1], 9);
    EXPECT_THAT(board.systemCalls(), Contains("sync"));
}

TEST(Application, ShutsDownOnlyAfterRecordingWhy)
{
    const Board board = Board::ipCamera();
    board.boot();
    const Rtc& rtc = board.part<Rtc>();
    rtc.sram[1] = 7;

    EXPECT_EQ(shutdownSystem(), 0);
    EXPECT_EQ(rtc.sram[1], 0);
}

TEST(Application, ClassesTheProductByItsProcessorAndCategory)
{
    const struct {
        uint16_t soc;
        uint16_t category;
        const char* name; ///< Null for the board's own.
        int expected;
    } cases[] = {
        {9, 3, nullptr, 1},  {9, 2, nullptr, 1},   {9, 1, "DEMO-PDTYPE-CLASS1", 1},
        {9, 1, nullptr, 0},  {15, 4, nullptr, 1},  {16, 1, nullptr, 1},
        {27, 1, nullptr, 2}, {27, 2, nullptr, -1}, {3, 2, nullptr, -1},
    };
    for (const auto& each : cases) {
        const Board board = Board::ipCamera();
        Identity& identity = board.part<Identity>();
        identity.setItem(5, each.soc).setItem(19, each.category);
        if (each.name)
            identity.setName(each.name);
        board.run([&] { EXPECT_EQ(KEL_PdtypeCheck(), each.expected) << each.soc << " " << each.category; });
    }
}

TEST(Application, GivesTheSerialNumberOrTheMacAddressWhereNoneWasWritten)
{
    const Board board = Board::ipCamera();
    addNetLink("eth0", "side0");
    ipShows("link set eth0 address 00:12:34:ab:cd:ef");
    board.boot();

    char serial[32] = "";
    ASSERT_EQ(setBootParameter("ID", "000000000000000000"), 0);
    ASSERT_EQ(__sys_get_serialnumber(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "00:12:34:ab:cd:ef");
    ASSERT_EQ(setBootParameter("ID", "210235C3KD3196000123"), 0);
    ASSERT_EQ(__sys_get_serialnumber(serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "210235C3KD3196000123");
}
