// One copy of the optical-axis record: its check word, its file written whole or read back and checked, and a run of
// the storage program that moves it to or from the lens.
#include "motion/optics/axis_files.h"

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/replacement.h"

#include <kel/system.h>

#include <osa.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

namespace kel::optics {
namespace {

/// The programs write their files before they end, but the media behind them may take a while to settle.
constexpr uint32_t kSettleMs = 1000;

/// The shell's exit codes for a program that it found but could not run, and for one that it did not find.
constexpr int kNotRunnable = 126;
constexpr int kNotFound = 127;
/// The shell reports a program killed by signal N as the exit code 128 + N.
constexpr int kKilledFrom = 128;
constexpr int kHighestSignal = 64;

bool programFailed(int status)
{
    if (status < 0 || WIFSIGNALED(status))
        return true;
    if (!WIFEXITED(status))
        return false;
    const int code = WEXITSTATUS(status);
    return code == kNotRunnable || code == kNotFound || (code > kKilledFrom && code <= kKilledFrom + kHighestSignal);
}

} // namespace

uint32_t checkWordOf(const OpticalAxisRecord& record)
{
    return record.type + record.x + record.y + record.width + record.height;
}

/// The check of a record before it is written and after it is read.
bool KEL_lightCenterCheckData(const OpticalAxisRecord& record)
{
    const uint32_t sum = checkWordOf(record);
    if (sum == record.check)
        return true;
    KEL_ERROR("Sum check error of LightCenter data: %#x to %#x!\n", unsigned(sum), unsigned(record.check));
    return false;
}

bool KEL_lightCenterWritetoPath(const char* path, const OpticalAxisRecord& record)
{
    // The flash copies must stand whole at a power cut: the new record goes beside the old one and replaces it.
    Replacement file{path, kFopenMode};
    if (!file || !file.file().writeAll(bytesOf(record))) {
        KEL_WARN("Failed to write file[ret=%d]: %s\n", -1, path);
        return false;
    }
    if (!file.commit()) {
        KEL_ERROR("Failed to fsync file: %s\n", path);
        return false;
    }
    return true;
}

bool KEL_lightCenterReadFromPath(const char* path, OpticalAxisRecord& record)
{
    const Descriptor file = Descriptor::open(path, O_RDONLY);
    if (!file) {
        KEL_WARN("File does not exist: %s\n", path);
        return false;
    }
    OpticalAxisRecord read{};
    if (!file.readAll(bytesOf(read)))
        return false;
    if (!KEL_lightCenterCheckData(read)) {
        KEL_ERROR("Failed to check LightCenter data while reading!\n");
        return false;
    }
    record = read;
    return true;
}

bool runStorageProgram(const char* command, Caller caller)
{
    const bool failed = programFailed(run_sys(command));
    if (failed)
        logError(caller, "run_sys(%s) failed\n", command);
    OSA_msleep(kSettleMs);
    return !failed;
}

} // namespace kel::optics
