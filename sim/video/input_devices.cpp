/*
 * Writes the kernel-style list of input devices and fits a node for each event handler that it
 * names. list() also opens a far end for each node and keeps its descriptor by node name; send()
 * writes through that descriptor, so a node has to be listed before anything is sent to it.
 */
#include "sim/video/input_devices.h"

#include "sim/intercept.h"
#include "sim/serial/serial_line.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kNameRoom = 255;

/// The event nodes that a handlers text names: "event" and its number.
std::vector<std::string> eventNodes(const std::string& handlers)
{
    std::vector<std::string> nodes;
    // "mouse0 event3" gives "event3"; an "event" with no digit behind it is passed over.
    for (size_t at = handlers.find("event"); at != handlers.npos; at = handlers.find("event", at + 1)) {
        size_t end = at + 5;
        while (end < handlers.size() && isdigit(static_cast<unsigned char>(handlers[end])))
            ++end;
        if (end > at + 5)
            nodes.push_back(handlers.substr(at, end - at));
    }
    return nodes;
}
// The buffer's length is part of the request number, so a name query with room for other than 255
// bytes has a different number.
constexpr uint32_t kGetName = EVIOCGNAME(kNameRoom);

} // namespace

InputDeviceList& InputDeviceList::list(const std::vector<ListedInputDevice>& devices)
{
    board_.makeFolder("/dev/input");
    std::string text;
    for (size_t index = 0; index < devices.size(); ++index) {
        const ListedInputDevice& device = devices[index];
        text += "I: Bus=0003 Vendor=0000 Product=000" + std::to_string(index) + " Version=0100\n";
        text += "N: Name=\"" + device.name + "\"\n";
        text += "P: Phys=usb-0000:00:1" + std::to_string(index) + ".0-1/input0\n";
        text += "S: Sysfs=/devices/virtual/input/input" + std::to_string(index) + "\n";
        text += "U: Uniq=\n";
        text += "H: Handlers=" + device.handlers + " \n";
        text += "B: PROP=0\nB: EV=17\n\n";

        for (const std::string& node : eventNodes(device.handlers)) {
            Node& model = fitWaitableNode(board_, path(node));
            const std::string name = device.name;
            model.on(kGetName, 0, [name](void* argument) {
                // The length counts the closing zero, so "cam" returns 4; with less room the name
                // is cut and has no zero.
                const size_t length = std::min(name.size() + 1, roomAt(argument, kNameRoom));
                memcpy(argument, name.c_str(), length);
                return static_cast<int>(length);
            });
            // Listing a node again keeps its first descriptor. O_NONBLOCK is what lets send() meet
            // EAGAIN on a full node instead of waiting.
            if (!farEnds_.contains(node))
                farEnds_[node] = SIM_REAL(open, "open64")(board_.path(path(node)).c_str(), O_RDWR | O_NONBLOCK, 0);
        }
    }
    board_.writeFile(kInputDeviceList, text);
    return *this;
}

bool InputDeviceList::send(const std::string& node, ByteView bytes) const
{
    const auto far = farEnds_.find(node);
    if (far == farEnds_.end())
        fatal("no node " + node);
    const ssize_t sent = SIM_REAL(write, "write")(far->second, bytes.data(), bytes.size());
    if (sent < 0 && errno == EAGAIN)
        return false;
    // Only a full node is an ordinary outcome; a partial write or another error ends in fatal().
    if (sent != static_cast<ssize_t>(bytes.size()))
        fatal("send to " + node);
    return true;
}

Bytes mcuPointerEvent(uint32_t buttons, uint32_t x, uint32_t y, uint32_t type)
{
    return Record{128}.u32(0, type).u32(4, buttons).u32(8, x).u32(12, y);
}

} // namespace sim
