#include "bench/figure.h"

#include "sim/video/input_devices.h"

#include <kel/front_panel.h>
#include <kel/input_device.h>
#include <kel/monitor.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

using namespace sim;

namespace {

Bytes mouseSample()
{
    Bytes sample;
    for (const auto& [type, code, value] :
         {std::tuple{EV_REL, REL_X, 5}, {EV_REL, REL_Y, 3}, {EV_KEY, BTN_LEFT, 1}, {EV_SYN, SYN_REPORT, 0}}) {
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&event);
        sample.insert(sample.end(), bytes, bytes + sizeof event);
    }
    return sample;
}

/// One mouse sample, read by the library: it reads the list of input devices again, finds the node open, waits for it
/// and reads its four events. The reference reads the same list and the same events with the same waits, and parses
/// nothing. The panel, LED and key calls beside it allocate nothing either.
void measureMouse(bench::State& state)
{
    const Board board = *Board::named("door-station");
    const InputDeviceList& devices = board.part<InputDeviceList>();
    board.boot();
    const MouseDeviceDesc desc{.device = 1};
    MouseDevice* mouse = nullptr;
    require(createMouseDevice(&desc, &mouse) == 0 && mouse->start(mouse) >= 0, "create the mouse");
    const Bytes sample = mouseSample();
    uint8_t report[MOUSE_REPORT_SIZE] = {};
    const bench::Work readSample = [&] {
        devices.send("event1", sample);
        if (mouse->getData(mouse, report) != 0 || report[1] != 5)
            fatal("the sample was not read");
    };
    readSample(); // The first read opens the nodes.

    const MonitorDesc panelDesc{.channel = 0};
    Monitor* panel = nullptr;
    FiveDirectKey* key = nullptr;
    require(createMonitor(&panelDesc, &panel) == 0 && KEL_keyCreate(nullptr, &key) == 0, "create a panel and a key");
    const uint8_t leds[32] = {0xff, 0xff, 0xff, 0xff};
    int32_t level = 0;
    uint32_t keyState = 0;
    uint16_t lcdKey = 0;
    // The nodes' models would record each request.
    recordNothing();
    bench::requireNoAllocation(readSample);
    bench::requireNoAllocation([&] {
        if (panel->setBackLightLevel(panel, ++level % 8) != 0 || panel->setPowerMode(panel, level % 2) != 0 ||
            KEL_ledSet(leds) != 0 || KEL_ledResetEx() != 0 || KEL_getFiveDiectKeyState(key, &keyState) != 0 ||
            KEL_LcdClear(0) != 0 || KEL_LcdGetKeyVal(0, &lcdKey) != 0 || KEL_lcdPowerDown() != 0)
            fatal("a panel, LED or key call failed");
    });

    const int list = open(board.path(kInputDeviceList).c_str(), O_RDONLY);
    const int node = open(board.path(InputDeviceList::path("event1")).c_str(), O_RDWR | O_NONBLOCK);
    require(list >= 0 && node >= 0, "open the list and the node");
    bench::compare(state, 200, readSample, [&] {
        devices.send("event1", sample);
        char text[4096];
        if (lseek(list, 0, SEEK_SET) != 0 || read(list, text, sizeof text) <= 0)
            fatal("the list was not read");
        pollfd ready{.fd = node, .events = POLLIN, .revents = 0};
        for (size_t at = 0; at < sample.size(); at += sizeof(input_event)) {
            input_event event{};
            if (poll(&ready, 1, 1000) != 1 || ::read(node, &event, sizeof event) != sizeof event)
                fatal("the events were not read");
        }
    });
}

const bench::Figure mouseFigure{"display-mouse-read", 1.5, measureMouse};

} // namespace
