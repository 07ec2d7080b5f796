#include "sim/serial/mcu_chip.h"
#include "sim/serial/serial_line.h"
#include "sim/video/input_devices.h"
#include "tests/test.h"

#include <kel/input_device.h>

#include <cmath>
#include <linux/input.h>

namespace {

Board doorStation()
{
    return *Board::named("door-station");
}

/// The event as the system's own record lays it out.
Bytes event(uint16_t type, uint16_t code, int32_t value)
{
    input_event record{};
    record.type = type;
    record.code = code;
    record.value = value;
    return bytesOf(record);
}

Bytes events(std::initializer_list<Bytes> each)
{
    Bytes all;
    for (const Bytes& one : each)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

MouseDevice* mouseOn(uint32_t device)
{
    const MouseDeviceDesc desc{.device = device};
    MouseDevice* mouse = nullptr;
    EXPECT_EQ(createMouseDevice(&desc, &mouse), 0);
    return mouse;
}

InputDeviceEntry* table()
{
    return static_cast<InputDeviceEntry*>(exportedData("InputDevices"));
}

/// The u16 at an offset of a report.
uint16_t at(const Bytes& report, size_t offset)
{
    return u16At(report, offset);
}

} // namespace

TEST(Mouse, TurnsTheEventsOfOneSampleIntoAReport)
{
    const Board board = doorStation();
    InputDeviceList& devices = board.part<InputDeviceList>();
    board.boot();
    MouseDevice* mouse = mouseOn(1);
    ASSERT_GE(mouse->start(mouse), 0);

    devices.send("event1", events({event(EV_REL, REL_X, 5), event(EV_REL, REL_Y, 3), event(EV_KEY, BTN_LEFT, 1),
                                   event(EV_SYN, SYN_REPORT, 0)}));
    Bytes report(MOUSE_REPORT_SIZE, 0xee);
    report[0] = 0;
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(report, join({hex("01 05 fd 00"), Bytes(MOUSE_REPORT_SIZE - 4)}));
    EXPECT_EQ(std::string(table()[0].name), "event0");
    EXPECT_EQ(std::string(table()[1].name), "event1");
    EXPECT_EQ(table()[1].type, INPUT_DEVICE_MOUSE);
    EXPECT_EQ(table()[1].buttons, 1U);

    // The buttons carry over to the next sample; the right button's release clears them all; the wheel turns.
    devices.send("event1", events({event(EV_REL, REL_WHEEL, -2), event(EV_SYN, SYN_REPORT, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 4), hex("01 00 00 02"));
    devices.send("event1", events({event(EV_KEY, BTN_RIGHT, 1), event(EV_REL, REL_X, -1), event(EV_SYN, 0, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 4), hex("02 ff 00 00"));
    devices.send("event1", events({event(EV_KEY, BTN_RIGHT, 0), event(EV_SYN, 0, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 4), hex("00 00 00 00"));

    // A sample cut short by the wait's end gives nothing; so does a wait without any event, after 1 s.
    devices.send("event1", event(EV_REL, REL_X, 9));
    report[1] = 0x77;
    report[0] = 3;
    const uint64_t start = nowMs();
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(1000));
    EXPECT_EQ(report[1], 0x77);
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_THAT(nowMs() - start, AboutMs(2000));
    EXPECT_EQ(mouse->stop(mouse), 0);
    EXPECT_EQ(board.logged("[libkel] Mouse stop!\n"), 1);
}

TEST(Mouse, FindsTheDevicesOnTheListAndOpensEachOnce)
{
    const Board board = doorStation();
    board.part<InputDeviceList>().list({{"DEMO keys", "kbd event1"},
                                        {"mb705-fpbutton", "kbd event2"},
                                        {"DEMO USB Mouse", "mouse0 event3"},
                                        {"DEMO second", "mouse1"},
                                        {"DEMO twelfth", "kbd event12"}});
    board.boot();
    MouseDevice* mouse = mouseOn(12);
    Bytes report(MOUSE_REPORT_SIZE);

    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    const std::vector<std::string> names = {table()[0].name, table()[1].name, table()[2].name, table()[3].name};
    EXPECT_THAT(names, ElementsAre("event1", "event3", "event12", ""));
    EXPECT_THAT(board.node(InputDeviceList::path("event2")).calls(), IsEmpty());
    for (const char* node : {"event1", "event3", "event12"})
        EXPECT_EQ(board.node(InputDeviceList::path(node)).calls().size(), 1U) << node;
    EXPECT_EQ(board.logged("ps8Pevent is NULL!"), 2);
    EXPECT_TRUE(table()[0].fd > 0 && table()[1].fd > 0 && table()[2].fd > 0);

    // A device that no longer opens keeps the others; a stop closes them all, and the next read opens them again.
    board.remove(InputDeviceList::path("event1"));
    const int descriptors = openDescriptorCount();
    EXPECT_EQ(mouse->stop(mouse), 0);
    EXPECT_EQ(openDescriptorCount(), descriptors - 4);
    EXPECT_EQ(table()[0].fd, -1);
    EXPECT_EQ(table()[0].type, INPUT_DEVICE_NONE);
    EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(board.logged("Open dev /dev/input/event1 fail!"), 1);
    EXPECT_EQ(std::string(table()[0].name), "event3");
    EXPECT_EQ(openDescriptorCount(), descriptors - 1);

    // A device that does not tell its name stays closed.
    board.node(InputDeviceList::path("event3")).refuse(EVIOCGNAME(255));
    EXPECT_EQ(mouse->stop(mouse), 0);
    EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(board.logged("Search input device type fail!"), 1);
    EXPECT_EQ(std::string(table()[0].name), "event12");
    EXPECT_EQ(openDescriptorCount(), descriptors - 2);
}

TEST(Mouse, AFullTableGivesItsFirstEntryToTheNextDeviceAndClosesItsNode)
{
    const Board board = doorStation();
    std::vector<ListedInputDevice> listed;
    for (int index = 0; index < 9; ++index)
        listed.push_back({"DEMO mouse " + std::to_string(index),
                          "mouse" + std::to_string(index) + " event" + std::to_string(index + 10)});
    board.part<InputDeviceList>().list(listed);
    board.boot();
    MouseDevice* mouse = mouseOn(18);
    Bytes report(MOUSE_REPORT_SIZE);
    const int descriptors = openDescriptorCount();

    EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(std::string(table()[0].name), "event18");
    EXPECT_EQ(std::string(table()[7].name), "event17");
    // The list and eight nodes: the first device's node was given back.
    EXPECT_EQ(openDescriptorCount(), descriptors + 9);
}

TEST(Mouse, ScalesACalibratedTouchScreensSamplesUpToBothEdges)
{
    const Board board = doorStation();
    InputDeviceList& devices = board.part<InputDeviceList>();
    board.boot();
    MouseDevice* mouse = mouseOn(0);
    Bytes report(MOUSE_REPORT_SIZE);
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(table()[0].type, INPUT_DEVICE_TOUCH);

    const auto scaled = [](double value) { return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0)); };
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 4095}, {4095, 0}, {2048, 1024}, {1, 4094}}) {
        devices.send("event0", events({event(EV_ABS, ABS_X, x), event(EV_ABS, ABS_Y, y), event(EV_SYN, 0, 0)}));
        ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
        EXPECT_EQ(at(report, 4), scaled(65536.0 - x * 65536.0 / 4095)) << x;
        EXPECT_EQ(at(report, 6), scaled(y * 65536.0 / 4095)) << y;
    }

    // A key alone reports the last coordinates again, scaled once; half a sample reports nothing.
    devices.send("event0", events({event(EV_KEY, BTN_TOUCH, 0x101), event(EV_SYN, 0, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(report[0], 0x81);
    EXPECT_EQ(at(report, 4), scaled(65536.0 - 1 * 65536.0 / 4095));
    EXPECT_EQ(at(report, 6), scaled(4094 * 65536.0 / 4095));
    devices.send("event0", events({event(EV_ABS, ABS_X, 0), event(EV_SYN, 0, 0)}));
    report[4] = 0x5a;
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(report[4], 0x5a);

    // While calibrating, the screen is not read.
    *static_cast<uint32_t*>(exportedData("genCalibrateFlag")) = 0;
    EXPECT_EQ(mouse->getData(mouse, report.data()), -1);
}

TEST(Mouse, ARawTouchScreenReportsItsKeptSampleAtEveryCall)
{
    const Board board = doorStation();
    InputDeviceList& devices = board.part<InputDeviceList>().list({{"ft5x0x Touchscreen", "event4"}});
    board.boot();
    MouseDevice* mouse = mouseOn(4);
    *static_cast<uint32_t*>(exportedData("genCalibrateFlag")) = 0;
    Bytes report(MOUSE_REPORT_SIZE);
    ASSERT_GE(mouse->start(mouse), 0);

    devices.send("event4", events({event(EV_ABS, ABS_X, 4095), event(EV_KEY, BTN_TOUCH, 0x41), event(EV_SYN, 0, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(table()[0].type, INPUT_DEVICE_TOUCH_RAW);
    EXPECT_EQ(slice(report, 0, 8), hex("c1 00 00 00 ff 0f 00 00"));
    // A sample that brings nothing new reports the kept one; so does one that the wait ends.
    report.assign(MOUSE_REPORT_SIZE, 0);
    devices.send("event4", event(EV_SYN, 0, 0));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 8), hex("c1 00 00 00 ff 0f 00 00"));
    report.assign(MOUSE_REPORT_SIZE, 0);
    devices.send("event4", event(EV_ABS, ABS_Y, 7));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 8), hex("c1 00 00 00 ff 0f 07 00"));
}

TEST(Mouse, AFailedReadClosesEverythingAndTheNextCallStartsAgain)
{
    const Board board = doorStation();
    InputDeviceList& devices = board.part<InputDeviceList>();
    board.boot();
    MouseDevice* mouse = mouseOn(1);
    Bytes report(MOUSE_REPORT_SIZE);
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    const int descriptors = openDescriptorCount();

    devices.send("event1", slice(event(EV_REL, REL_X, 5), 0, 8));
    EXPECT_EQ(mouse->getData(mouse, report.data()), -1);
    EXPECT_EQ(board.logged("[libkel] read event data wrong!\n"), 1);
    EXPECT_EQ(board.logged("Mouse stop!"), 1);
    EXPECT_EQ(openDescriptorCount(), descriptors - 3);
    EXPECT_EQ(table()[1].fd, -1);

    devices.send("event1", events({event(EV_REL, REL_X, 5), event(EV_SYN, 0, 0)}));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 2), hex("00 05"));
    EXPECT_EQ(openDescriptorCount(), descriptors);

    EXPECT_EQ(mouse->getData(mouse, nullptr), -1);
    EXPECT_EQ(MOUSE_getdata(nullptr, report.data()), -1);
    EXPECT_EQ(board.logged("mouse get data invalided parameter!"), 2);
    // An object lives for the process; each device has one, however often it is created.
    const size_t heap = heapInUse();
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(mouseOn(1), mouse);
    EXPECT_EQ(heapInUse(), heap);
    MouseDevice* none = mouseOn(7);
    EXPECT_NE(none, mouse);
    EXPECT_EQ(none->getData(none, report.data()), -1);
    EXPECT_EQ(createMouseDevice(nullptr, &none), -1);
    EXPECT_EQ(board.logged("Parameter desc or mouse is NULL!"), 1);
}

TEST(Mouse, ReadsTheMicroControllersPointerOnItsProducts)
{
    const Board board = doorStation();
    board.part<Identity>().setName("DEMO-MCU-POINTER-B");
    fitMcuChip(board);
    board.boot();
    MouseDevice* mouse = mouseOn(0);
    Bytes report(MOUSE_REPORT_SIZE);
    EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(report, Bytes(MOUSE_REPORT_SIZE));
    ASSERT_EQ(mouse->start(mouse), 0);

    feed(board, kMcuNode, mcuPointerEvent(0x1ff, 0x12345, 600));
    ASSERT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_EQ(slice(report, 0, 8), hex("ff 00 00 00 45 23 58 02"));
    feed(board, kMcuNode, mcuPointerEvent(1, 2, 3, 2));
    EXPECT_EQ(mouse->getData(mouse, report.data()), -1);
    EXPECT_EQ(board.logged("event is not MCU_EVENT_MOUSE!"), 1);
    EXPECT_EQ(mouse->stop(mouse), 0);
    EXPECT_EQ(mouse->stop(mouse), 0);
    EXPECT_EQ(mouse->getData(mouse, report.data()), 0);
    EXPECT_THAT(board.node(InputDeviceList::path("event0")).calls(), IsEmpty());

    // A start after a start keeps the one link; each stop gives it back.
    const int descriptors = openDescriptorCount();
    const size_t heap = heapInUse();
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(mouse->start(mouse), 0);
        ASSERT_EQ(mouse->start(mouse), 0);
        EXPECT_EQ(mouse->stop(mouse), 0);
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(heapInUse(), heap);
}
