// A dome's camera modules share their serial line with the main application, which holds it while it runs. An upgrade
// over that line first asks the application to let go of it.
#pragma once

#include "base/log.h"
#include "base/text.h"

#include <cstddef>

namespace kel::upgrade {

/// The process list, written to /var/ps by `ps`. Falsy, with the failure logged, when it cannot be had.
TextFile processList(Caller caller = {});
/// Whether the list shows the main application. Reads lines of up to `lineRoom` - 1 characters.
bool listsMainApplication(TextFile& list, size_t lineRoom);
/// Asks the main application to let go of the line of every speed-dome camera module, waiting up to 10 s for each.
/// @return 0, or -1 (logged) when a module keeps its line.
int releaseCameraModules(Caller caller = {});

} // namespace kel::upgrade
