// The coprocessor's version, read at start-up, and its state, which the processes share through a file.
#include "base/descriptor.h"
#include "base/shown.h"
#include "base/sync.h"
#include "base/text.h"

#include <kel/coprocessor.h>
#include <kel/product.h>

#include <algorithm>

using namespace kel;

static_assert(sizeof(CoprocInfo) == 88 && sizeof(CoprocState) == 64);

namespace {

constexpr char kDescriptionFile[] = "/usr/etc/config";
constexpr char kStateFile[] = "/var/tmp/coprocessorState";
constexpr size_t kTextSize = 64;

struct Coprocessor {
    bool versionMatches;
    char expectedVersion[kTextSize];
    char configPath[kTextSize];
    char chipVersion[kTextSize];
    char installedVersion[kTextSize];
};

struct Setting {
    std::string_view key;
    std::span<char> value;
};

constinit Coprocessor coprocessor{};
/// Threads that outlive the unload may still ask for the coprocessor, so the shut-down step only withdraws it and the
/// texts stay for a call that is already past the check.
constinit Shown<bool> present;
constinit Mutex stateMutex;

/// False when the file cannot be opened.
bool readSettings(const char* path, std::initializer_list<Setting> settings)
{
    constexpr std::string_view kSeparators = "=^\r\n";
    TextFile file{path};
    for (char line[kTextSize]; file.readLine(line);) {
        std::string_view rest = line;
        const std::string_view key = nextToken(rest, kSeparators);
        for (const Setting& setting : settings) {
            if (key == setting.key)
                copyText(setting.value, nextToken(rest, kSeparators));
        }
    }
    return static_cast<bool>(file);
}

int KEL_coprocCheckCfgFile()
{
    if (!exists(kDescriptionFile))
        return OSA_EFAIL;
    if (!readSettings(kDescriptionFile,
                      {{"VERSION", coprocessor.expectedVersion}, {"CFGPATH_ORI", coprocessor.configPath}}))
        return KEL_FAIL("open %s fail!\n", kDescriptionFile);
    return 0;
}

int KEL_coprocCheckStateFile()
{
    if (exists(kStateFile))
        return 0;
    const Descriptor file{OSA_fileOpen(kStateFile, OSA_FILE_READ_WRITE)};
    if (!file)
        return KEL_FAIL("[OSA_fileOpen]:fail!\n");
    if (!file.writeAll(bytesOf(CoprocState{})))
        return KEL_FAIL("[OSA_fileWrite]:fail!\n");
    file.sync();
    return 0;
}

int KEL_coprocCheckVersion()
{
    if (!readSettings(coprocessor.configPath,
                      {{"VERSION", coprocessor.installedVersion}, {"VERSION_CHIP", coprocessor.chipVersion}}))
        return KEL_FAIL("cannot open origion cfg file\n");
    coprocessor.versionMatches = textIn(coprocessor.installedVersion).starts_with(coprocessor.expectedVersion);
    if (!coprocessor.versionMatches) {
        KEL_WARN_BARE("coprocessor softVersion[%s]not match, expectVersion[%s]!\n", coprocessor.installedVersion,
                      coprocessor.expectedVersion);
    }
    return 0;
}

bool isPresent()
{
    const bool shown = present.get();
    if (!shown)
        logLine(Level::Warning, "coprocessor not exist!\n");
    return shown;
}

void KEL_coprocGetStateLock(FileRef file)
{
    if (!file.lockRecord(F_SETLK, F_WRLCK))
        KEL_ERROR("-->error,write file lock failed!\n");
}

void KEL_coprocGetStateUnLock(FileRef file)
{
    if (!file.lockRecord(F_SETLK, F_UNLCK))
        KEL_ERROR("-->error,write file unlock failed!\n");
}

} // namespace

int KEL_coprocInit()
{
    present.withdraw();
    coprocessor = {};
    const int category = KEL_productGetHwidInfo(HWID_CATEGORY);
    if (category != PRODUCT_IP_CAMERA && category != PRODUCT_SPEED_DOME && category != PRODUCT_DOOR_STATION)
        return 0;
    if (KEL_coprocCheckCfgFile() != 0) {
        KEL_INFO("run with no coprocessor!\n");
        return 0;
    }
    if (KEL_coprocCheckStateFile() != 0)
        KEL_ERROR("coprocessorCheckStateFile fail\n");
    if (KEL_coprocCheckVersion() != 0)
        return KEL_FAIL("coprocessorCheckVersion fail\n");

    KEL_WARN("coprocessor version info not yet compared!\n");
    present.show(true);
    return 0;
}

int KEL_coprocDeinit()
{
    present.withdraw();
    return 0;
}

int KEL_coprocGetInfo(CoprocInfo* info)
{
    if (!info)
        return KEL_FAIL("input error param! \n");
    info->present = isPresent();
    if (!info->present)
        return 0;
    info->versionMatches = coprocessor.versionMatches;
    // A chip name cut short could match another chip's, so one that does not fit is given as none.
    std::ranges::fill(info->chipVersion, '\0');
    if (textIn(coprocessor.chipVersion).size() < sizeof info->chipVersion)
        copyText(info->chipVersion, coprocessor.chipVersion);
    copyText(info->softVersion, coprocessor.installedVersion);
    return 0;
}

int KEL_coprocGetState(CoprocState* state)
{
    if (!state)
        return KEL_FAIL("input null!\n");
    state->run = 0;
    if (!isPresent())
        return OSA_EFAIL;
    const Descriptor file{OSA_fileOpen(kStateFile, OSA_FILE_READ)};
    if (!file)
        return KEL_FAIL("open %s fail!\n", kStateFile);
    return file.readAll(bytesOf(*state)) ? 0 : KEL_FAIL("cannot open coprocessor state file\n");
}

int KEL_coprocSetState(const CoprocState* state)
{
    if (!state)
        return KEL_FAIL("input null!\n");
    if (!isPresent())
        return OSA_EFAIL;
    if (state->run > COPROC_RUN_UPGRADE || state->upgrade > COPROC_UPGRADE_MAX)
        return KEL_FAIL("input wrong state,run=%d,upgrade=%d\n", state->run, state->upgrade);

    const Lock lock{stateMutex};
    CoprocState stored{};
    if (KEL_coprocGetState(&stored) != 0)
        return KEL_FAIL("KEL_coprocGetState fail\n");
    const Descriptor file{OSA_fileOpen(kStateFile, OSA_FILE_WRITE)};
    if (!file)
        return KEL_FAIL("open %s fail!\n", kStateFile);

    if (state->run == COPROC_RUN_UPGRADE) {
        stored.upgrade = state->upgrade;
        stored.upgradeDetail = state->upgradeDetail;
    } else {
        stored.run = state->run;
    }

    // A busy lock does not hold up an upgrade: the write goes ahead without it.
    KEL_coprocGetStateLock(file);
    const AtExit unlock{[&file] { KEL_coprocGetStateUnLock(file); }};
    return file.writeAll(bytesOf(stored)) ? 0 : KEL_FAIL("[OSA_fileWrite]:fail!\n");
}
