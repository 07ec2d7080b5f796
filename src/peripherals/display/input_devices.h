// The table of input devices that the mouse object reads, and the list of the system's input devices behind it.
#pragma once

#include "base/log.h"

#include <kel/input_device.h>

namespace kel::input {

inline constexpr size_t kEntries = sizeof InputDevices / sizeof InputDevices[0];

/// Opens the system's list of input devices, again when it is open. Its descriptor, or -1.
int openList(Caller caller = {});
bool listOpen();
/// Opens the event node of each device on the list that the table lacks. 0, or -1 when the list cannot be read.
int detect();
/// Closes the list and every device's node.
void closeAll();

} // namespace kel::input
