#include "sim/video/panels.h"
#include "tests/test.h"

#include <kel/monitor.h>
#include <kel/object.h>

namespace {

constexpr uint32_t kSetPower = 0xc0045100;
constexpr uint32_t kSetBacklight = 0xc0045101;
constexpr uint32_t kDisplayLine = 0xc0045004;
constexpr uint32_t kBacklightLine = 0xc0045005;

Board doorStation()
{
    return *Board::named("door-station");
}

Monitor* create(uint8_t channel)
{
    const MonitorDesc desc{.channel = channel};
    Monitor* monitor = nullptr;
    EXPECT_EQ(createMonitor(&desc, &monitor), 0);
    return monitor;
}

} // namespace

TEST(Lcd, EnableIsOneMiscRequestAndWarnsWhenRefused)
{
    const Board board = doorStation();
    board.boot();

    EXPECT_EQ(KEL_lcdEnable(1), 0);
    EXPECT_EQ(KEL_lcdEnable(0), 0);
    EXPECT_THAT(board.node(kMiscNode).calls(0xc0044d3e), ElementsAre(words({0, 1}), words({0, 0})));
    board.node(kMiscNode).refuse(0xc0044d3e);
    EXPECT_EQ(KEL_lcdEnable(1), -1);
    EXPECT_THAT(levelsOf(board, "[libkel] Fail to set lcd\n"), ElementsAre(8));
}

TEST(DoorStationPanel, ReadsTheDriversStateAndSetsOnlyWhatChanges)
{
    const Board board = doorStation();
    board.part<DisplayPanels>().fit(1, {.power = 0, .backlight = 2, .capability = 6, .levels = 8});
    board.boot();
    Node& node = board.node(DisplayPanels::path(1));

    Monitor* panel = create(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(board.logged("[libkel] init status b 2, p 0\n"), 1);
    Bytes caps(4, 0xee);
    EXPECT_EQ(panel->getCaps(panel, reinterpret_cast<MonitorCaps*>(caps.data())), 0);
    EXPECT_EQ(caps, hex("06 ee 08 ee"));
    EXPECT_EQ(panel->getCaps(panel, nullptr), -1);

    node.forgetCalls();
    EXPECT_EQ(panel->setPowerMode(panel, 0), 0);
    EXPECT_EQ(panel->setPowerMode(panel, -1), -1);
    EXPECT_EQ(panel->setPowerMode(panel, 1), 0);
    int32_t state = -1;
    EXPECT_EQ(panel->getPowerMode(panel, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(board.part<DisplayPanels>().state(1).power, 1);

    // The level given, what was sent, and the warning that a level beyond the last one gives.
    const struct {
        int32_t level;
        int result;
        std::optional<uint32_t> sent;
    } levels[] = {{2, 0, {}}, {5, 0, 5}, {9, 0, 7}, {7, 0, {}}, {-1, -1, {}}, {0, 0, 0}};
    std::vector<Bytes> sent;
    for (const auto& each : levels) {
        EXPECT_EQ(panel->setBackLightLevel(panel, each.level), each.result) << each.level;
        if (each.sent)
            sent.push_back(words({*each.sent}));
    }
    EXPECT_EQ(node.calls(kSetBacklight), sent);
    EXPECT_THAT(node.calls(kSetPower), ElementsAre(words({1})));
    EXPECT_EQ(board.logged("WARN  (MONITOR_setBLLevel|"), 1);
    EXPECT_EQ(board.logged("level error 9, max 8\n"), 1);
    EXPECT_EQ(board.logged("level error -1, max 8\n"), 1);
    EXPECT_EQ(board.part<DisplayPanels>().state(1).backlight, 0);

    node.refuse(kSetBacklight);
    EXPECT_EQ(panel->setBackLightLevel(panel, 3), -1);
    EXPECT_EQ(board.logged("Fail to ioctl!"), 1);
    EXPECT_EQ(panel->operateOSD(panel, nullptr), 0);
    EXPECT_EQ(panel->release(panel), -1);
}

TEST(DoorStationPanel, RefusesWhatItCannotServe)
{
    const Board board = doorStation();
    board.part<DisplayPanels>().fit(0, {.levels = 0});
    board.remove(DisplayPanels::path(1));
    board.boot();

    const MonitorDesc two{.channel = 2};
    const MonitorDesc one{.channel = 1};
    Monitor* monitor = nullptr;
    EXPECT_EQ(createMonitor(nullptr, &monitor), -1);
    EXPECT_EQ(createMonitor(&two, nullptr), -1);
    EXPECT_EQ(board.logged("Parameter DESC or videoOutput is NULL!"), 2);
    EXPECT_EQ(createMonitor(&two, &monitor), -1);
    EXPECT_EQ(board.logged("channel id = 2 error\n"), 1);
    EXPECT_EQ(createMonitor(&one, &monitor), -1);
    EXPECT_EQ(board.logged("Can't open /dev/dispBP\n"), 1);
    EXPECT_EQ(board.logged("Fail to create PB!"), 1);

    Monitor* panel = create(0);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->setBackLightLevel(panel, 1), -1);
    EXPECT_EQ(board.logged("BL level doesn't support"), 1);
    EXPECT_EQ(panel->setBackLightLevel(nullptr, 1), -1);
    EXPECT_EQ(panel->release(panel), -1);

    // A panel whose state cannot be read is no panel; a panel that the registry marks is taken.
    const MonitorDesc zero{.channel = 0};
    board.node(DisplayPanels::path(0)).refuse(0xc0045103);
    EXPECT_EQ(createMonitor(&zero, &monitor), -1);
    EXPECT_EQ(board.logged("Fail to ioctl!"), 1);
    auto* registry = static_cast<uint32_t*>(exportedData("g_obj_created_libkel"));
    registry[OBJ_FAMILY_MONITOR] = 1;
    board.part<DisplayPanels>().fit(0);
    EXPECT_EQ(createMonitor(&zero, &monitor), -1);
    registry[OBJ_FAMILY_MONITOR] = 0;
    ASSERT_EQ(createMonitor(&zero, &monitor), 0);
    EXPECT_EQ(monitor->release(monitor), -1);
}

TEST(DoorStationPanel, TheFirstReleaseOfACreateFreesItAndItsNode)
{
    const Board board = doorStation();
    board.boot();
    Monitor* warm = create(0);
    ASSERT_EQ(warm->release(warm), -1);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();

    for (int round = 0; round < 50; ++round) {
        Monitor* panel = create(round % 2);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->addRef(panel), 0);
        EXPECT_EQ(panel->release(panel), 0);
        EXPECT_EQ(static_cast<PbDev*>(panel->priv)->refCount, 1);
        EXPECT_EQ(panel->release(panel), -1);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);

    // A count that reads negative takes no reference, and a release below 1 does nothing.
    Monitor* panel = create(0);
    auto* priv = static_cast<PbDev*>(panel->priv);
    priv->refCount = -1;
    EXPECT_EQ(panel->addRef(panel), -1);
    EXPECT_EQ(panel->release(panel), 0);
    priv->refCount = 0;
    EXPECT_EQ(panel->release(panel), 0);
    priv->refCount = 1;
    EXPECT_EQ(panel->release(panel), -1);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(DoorStationPanel, CountsTheNodesUpToTheFirstMissing)
{
    const struct {
        std::vector<uint32_t> panels;
        int count;
    } cases[] = {{{0, 1}, 2}, {{0}, 1}, {{1}, 0}, {{}, 0}};
    for (const auto& each : cases) {
        const Board board = doorStation();
        for (uint32_t panel = 0; panel < DisplayPanels::kPanels; ++panel) {
            if (std::ranges::find(each.panels, panel) == each.panels.end())
                board.remove(DisplayPanels::path(panel));
        }
        board.run([&] {
            EXPECT_EQ(getMonitorCount(), each.count);
            EXPECT_EQ(KEL_pbGetCount(), each.count);
            EXPECT_EQ(KEL_lcdPowerDown(), 0);
        });
        EXPECT_EQ(board.logged("found " + std::to_string(each.count) + " devices"), 2);
        for (const uint32_t panel : each.panels) {
            EXPECT_EQ(board.part<DisplayPanels>().state(panel).backlight, 0);
            EXPECT_EQ(board.part<DisplayPanels>().state(panel).power, 0);
            EXPECT_EQ(board.logged("MONITOR(" + std::to_string(panel) + ") set BL and power 0"), 1);
        }
    }
}

TEST(DoorStationPanel, PowerDownFailsWhenAPanelRefuses)
{
    const Board board = doorStation();
    board.node(DisplayPanels::path(0)).refuse(kSetPower);
    board.boot();
    EXPECT_EQ(KEL_lcdPowerDown(), -1);
    EXPECT_EQ(board.part<DisplayPanels>().state(0).backlight, 0);
    EXPECT_EQ(board.logged("Fail to ioctl!"), 1);
}

TEST(DoorStationPanel, TheForcedBacklightModelSendsTheSameLevelAgain)
{
    const Board board = doorStation();
    board.part<Identity>().setName("DEMO-FORCED-BACKLIGHT");
    board.boot();
    Monitor* panel = create(0);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->setBackLightLevel(panel, 3), 0);
    EXPECT_EQ(panel->setBackLightLevel(panel, 3), 0);
    EXPECT_THAT(board.node(DisplayPanels::path(0)).calls(kSetBacklight), ElementsAre(words({3}), words({3})));
    EXPECT_EQ(panel->release(panel), -1);
}

TEST(PowerControlPanel, SwitchesTheDisplayAndBacklightLines)
{
    const Board board = Board::ipCamera();
    board.boot();
    Node& power = board.node(kPowerNode);
    EXPECT_EQ(getMonitorCount(), 1);
    EXPECT_EQ(KEL_lcdPowerDown(), 0);
    Monitor* monitor = nullptr;
    const MonitorDesc one{.channel = 1};
    EXPECT_EQ(createMonitor(&one, &monitor), -1);
    EXPECT_EQ(createMonitor(nullptr, &monitor), -1);

    Monitor* panel = create(0);
    ASSERT_NE(panel, nullptr);
    power.forgetCalls();
    int32_t mode = -1;
    EXPECT_EQ(panel->getPowerMode(panel, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(panel->setPowerMode(panel, 0), 0);
    EXPECT_EQ(panel->setBackLightLevel(panel, 5), 0);
    EXPECT_EQ(panel->setBackLightLevel(panel, 0), 0);
    EXPECT_THAT(power.calls(), ElementsAre(Call{kDisplayLine, words({0, 0})}, Call{kBacklightLine, words({1, 0})},
                                           Call{kBacklightLine, words({0, 0})}));
    EXPECT_EQ(panel->getPowerMode(panel, &mode), 0);
    EXPECT_EQ(mode, 0);
    Bytes caps(4, 0xee);
    EXPECT_EQ(panel->getCaps(panel, reinterpret_cast<MonitorCaps*>(caps.data())), 0);
    EXPECT_EQ(caps, hex("01 ee ee ee"));

    power.refuse(kDisplayLine);
    EXPECT_EQ(panel->setPowerMode(panel, 1), -1);
    EXPECT_EQ(panel->getPowerMode(panel, &mode), 0);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(board.logged("KEL_powerOnCtrl failed !"), 1);
    EXPECT_EQ(panel->getPowerMode(nullptr, &mode), -1);
    EXPECT_EQ(board.logged("thiz is NULL"), 1);
    EXPECT_EQ(panel->release(panel), 0);
}

TEST(PowerControlPanel, EveryCreateSharesOnePowerControlUntilTheLastRelease)
{
    const Board board = Board::ipCamera();
    board.boot();
    Monitor* warm = create(0);
    ASSERT_EQ(warm->release(warm), 0);
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();

    for (int round = 0; round < 20; ++round) {
        Monitor* first = create(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(openDescriptorCount(), descriptors + 1);
        Monitor* second = create(0);
        EXPECT_EQ(second, first);
        EXPECT_EQ(openDescriptorCount(), descriptors + 1);
        EXPECT_EQ(first->addRef(first), 0);
        EXPECT_EQ(first->release(first), 0);
        EXPECT_EQ(second->release(second), 0);
        EXPECT_EQ(openDescriptorCount(), descriptors + 1);
        EXPECT_EQ(first->release(first), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
    EXPECT_EQ(board.logged("release error"), 0);

    // Without power control there is no panel, and nothing stays behind.
    board.remove(kPowerNode);
    Monitor* monitor = reinterpret_cast<Monitor*>(1);
    const MonitorDesc zero{.channel = 0};
    EXPECT_EQ(createMonitor(&zero, &monitor), -1);
    EXPECT_EQ(monitor, nullptr);
    const size_t without = heapInUse();
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(createMonitor(&zero, &monitor), -1);
    EXPECT_EQ(heapInUse(), without);
    EXPECT_EQ(board.logged("Fail to create poweron!"), 21);
}
