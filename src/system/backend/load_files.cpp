// The algorithm package and the tuning folders that the device loads at its next start. The package is a boot
// parameter; each tuning choice is a link in the settings folder to one of its kind's folders.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/boot_env.h>
#include <kel/system.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;

namespace {

constexpr char kAlgorithmParameter[] = "algorithm";
constexpr char kPackageFolder[] = "/mnt/dsp";
constexpr std::string_view kPackagePrefix = "mv_";
constexpr std::string_view kPackageSuffix = ".zip";
constexpr char kAlgConfigFolder[] = "/usr/data/algConfig/";
constexpr char kAlgConfigFallback[] = "/mnt/firmware/algCfg/";
constexpr size_t kNameRoom = 64;
constexpr size_t kListRoom = 255;
constexpr size_t kTargetRoom = 128;
constexpr size_t kLinkRoom = 1024;

/// Where a tuning kind's choice is kept, and where its candidates are.
struct TuningKind {
    const char* link;
    const char* folder;
};

constexpr TuningKind kTuningKinds[] = {
    {nullptr, nullptr},
    {"/mnt/mtd/Config/aewConfig", "/var/custom/aewConfig/"},
    {"/mnt/mtd/Config/afConfig", "/var/custom/afConfig/"},
    {"/mnt/mtd/Config/algConfig", kAlgConfigFolder},
};

bool knownType(int type)
{
    return type >= LOAD_FILE_ALGORITHM && type <= LOAD_FILE_ALG_CONFIG;
}

/// The candidates' folder of a tuning kind: the algorithm configuration moved to the firmware's folder on devices
/// that lack the data folder.
const char* candidateFolder(int type)
{
    if (type == LOAD_FILE_ALG_CONFIG && !Folder{kAlgConfigFolder})
        return kAlgConfigFallback;
    return kTuningKinds[type].folder;
}

bool isDot(std::string_view name)
{
    return name == "." || name == "..";
}

/// True when @p name in @p folder is a folder, following a link; nothing when the path does not fit.
std::optional<bool> isSubFolder(const char* folder, const char* name)
{
    char path[PATH_MAX];
    if (!formatText(path, "%s%s", folder, name))
        return std::nullopt;
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

/// The name of a package file between its prefix and suffix, or nothing for another file.
std::optional<std::string_view> packageName(std::string_view file)
{
    if (!file.starts_with(kPackagePrefix))
        return std::nullopt;
    const size_t suffix = file.find(kPackageSuffix);
    if (suffix == std::string_view::npos || suffix + kPackageSuffix.size() != file.size())
        return std::nullopt;
    return file.substr(kPackagePrefix.size(), suffix - kPackagePrefix.size());
}

bool addName(SystemLoadFileList& list, std::string_view name)
{
    if (list.count >= kListRoom)
        return false;
    // Entry i of the record stands at 64 times i, the first at 64, past the count.
    copyText(list.names[list.count], name.substr(0, kNameRoom - 1));
    ++list.count;
    return true;
}

int listPackages(SystemLoadFileList& list)
{
    Folder folder{kPackageFolder};
    if (!folder)
        return -1;
    while (const dirent* entry = folder.next()) {
        const std::optional<std::string_view> name = packageName(entry->d_name);
        if (name && !addName(list, *name))
            break;
    }
    return list.count > 0 ? 0 : -1;
}

int listFolders(int type, SystemLoadFileList& list, Caller caller)
{
    const char* path = candidateFolder(type);
    Folder folder{path};
    if (!folder) {
        if (type == LOAD_FILE_ALG_CONFIG)
            logError(caller, "%s : Failed to open dir %s\n", caller.function, path);
        return -1;
    }
    while (const dirent* entry = folder.next()) {
        if (isDot(entry->d_name))
            continue;
        const std::optional<bool> isFolder = isSubFolder(path, entry->d_name);
        if (!isFolder)
            return fail(caller, "%s : Failed to creat link!\n", caller.function);
        if (*isFolder && !addName(list, entry->d_name))
            break;
    }
    return list.count > 0 ? 0 : -1;
}

/// A sub-folder's name.
using FolderName = std::array<char, NAME_MAX + 1>;

/// The sub-folder of @p path that a choice of @p name means: the one of that name, or else the first in reading order
/// whose name holds it, so that every listed folder can be chosen. False when there is none.
bool chooseFolder(const char* path, std::string_view name, FolderName& chosen)
{
    Folder folder{path};
    bool found = false;
    while (const dirent* entry = folder.next()) {
        const std::string_view candidate = entry->d_name;
        if (isDot(candidate) || !contains(candidate, name) || isSubFolder(path, entry->d_name) != true)
            continue;
        if (candidate == name || !found)
            copyText(chosen, candidate);
        if (candidate == name)
            return true;
        found = true;
    }
    return found;
}

int linkFolder(int type, const char* name, Caller caller)
{
    const char* link = kTuningKinds[type].link;
    const char* path = candidateFolder(type);
    if (!Folder{path})
        return fail(caller, "%s : Failed to open dir %s\n", caller.function, path);
    FolderName chosen{};
    if (!chooseFolder(path, name, chosen))
        return fail(caller, "%s : Failed to get source file %s to create link\n", caller.function, name);
    char target[kTargetRoom];
    if (!formatText(target, "%s%s", path, chosen.data()))
        return fail(caller, "%s : Failed to creat link path!\n", caller.function);
    // Only a link to a folder is replaced: one whose folder has gone, or a file in its place, stays, and the new one
    // fails, as the programs that read it expect.
    struct stat status {};
    if (!Folder{link} && lstat(link, &status) == 0)
        return fail(caller, "%s : Failed to create link %s\n", caller.function, link);
    // The new link is made beside the old and renamed over it, so that a power cut leaves one choice or the other.
    char fresh[kTargetRoom];
    if (!formatText(fresh, "%s.new", link))
        return fail(caller, "%s : Failed to creat link path!\n", caller.function);
    if (isLink(fresh))
        unlink(fresh);
    if (symlink(target, fresh) != 0 || rename(fresh, link) != 0) {
        unlink(fresh);
        return fail(caller, "%s : Failed to create link %s\n", caller.function, link);
    }
    return 0;
}

} // namespace

int System_getLoadFileList(SystemWrapper* thiz, int type, SystemLoadFileList* list)
{
    if (!thiz || !list)
        return KEL_FAIL("%s : input wrong!\n", __func__);
    if (!knownType(type))
        return -1;
    if (type == LOAD_FILE_ALGORITHM)
        return listPackages(*list);
    return listFolders(type, *list, Caller{__func__});
}

int System_setLoadFile(SystemWrapper* thiz, int type, const char* name)
{
    if (!thiz || !name)
        return KEL_FAIL("%s : input wrong!\n", __func__);
    if (!knownType(type))
        return -1;
    if (type == LOAD_FILE_ALGORITHM) {
        if (setBootParameter(kAlgorithmParameter, name) != 0)
            return KEL_FAIL("%s : setBootParameter failed\n", __func__);
    } else if (linkFolder(type, name, Caller{__func__}) != 0) {
        return -1;
    }
    KEL_WARN("System_setLoadFile >> algorithm = %s", name);
    return 0;
}

int System_getLoadFile(SystemWrapper* thiz, int type, char* name, int length)
{
    // Without room for a terminator there is no name to give.
    if (!thiz || !name || length < 1)
        return KEL_FAIL("%s : input wrong!\n", __func__);
    if (!knownType(type))
        return -1;
    if (type == LOAD_FILE_ALGORITHM) {
        if (getBootParameter(kAlgorithmParameter, name, length) != 0)
            return KEL_FAIL("%s : getBootParameter failed\n", __func__);
        return 0;
    }
    const char* link = kTuningKinds[type].link;
    if (!Folder{link})
        return KEL_FAIL("%s : link %s not exit\n", __func__, link);
    char target[kLinkRoom] = {};
    if (readlink(link, target, sizeof target - 1) < 0)
        return KEL_FAIL("%s : Failed to read link %s\n", __func__, link);
    const char* slash = strrchr(target, '/');
    if (!slash)
        return -1;
    copyText({name, static_cast<size_t>(length)}, slash + 1);
    return 0;
}
