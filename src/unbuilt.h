// Calls into modules that the library does not have yet. Each logs its name and fails.
#pragma once

namespace kel::unbuilt {

int getBootParameter(const char* name, char* value, int size);

int KEL_wdtFeed(int type);

} // namespace kel::unbuilt
