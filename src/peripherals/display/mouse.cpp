// The mouse object: it turns the input events of a mouse or a touch screen into reports, or on the products whose
// micro-controller reports the pointer, the MCU's pointer events.
#include "peripherals/display/input_devices.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/kept.h"
#include "base/text.h"
#include "core/product_settings.h"

#include <kel/mcu.h>

#include <osa.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>

using namespace kel;

namespace {

using Report = uint8_t[MOUSE_REPORT_SIZE];

constexpr int kWaitMs = 1000;
/// The reads of an input device's events log under this name.
constexpr Caller kReader{"InputDevicesGetData"};

/// The system's input event: its time, then type, code and value.
struct InputEvent {
    uint32_t seconds;
    uint32_t microseconds;
    uint16_t type;
    uint16_t code;
    int32_t value;
};
static_assert(sizeof(InputEvent) == 16);

constexpr uint16_t EV_SYN = 0;
constexpr uint16_t EV_KEY = 1;
constexpr uint16_t EV_REL = 2;
constexpr uint16_t EV_ABS = 3;
constexpr uint16_t REL_X = 0;
constexpr uint16_t REL_Y = 1;
constexpr uint16_t REL_WHEEL = 8;
constexpr uint16_t ABS_X = 0;
constexpr uint16_t ABS_Y = 1;

constexpr size_t kXAt = 4;
constexpr size_t kYAt = 6;
/// A touch screen of the calibrated kind gives 12-bit coordinates; its X runs against the screen's.
constexpr double kTouchRange = 4095;
constexpr double kReportRange = 65536;

struct MouseObject {
    MouseDevice table{};
    MouseDesc desc{};
    MouseObject* keptNext = nullptr;
};
static_assert(sizeof(MouseDevice) == 256 * sizeof(void*) && sizeof(MouseDesc) == 128);

/// The last touch sample: a key-only sample reuses its coordinates.
constinit Report keptTouch{};
constinit McuObj* mcu = nullptr;
/// A mouse object has no release, so each lives for the process, and a create for its device hands it out again.
constinit KeptList<MouseObject> mice;

void put16(uint8_t* report, size_t at, uint16_t value)
{
    memcpy(report + at, &value, sizeof value);
}

uint16_t get16(const uint8_t* report, size_t at)
{
    uint16_t value = 0;
    memcpy(&value, report + at, sizeof value);
    return value;
}

enum class Waited { Ready, TimedOut, Failed };

Waited waitFor(pollfd* nodes, size_t count)
{
    const int ready = TEMP_FAILURE_RETRY(poll(nodes, count, kWaitMs));
    return ready < 0 ? Waited::Failed : ready == 0 ? Waited::TimedOut : Waited::Ready;
}

enum class Read { Event, TimedOut, Failed };

/// The next event of the node, within the wait.
Read nextEvent(FileRef node, InputEvent& event)
{
    pollfd ready{.fd = node.fd(), .events = POLLIN, .revents = 0};
    switch (waitFor(&ready, 1)) {
    case Waited::TimedOut:
        return Read::TimedOut;
    case Waited::Failed:
        logError(kReader, "mouse select error!\n");
        return Read::Failed;
    case Waited::Ready:
        break;
    }
    const ssize_t length = node.read(bytesOf(event));
    if (length < 0) {
        logError(kReader, "Input Devices read error!\n");
        return Read::Failed;
    }
    if (length != sizeof event) {
        KEL_INFO("read event data wrong!\n");
        return Read::Failed;
    }
    return Read::Event;
}

/// Reads a mouse's events up to its synchronisation, which hands the report over. -1 when the node fails.
int readMouse(InputDeviceEntry& entry, uint8_t* report)
{
    Report built{};
    uint32_t buttons = entry.buttons;
    for (InputEvent event{};;) {
        const Read read = nextEvent(FileRef{entry.fd}, event);
        if (read != Read::Event)
            return read == Read::Failed ? OSA_EFAIL : 0;
        if (event.type == EV_KEY) {
            buttons = event.value == 0 ? 0 : 1U << (event.code & 7);
        } else if (event.type == EV_REL) {
            if (event.code == REL_X)
                built[1] = static_cast<uint8_t>(event.value);
            else if (event.code == REL_Y)
                built[2] = static_cast<uint8_t>(-event.value);
            else if (event.code == REL_WHEEL)
                built[3] = static_cast<uint8_t>(-event.value);
        } else if (event.type == EV_SYN) {
            built[0] = static_cast<uint8_t>(buttons);
            entry.buttons = buttons;
            memcpy(report, built, sizeof built);
            return 0;
        }
    }
}

/// Reads a touch screen's events into the kept sample, up to a synchronisation or the end of the wait. -1 when the
/// node fails.
int readTouch(const InputDeviceEntry& entry, uint8_t* report)
{
    const bool raw = entry.type == INPUT_DEVICE_TOUCH_RAW;
    bool gotX = false;
    bool gotY = false;
    bool gotKey = false;
    for (InputEvent event{};;) {
        const Read read = nextEvent(FileRef{entry.fd}, event);
        if (read == Read::Failed)
            return OSA_EFAIL;
        if (read == Read::TimedOut || event.type == EV_SYN)
            break;
        if (event.type == EV_ABS && event.code == ABS_X) {
            put16(keptTouch, kXAt, static_cast<uint16_t>(event.value));
            gotX = true;
        } else if (event.type == EV_ABS && event.code == ABS_Y) {
            put16(keptTouch, kYAt, static_cast<uint16_t>(event.value));
            gotY = true;
        } else if (event.type == EV_KEY) {
            keptTouch[0] = raw ? (0xC0 | (event.value & 0x3F)) : (0x80 | (event.value & 0x7F));
            gotKey = true;
        }
    }

    if (raw) {
        memcpy(report, keptTouch, sizeof keptTouch);
        return 0;
    }
    if (!(gotX && gotY) && !gotKey)
        return 0;
    // The kept sample stays raw, for the next sample that brings only a key. The edges of the 12-bit range land on
    // the edges of the report's, not one past them.
    memcpy(report, keptTouch, sizeof keptTouch);
    put16(report, kXAt, saturate<uint16_t>(kReportRange - get16(keptTouch, kXAt) * kReportRange / kTouchRange));
    put16(report, kYAt, saturate<uint16_t>(get16(keptTouch, kYAt) * kReportRange / kTouchRange));
    return 0;
}

} // namespace

int MOUSE_start(MouseDevice* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    return input::openList();
}

int MOUSE_stop(MouseDevice* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    input::closeAll();
    return 0;
}

int MOUSE_getdata(MouseDevice* thiz, uint8_t* report)
{
    const Caller caller{"HandleInputDevices"};
    if (!thiz || !thiz->priv || !report)
        return fail(caller, "mouse get data invalided parameter!\n");
    const FixedText<sizeof InputDevices[0].name> wanted{"event%u", static_cast<MouseDesc*>(thiz->priv)->device};
    if (!input::listOpen())
        MOUSE_start(thiz);
    if (input::detect() != 0)
        return fail(caller, "detect input devices failed!\n");
    if (report[0] < 2)
        std::fill(report + 1, report + MOUSE_REPORT_SIZE, 0);

    pollfd nodes[input::kEntries];
    InputDeviceEntry* entries[input::kEntries];
    size_t count = 0;
    for (InputDeviceEntry& entry : InputDevices) {
        if (entry.fd <= 0 || textIn(entry.name) != wanted.view())
            continue;
        if (genCalibrateFlag == 0 && entry.type == INPUT_DEVICE_TOUCH)
            continue;
        nodes[count] = {.fd = entry.fd, .events = POLLIN, .revents = 0};
        entries[count++] = &entry;
    }
    if (count == 0)
        return OSA_EFAIL;

    switch (waitFor(nodes, count)) {
    case Waited::TimedOut:
        return 0;
    case Waited::Failed:
        logError(kReader, "Input device Select:%s!\n", strerror(errno));
        input::closeAll();
        return OSA_EFAIL;
    case Waited::Ready:
        break;
    }
    const size_t ready =
        std::ranges::find_if(nodes, nodes + count, [](const pollfd& node) { return node.revents != 0; }) - nodes;
    InputDeviceEntry& entry = *entries[ready];
    const int result = entry.type == INPUT_DEVICE_MOUSE ? readMouse(entry, report) : readTouch(entry, report);
    if (result != 0)
        input::closeAll();
    return result;
}

int MOUSE_mcuStart(MouseDevice* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    if (mcu)
        return 0;
    if (KEL_mcuCreate(0, &mcu) != 0) {
        mcu = nullptr;
        return KEL_FAIL("Fail to create mcu!\n");
    }
    return 0;
}

int MOUSE_mcuGetdata(MouseDevice* thiz, uint8_t* report)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    if (!report)
        return OSA_EFAIL;
    if (!mcu)
        return 0;
    // The wait can end without an event, which leaves the record as it was: a cleared record tells it apart.
    uint32_t event[MCU_EVENT_SIZE / sizeof(uint32_t)] = {};
    if (KEL_McuGetEvent(mcu, event) < 0)
        return OSA_EFAIL;
    constexpr uint32_t kNoEvent = 0;
    constexpr uint32_t MCU_EVENT_MOUSE = 1;
    if (event[0] == kNoEvent)
        return 0;
    if (event[0] != MCU_EVENT_MOUSE)
        return KEL_FAIL("event is not MCU_EVENT_MOUSE!\n");
    report[0] = static_cast<uint8_t>(0x80 | (event[1] & 0x7F));
    put16(report, kXAt, static_cast<uint16_t>(event[2]));
    put16(report, kYAt, static_cast<uint16_t>(event[3]));
    return 0;
}

int MOUSE_mcuStop(MouseDevice* thiz)
{
    if (!thiz)
        return KEL_FAIL("thiz is NULL\n");
    if (mcu) {
        KEL_mcuDelete(mcu);
        mcu = nullptr;
    }
    return 0;
}

int createMouseDevice(const MouseDeviceDesc* desc, MouseDevice** mouse)
{
    if (!desc || !mouse)
        return KEL_FAIL("Parameter desc or mouse is NULL!\n");
    const uint32_t device = desc->device;
    if (MouseObject* kept = mice.find([device](const MouseObject& each) { return each.desc.device == device; })) {
        *mouse = &kept->table;
        return 0;
    }
    auto* made = new (std::nothrow) MouseObject;
    if (!made) {
        logUntagged(Level::Error, "Create mouse device failed,out of memory!\n");
        return OSA_EFAIL;
    }
    made->table.priv = &made->desc;
    made->desc.device = device;
    const bool fromMcu = settings::productBeginsWith(settings::kMcuPointerModels);
    made->table.start = fromMcu ? MOUSE_mcuStart : MOUSE_start;
    made->table.getData = fromMcu ? MOUSE_mcuGetdata : MOUSE_getdata;
    made->table.stop = fromMcu ? MOUSE_mcuStop : MOUSE_stop;
    mice.keep(*made);
    *mouse = &made->table;
    return 0;
}
