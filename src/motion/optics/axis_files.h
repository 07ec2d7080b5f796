// The optical-axis record's files, and the device's storage programs that read them into and out of the lens's EEPROM
// or its lens-data file system.
#pragma once

#include "base/log.h"
#include "base/text.h"

#include <kel/optical_axis.h>

namespace kel::optics {

/// Each file holds exactly one record.
static_assert(sizeof(OpticalAxisRecord) == 24);

/// Where the library leaves a record for a storage program to store, and where the single-EEPROM read puts it.
inline constexpr char kStagingFile[] = "/var/tmp/Lightcenter_config.bin";
inline constexpr char kRecordName[] = "Lightcenter_config.bin";

using AxisPath = FixedText<128>;

/// The wrapping sum of the five words before the check word.
uint32_t checkWordOf(const OpticalAxisRecord& record);

/// Rewrites the file with the record, synced to its medium. False when a step failed.
bool KEL_lightCenterWritetoPath(const char* path, const OpticalAxisRecord& record);
/// Reads a record whose check word holds. False for a missing, short or damaged file.
bool KEL_lightCenterReadFromPath(const char* path, OpticalAxisRecord& record);

/// Runs a storage program's command line and waits for its files. False when the shell could not start it, it was
/// missing or not runnable, or it or the shell died by a signal; its other exit codes are the program's own affair.
bool runStorageProgram(const char* command, Caller caller = {});

} // namespace kel::optics
