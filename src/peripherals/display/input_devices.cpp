// The system's input devices: /proc/bus/input/devices lists them, with the handlers of each, one of which names its
// event node under /dev/input/.
#include "peripherals/display/input_devices.h"

#include "base/descriptor.h"
#include "base/sync.h"
#include "base/text.h"

#include <osa.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>

using namespace kel;

namespace {

constexpr char kListPath[] = "/proc/bus/input/devices";
constexpr char kNodeFolder[] = "/dev/input/";
constexpr size_t kListMost = 4096;
constexpr std::string_view kHandlers = "Handlers";
/// A front-panel button board that lists itself as an input device; its keys are read elsewhere.
constexpr std::string_view kFrontButtons = "mb705-fpbutton";
/// The touch screen whose driver reports raw coordinates.
constexpr std::string_view kRawTouch = "ft5x0x Touchscreen";
/// EVIOCGNAME with a buffer of 255 bytes.
constexpr uint32_t EVIOCGNAME_255 = 0x80ff4506;
constexpr size_t kDeviceNameSize = 255;

constexpr InputDeviceEntry kClosed{.reserved = -1, .buttons = 0, .fd = -1, .type = INPUT_DEVICE_NONE, .name = {}};

constinit DeviceNode listFile{kListPath};
/// Set once a touch screen of the raw kind has been listed, and never cleared.
constinit bool rawTouchSeen = false;
constinit Mutex tableMutex;

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

/// The node's name that starts at "event": letters and digits only, so that it names a node in the folder and no
/// other path, and at most what the table's field holds.
std::string_view nodeName(std::string_view from)
{
    const size_t most = std::min(from.size(), sizeof InputDevices[0].name - 1);
    size_t length = 0;
    while (length < most && isalnum(static_cast<unsigned char>(from[length])))
        ++length;
    return from.substr(0, length);
}

int8_t typeOf(std::string_view name)
{
    if (!contains(name, "Touch") && !contains(name, "TOUCH") && !contains(name, "touch"))
        return INPUT_DEVICE_MOUSE;
    return rawTouchSeen ? INPUT_DEVICE_TOUCH_RAW : INPUT_DEVICE_TOUCH;
}

/// Opens the event node that a handlers text names into the table, unless it is there already.
int ParseInputDevices(std::string_view handlers)
{
    const size_t at = handlers.find("event");
    if (at == handlers.npos)
        return contains(handlers, "mouse") ? KEL_FAIL("ps8Pevent is NULL!\n") : 0;
    const std::string_view name = nodeName(handlers.substr(at));

    const auto named = [name](const InputDeviceEntry& entry) { return textIn(entry.name) == name; };
    if (std::ranges::any_of(InputDevices, named))
        return 0;
    auto* free = std::ranges::find_if(InputDevices, [](const InputDeviceEntry& entry) { return entry.fd < 0; });
    if (free == std::end(InputDevices)) {
        // A full table gives its first entry to the new device, whose old node is no longer read.
        free = &InputDevices[0];
        Descriptor{free->fd}.close();
        *free = kClosed;
    }

    const FixedText<sizeof kNodeFolder + sizeof InputDevices[0].name> path{"%s%.*s", kNodeFolder,
                                                                           static_cast<int>(name.size()), name.data()};
    Descriptor node = Descriptor::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (!node) {
        KEL_ERROR("Open dev %s fail!\n", path.c_str());
        return KEL_FAIL("open input devices failed!\n");
    }
    *free = kClosed;
    copyText(free->name, name);
    free->fd = node.fd();
    // A device that cannot be named keeps its entry, closed, so that it is not opened again until a stop.
    char deviceName[kDeviceNameSize + 1] = {};
    if (node.rawRequest(EVIOCGNAME_255, deviceName) < 0) {
        free->fd = -1;
        KEL_INFO("Search input device type fail!\n");
        return KEL_FAIL("open input devices failed!\n");
    }
    // A name that fills the driver's room has no terminator there; a byte past the room is not the driver's.
    free->type = typeOf(textIn(std::span{deviceName, kDeviceNameSize}));
    node.release();
    return 0;
}

/// Parses each "Handlers" text of a line: the kernel lists a device's handlers on one line, and some list a second
/// device on the same.
void parseHandlers(std::string_view line)
{
    size_t at = line.find(kHandlers);
    for (bool first = true; at != line.npos; first = false) {
        if (!first)
            KEL_INFO("Detect the second input device...\n");
        {
            const Lock lock{tableMutex};
            ParseInputDevices(line.substr(at));
        }
        at = line.find(kHandlers, at + kHandlers.size());
    }
}

} // namespace

InputDeviceEntry InputDevices[8] = {kClosed, kClosed, kClosed, kClosed, kClosed, kClosed, kClosed, kClosed};
uint32_t genCalibrateFlag = 1;

int input::openList(Caller caller)
{
    if (listFile) {
        logError(caller, "%s already opened!\n", kListPath);
        listFile.close();
    }
    if (access(kListPath, R_OK) != 0)
        logError(caller, "access input devices failed!\n");
    if (!listFile.open(O_RDONLY)) {
        logError(caller, "open input devices failed!\n");
        return OSA_EFAIL;
    }
    return listFile.fd();
}

bool input::listOpen()
{
    return static_cast<bool>(listFile);
}

int input::detect()
{
    const Caller caller{"DetectInputDevices"};
    if (!listFile)
        return fail(caller, "input devices file description error!\n");
    if (!listFile.seek(0))
        logError(caller, "lseek is failed!\n");
    char text[kListMost + 1];
    const ssize_t length = listFile.read(bytesAt(text, kListMost));
    if (length < 0)
        return fail(caller, "read %s failed!\n", kListPath);

    // The list is text: a NUL byte ends it.
    std::string_view rest{text, strnlen(text, static_cast<size_t>(length))};
    nextToken(rest, "\n");
    bool skipHandlers = false;
    for (std::string_view line = nextToken(rest, "\n"); !line.empty(); line = nextToken(rest, "\n")) {
        if (contains(line, "Name=")) {
            if (contains(line, kFrontButtons))
                skipHandlers = true;
            if (contains(line, kRawTouch))
                rawTouchSeen = true;
        }
        if (!contains(line, kHandlers))
            continue;
        if (skipHandlers) {
            skipHandlers = false;
            continue;
        }
        parseHandlers(line);
    }
    return 0;
}

void input::closeAll()
{
    listFile.close();
    // An entry that a device which could not be named kept is cleared too, so that the next detection tries again.
    for (InputDeviceEntry& entry : InputDevices) {
        if (entry.fd > 0)
            Descriptor{entry.fd}.close();
        entry.fd = -1;
        entry.type = INPUT_DEVICE_NONE;
        std::ranges::fill(entry.name, '\0');
    }
    KEL_INFO("Mouse stop!\n");
}
