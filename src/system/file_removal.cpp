// Removing files for a reset: the keep-list and reset-dir lists read into memory, the walk that removes all that the
// keep-list does not name, and the plain deletion of a file or folder tree. A symbolic link is removed, never followed.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/reboot.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace kel;

namespace {

constexpr size_t kPathSize = 4096;
constexpr size_t kLineSize = 4096;

/// Regular files and symbolic links have S_IFREG set, and neither S_IFDIR nor S_IFIFO.
constexpr mode_t kFileOrLinkBits = S_IFREG | S_IFDIR | S_IFIFO;

/// The first match stops the walk there: the path and everything below it stay.
bool isKept(const char* path, const WhiteFileDes& keepList)
{
    for (const char* entry = keepList.buffer; *entry; entry += strlen(entry) + 1) {
        if (fnmatch(entry, path, FNM_PATHNAME | FNM_PERIOD) == 0) {
            KEL_INFO("whiteFile:%s\n", path);
            return true;
        }
    }
    return false;
}

/// Regular files and symbolic links: a link is removed itself, never followed.
bool isFileOrLink(const struct stat& status)
{
    return (status.st_mode & kFileOrLinkBits) == S_IFREG;
}

/// Calls `each` with the path of every entry of the open folder. An entry whose path would not fit is skipped.
template <class Each>
void forEachEntry(Folder& folder, const char* path, Each each)
{
    const size_t length = strlen(path);
    const bool endsInSlash = length > 0 && path[length - 1] == '/';
    while (const dirent* entry = folder.next()) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        char child[kPathSize];
        const int written = snprintf(child, sizeof child, "%s%s%s", path, endsInSlash ? "" : "/", entry->d_name);
        if (written < 0 || static_cast<size_t>(written) >= sizeof child)
            continue;
        each(child);
    }
}

/// Drops every line feed, carriage return and blank, and the final "/*" or "/" of a folder.
size_t trim(char* line)
{
    size_t kept = 0;
    for (const char* from = line; *from; ++from) {
        if (*from != '\n' && *from != '\r' && *from != ' ')
            line[kept++] = *from;
    }
    line[kept] = '\0';
    if (kept > 2) {
        if (line[kept - 2] == '/' && line[kept - 1] == '*')
            kept -= 2;
        else if (line[kept - 1] == '/')
            kept -= 1;
    } else if (kept == 2 && line[1] == '/') {
        kept = 1;
    }
    line[kept] = '\0';
    return kept;
}

/// The file's lines, not counting those that are a lone line feed; -1 when it does not open.
int countLines(const char* path)
{
    TextFile file{path};
    if (!file)
        return -1;
    int count = 0;
    char line[kLineSize];
    while (file.readLine(line)) {
        if (strcmp(line, "\n") != 0)
            ++count;
    }
    return count;
}

} // namespace

int paresWhiteFile(WhiteFileDes* des, const char* path)
{
    if (!des || !des->buffer || des->count < 0 || des->size < 0)
        return -1;
    TextFile file{path};
    if (!file)
        return KEL_FAIL("pares White File, fopen failed, path:%s.\n", path);
    // An entry with its terminator takes no more than the piece of the file that it came from and one byte, which
    // the count gives; the zero byte after the last entry ends the list. A file that grew after it was measured
    // would not fit, and is refused.
    const size_t room = static_cast<size_t>(des->count) + static_cast<size_t>(des->size);
    size_t used = 0;
    char line[kLineSize];
    while (file.readLine(line)) {
        const size_t length = trim(line);
        if (length == 0)
            continue;
        if (length + 1 > room - used)
            return KEL_FAIL("pares White File, the file changed, path:%s.\n", path);
        memcpy(des->buffer + used, line, length + 1);
        used += length + 1;
    }
    return 0;
}

int creatWhiteFileDes(const char* path, WhiteFileDes* des)
{
    if (!path || !des)
        return -1;
    struct stat status {};
    const int size = stat(path, &status) == 0 ? static_cast<int>(status.st_size) : -1;
    if (size < 1)
        return KEL_FAIL("creat White FileDes, get File Size failed, path = %s, size = %d.\n", path, size);
    const int count = countLines(path);
    if (count < 1)
        return KEL_FAIL("creat White FileDes, get File Size failed, path = %s, size = %d.\n", path, count);
    const size_t room = static_cast<size_t>(count) + static_cast<size_t>(size);
    *des = {.buffer = Buffer<char>{room + 1}.release(), .count = count, .size = size};
    if (!des->buffer)
        return KEL_FAIL("creat White FileDes, malloc failed, p1 = %d.\n", static_cast<int>(room));
    // A list of blank lines names nothing: as a keep-list it would let the walk take everything.
    if (paresWhiteFile(des, path) != 0 || des->buffer[0] == '\0') {
        destroyWhiteFileDes(des);
        return KEL_FAIL("creat White FileDes, pares White File failed, p1 = %s.\n", path);
    }
    return 0;
}

void destroyWhiteFileDes(WhiteFileDes* des)
{
    if (!des || !des->buffer)
        return;
    OSA_memUFree(std::exchange(des->buffer, nullptr));
}

void traverseMatchWhiteFile(const char* path, const WhiteFileDes* keepList)
{
    if (!path || !keepList || !keepList->buffer || isKept(path, *keepList))
        return;
    struct stat status {};
    if (lstat(path, &status) != 0)
        return;
    if (isFileOrLink(status)) {
        if (const int result = remove(path); result != 0)
            logError(Caller{"oneMatchWhiteFile"}, "one Match White File, remove failed, ret = %d.\n", result);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return;
    {
        Folder folder{path};
        if (!folder)
            return;
        forEachEntry(folder, path, [keepList](const char* child) { traverseMatchWhiteFile(child, keepList); });
    }
    // Fails while something below was kept, and the folder stays.
    rmdir(path);
}

void dealWhiteFileDes(const WhiteFileDes* resetDirs, const WhiteFileDes* keepList)
{
    if (!resetDirs || !resetDirs->buffer)
        return;
    for (const char* entry = resetDirs->buffer; *entry; entry += strlen(entry) + 1)
        traverseMatchWhiteFile(entry, keepList);
}

int KEL_deleteFile(const char* path)
{
    if (!path)
        return -1;
    struct stat status {};
    if (lstat(path, &status) != 0)
        return -1;
    if (isFileOrLink(status)) {
        if (remove(path) == 0)
            return 0;
        return KEL_FAIL("remove pPath failed\n");
    }
    if (!S_ISDIR(status.st_mode))
        return 0;
    if (Folder folder{path}; folder)
        forEachEntry(folder, path, [](const char* child) { KEL_deleteFile(child); });
    return rmdir(path) == 0 ? 0 : -1;
}

void KEL_deleteConfig(const char* folder)
{
    static constexpr std::string_view kKept[] = {
        "/mnt/mtd/Config/Account1Sec",     "/mnt/backup/Config/Account2Sec",
        "/mnt/mtd/Config/Sha1Account1Sec", "/mnt/backup/Config/Sha1Account2Sec",
        "/mnt/mtd/Config/UserInfo1",       "/mnt/mtd/Config/UserInfo2",
        "/mnt/mtd/Config/network",         "/mnt/mtd/Config/network1",
        "/mnt/backup/Config/network",      "/mnt/backup/Config/network2",
        "/mnt/mtd/Config/network2",        "/mnt/mtd/Config/deviceInfo",
    };
    if (!folder)
        return;
    struct stat status {};
    if (lstat(folder, &status) != 0)
        return;
    if (isFileOrLink(status)) {
        KEL_deleteFile(folder);
        return;
    }
    if (!S_ISDIR(status.st_mode))
        return;
    Folder entries{folder};
    if (!entries)
        return;
    forEachEntry(entries, folder, [](const char* child) {
        KEL_INFO("is_AccountSec_file path is %s\n", child);
        for (const std::string_view kept : kKept) {
            if (kept == child) {
                KEL_INFO("result is true\n");
                return;
            }
        }
        KEL_deleteFile(child);
    });
}
