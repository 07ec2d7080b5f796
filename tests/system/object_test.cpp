#include "tests/test.h"

#include "sim/system/devices.h"

#include <kel/ptz_control.h>
#include <kel/system.h>

#include <atomic>
#include <cstring>
#include <set>

namespace {

constexpr uint32_t kBeeperCaps = 0xc0044d1f;
constexpr uint32_t desc = 0;
/// The presses that reached the PTZ control's shut-down callback, by what it was told: a long press (3) counts 10, a
/// short one (4) 1.
constinit std::atomic<int> pressesHeard = 0;

void heardShutDown(uint32_t channel, uint32_t argument)
{
    constexpr uint32_t kLongPress = 3, kShortPress = 4;
    if (channel == 0)
        pressesHeard += argument == kLongPress ? 10 : argument == kShortPress ? 1 : 100;
}

/// The PTZ control of channel 0, which the application has the reset key's presses reported to.
void hearShutDowns()
{
    const PtzControlDesc ptzDesc{
        .channel = 0, .updatePTZ = nullptr, .updatePattern = nullptr, .shutDown = heardShutDown};
    PTZControl* ptz = nullptr;
    ASSERT_EQ(createPTZ(&ptzDesc, &ptz), 0);
}

SystemWrapper* create()
{
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&desc, &object), 0);
    return object;
}

/// The words of the object, as a program built against an older release indexes them.
void* const* words(SystemWrapper* object)
{
    return reinterpret_cast<void* const*>(object);
}

SystemWrapper** wrapper()
{
    return static_cast<SystemWrapper**>(exportedData("gpWrapper"));
}

} // namespace

TEST(SystemObject, IsOneForTheProcessUntilTheLastRelease)
{
    const Board board = Board::ipCamera();
    board.boot();

    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(nullptr, &object), -1);
    EXPECT_EQ(createSystemWrapper(&desc, nullptr), -1);
    SystemWrapper* first = create();
    SystemWrapper* second = create();
    ASSERT_TRUE(first && first == second && *wrapper() == first);
    EXPECT_EQ(first->release(first), 0);
    EXPECT_EQ(*wrapper(), first);
    EXPECT_EQ(second->getStartUpFlag(second), second->getStartUpFlag(second));
    EXPECT_EQ(System_release(second), 0);
    EXPECT_EQ(*wrapper(), nullptr);
    EXPECT_EQ(System_addRef(nullptr), -1);
    EXPECT_EQ(board.logged("para: this is NULL"), 1);

    SystemWrapper* again = create();
    EXPECT_EQ(*wrapper(), again);
    EXPECT_EQ(again->release(again), 0);
}

TEST(SystemObject, FillsTheSlotsOfEveryProductAndNoOthers)
{
    const Board board = Board::ipCamera();
    board.node(kMiscNode).answer(kBeeperCaps, Record{16}.u32(4, 1), 16);
    board.boot();
    SystemWrapper* object = create();

    const std::set<int> filled = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 17, 18, 19, 21, 22, 23, 24,
                                  25, 27, 28, 29, 30, 31, 41, 44, 45, 46, 47, 49, 50, 51, 52, 53, 54, 56, 60, 61, 62,
                                  63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 78, 79, 80, 81, 82, 86};
    for (int word = 1; word < 128; ++word)
        EXPECT_EQ(words(object)[word] != nullptr, filled.contains(word)) << word;
    EXPECT_EQ(reinterpret_cast<void*>(object->beep), exportedData("System_beep"));
    EXPECT_EQ(object->sendOtpCmd, nullptr);
    EXPECT_THAT(board.node(kMiscNode).calls(kBeeperCaps), ElementsAre(Record{16}.u32(4, 1)));
}

TEST(SystemObject, ChoosesTheBeeperThatTheDriverReports)
{
    const struct {
        bool answered;
        Bytes answer;
        const char* expected;
    } cases[] = {
        {true, Record{16}.u32(4, 1).u8(12, 1), "System_beepPwm"},
        {true, Record{16}.u32(4, 0), "System_beep"},
        {false, Record{16}.u32(4, 1), "System_beep"},
        {false, Record{16}, nullptr},
    };
    for (const auto& [answered, answer, expected] : cases) {
        const Board board = Board::ipCamera();
        board.node(kMiscNode).on(kBeeperCaps, 16, [answered, answer](void* argument) {
            std::memcpy(argument, answer.data(), answer.size());
            return answered ? 0 : -EIO;
        });
        board.run([expected] {
            SystemWrapper* object = create();
            EXPECT_EQ(reinterpret_cast<void*>(object->beep), expected ? exportedData(expected) : nullptr);
        });
        EXPECT_EQ(board.logged("pWrapper->beep = NULL"), expected ? 0 : 1);
    }
}

TEST(SystemObject, OpensTheSafeAbnormalMonitorWhereThereIsOne)
{
    const Board board = Board::ipCamera();
    board.boot();
    const int* monitor = static_cast<const int*>(exportedData("safe_abnormal_fd"));

    SystemWrapper* object = create();
    EXPECT_EQ(*monitor, -1);
    object->release(object);
    board.writeFile("/dev/alarm", "");
    object = create();
    EXPECT_GE(*monitor, 0);
    object->release(object);
    EXPECT_EQ(*monitor, -1);
    EXPECT_EQ(board.logged("Failed to open /dev/alarm"), 0);
}

TEST(SystemObject, WatchesADomesResetKeyWithOneThread)
{
    // A speed dome's channel has a PTZ control.
    const Board board = Board::speedDome();
    board.boot();
    hearShutDowns();

    // Held for about 1, 3 and 6 s: nothing, a short press, a long press.
    const struct {
        uint64_t forMs;
        int heard;
    } presses[] = {{1'000, 0}, {3'000, 1}, {6'000, 11}};
    SystemWrapper* first = create();
    first->release(first);
    SystemWrapper* second = create();
    for (const auto& [forMs, heard] : presses) {
        holdResetKey(board, 500, forMs);
        sleepMs(static_cast<uint32_t>(forMs + 4'000));
        EXPECT_EQ(pressesHeard, heard) << forMs;
    }
    EXPECT_EQ(board.logged("System_getResetStatusSd OK!!!"), 1);
    second->release(second);
}

TEST(SystemObject, StartsNoResetKeyThreadOutsideTheMainApplication)
{
    // A speed dome's channel has a PTZ control.
    const Board board = Board::speedDome();
    board.boot(kVideoDaemon);
    holdResetKey(board, 1'000, 3'000);
    hearShutDowns();

    SystemWrapper* object = create();
    sleepMs(10'000);
    EXPECT_EQ(board.logged("System_getResetStatusSd Wrapper OK!!!"), 1);
    EXPECT_EQ(pressesHeard, 0);
    object->release(object);
}
