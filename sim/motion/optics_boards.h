// The optics of a camera as the library meets them: the device's three storage programs, which keep the optical-axis
// record in a lens EEPROM or the lens-data file system, and the misc node's EEPROM count that selects them.
#pragma once

#include "sim/board.h"

namespace sim {

inline constexpr uint32_t kEepromInfoRequest = 0xc0044d50;
inline constexpr char kEepromProgram[] = "/var/tmp/eepromProc";
inline constexpr char kMultiEepromProgram[] = "/var/tmp/multEepromProc";
inline constexpr char kLensFsProgram[] = "/var/tmp/lensFsProc";

/// What a storage program does when it runs.
enum class Program {
    Stores,      ///< Does its job: a write keeps the file that it is given, a read gives back what was kept.
    Fails,       ///< Ends with exit code 1 and does nothing.
    Missing,     ///< Is not there.
    NotRunnable, ///< Is there, but may not be run.
    Killed,      ///< Is killed by SIGKILL before it does anything.
};

/// The misc node's EEPROM description: `count` chips.
void setEepromCount(const Board& board, uint32_t count);

/// Puts a storage program in place. Every run records its name and arguments, one line each; a storing program keeps
/// its records under /mnt/lens: the single EEPROM's in eeprom.bin, each channel's EEPROM in eeprom-N.bin, and the
/// lens-data file system's files by their names in lensfs/.
void addStorageProgram(const Board& board, const char* path, Program behaviour = Program::Stores);
/// All three programs, doing the same.
void addStoragePrograms(const Board& board, Program behaviour = Program::Stores);
/// The command lines that the programs were run with, in order: "eepromProc write /var/tmp/Lightcenter_config.bin".
std::vector<std::string> storageRuns(const Board& board);

inline constexpr char kLensStore[] = "/mnt/lens";

} // namespace sim
