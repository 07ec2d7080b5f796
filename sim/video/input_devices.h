// The system's input devices: a mouse, touch screens, front-panel buttons.
#pragma once

#include "sim/board.h"

#include <map>

namespace sim {

inline constexpr char kInputDeviceList[] = "/proc/bus/input/devices";

/// One device as the kernel lists it: its name, and its handlers, such as "mouse0 event3".
struct ListedInputDevice {
    std::string name;
    std::string handlers;
};

/// The list in /proc/bus/input/devices, written as the kernel writes it, and the event node under /dev/input/ of each
/// device that the handlers name. A node answers EVIOCGNAME with its device's name and gives what send() puts there.
class InputDeviceList {
public:
    explicit InputDeviceList(const Board& board) : board_{board} {}

    /// Lists these devices in place of any others, and fits their nodes.
    InputDeviceList& list(const std::vector<ListedInputDevice>& devices);
    /// Bytes that a node gives, such as input events: `send("event3", ...)`. False when the node holds as much as a
    /// pipe takes, and nothing was sent.
    bool send(const std::string& node, ByteView bytes) const;
    static std::string path(const std::string& node) { return "/dev/input/" + node; }

private:
    Board board_;
    /// The kernel's end of each node, which keeps what was sent until the library reads it.
    std::map<std::string, int> farEnds_;
};

/// Words of a pointer event from the micro-controller: {1, buttons, x, y}, and the rest of its 128 bytes zero.
Bytes mcuPointerEvent(uint32_t buttons, uint32_t x, uint32_t y, uint32_t type = 1);

} // namespace sim
