// The library's coverage counters, in a library built with the fuzz preset: one counter for each of its edges. The
// fuzz targets read them after each input; scripts/reach has the tests hand them over, to learn which edges the
// exported calls reach.
#pragma once

#include <cstdint>
#include <span>

namespace sim {

/// The counters of the loaded library; empty while none is loaded, or when it has none.
std::span<uint8_t> libraryCounters();

/// When KEL_REACH_FOLDER names a folder of the machine, each process of this sandbox adds the edges that it reached to
/// a table of the sandbox, and the sandbox's first process writes the table into a new file of that folder at the end.
/// Called by the first process, before the root changes.
void startReachCount();
bool countsReach();
/// Adds this process's edges to the table. At its exit, reboot or power cut, and when it is stopped.
void addReachedEdges();
/// The first process, once the program has ended: one edge's number a line, after a line with the number of the
/// library's edges, as a fuzz run lists them. Nothing when no process loaded the library.
void writeReachedEdges();

} // namespace sim
