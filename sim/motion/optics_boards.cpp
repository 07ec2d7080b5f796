/*
 * Puts shell scripts in place of the storage programs and sets the EEPROM count in the misc node's
 * answer. Each script first appends its name and arguments to one shared log, then does what its
 * Program value asks. storageRuns() reads that log back, so runs of different programs appear in
 * the order in which they were logged.
 */
#include "sim/motion/optics_boards.h"

#include "sim/bytes.h"
#include "sim/sandbox.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr char kRuns[] = "/mnt/lens/runs";

/// The programs' own work, by their name. $1 is read or write, $2 a folder to read into or a file to keep; the
/// multi-EEPROM program's $3 is the channel.
constexpr char kWork[] = R"(case "${0##*/} $1" in
"eepromProc write") cp "$2" /mnt/lens/eeprom.bin ;;
"eepromProc read") cp /mnt/lens/eeprom.bin "$2/Lightcenter_config.bin" ;;
"multEepromProc write") cp "$2" "/mnt/lens/eeprom-$3.bin" ;;
"multEepromProc read") mkdir -p "$2" && cp "/mnt/lens/eeprom-$3.bin" "$2/Lightcenter_config.bin" ;;
"lensFsProc write") mkdir -p /mnt/lens/lensfs && cp "$2" /mnt/lens/lensfs/ ;;
"lensFsProc read") cp /mnt/lens/lensfs/* "$2" ;;
esac
)";

} // namespace

void setEepromCount(const Board& board, uint32_t count)
{
    board.node("/dev/kemMisc").answer(kEepromInfoRequest, words({count, 0, 1, 0, 0}));
}

void addStorageProgram(const Board& board, const char* path, Program behaviour)
{
    if (!inSandbox())
        fatal("programs are put only into a board of the sandbox");
    // Removed first, so Missing leaves no program and a replaced one does not pass on its
    // permissions.
    board.remove(path);
    board.makeFolder(kLensStore);
    if (behaviour == Program::Missing)
        return;
    // The log line comes before the behaviour, so runs that fail or are killed are recorded too.
    std::string script = "#!/bin/sh\necho \"${0##*/} $*\" >> " + std::string{kRuns} + "\n";
    if (behaviour == Program::Fails)
        script += "exit 1\n";
    else if (behaviour == Program::Killed)
        script += "kill -KILL $$\n";
    else
        script += kWork;
    board.writeFile(path, script);
    // Returns before the execute bits are granted; the script itself is the storing one.
    if (behaviour == Program::NotRunnable)
        return;
    fs::permissions(board.path(path), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
}

void addStoragePrograms(const Board& board, Program behaviour)
{
    for (const char* path : {kEepromProgram, kMultiEepromProgram, kLensFsProgram})
        addStorageProgram(board, path, behaviour);
}

std::vector<std::string> storageRuns(const Board& board)
{
    std::vector<std::string> runs;
    std::istringstream lines{board.readFile(kRuns)};
    for (std::string line; std::getline(lines, line);)
        runs.push_back(line);
    return runs;
}

} // namespace sim
