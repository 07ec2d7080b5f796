// The kill-shut line: an FPGA setting per channel that must survive reboots and firmware upgrades. The FPGA forgets it
// at every start, so the value also stands in four attribute files on different storage areas, and each read or write
// mends a copy that lost its line from another one.
#include "video/input/ipc/families.h"

#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/log.h"
#include "base/replacement.h"
#include "base/text.h"

#include <kel/fpga.h>
#include <kel/utility.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;

static_assert(sizeof(KillShutLineOption) == 12 && offsetof(KillShutLineOption, noSync) == 8);

namespace {

constexpr char kStaging[] = "/var/tmp/autoFix/";
constexpr char kStagingStore[] = "/var/tmp/autoFix/KillShutLine/";
constexpr char kAutoFixArea[] = "/mnt/afix/autoFix/";
constexpr char kAutoFixBackupArea[] = "/mnt/afix/autoFixBackup/";
constexpr char kFlashStore[] = "/mnt/mtd/KillShutLine/";
constexpr char kFlashFile[] = "/mnt/mtd/KillShutLine/Config";
constexpr char kBackupStore[] = "/mnt/backup/KillShutLine/";
constexpr char kBackupFile[] = "/mnt/backup/KillShutLine/Config";

constexpr uint32_t kStoreA = 0x1;
constexpr uint32_t kStoreB = 0x2;
constexpr uint32_t kStoreC = 0x4;
constexpr uint32_t kStoreD = 0x8;

/// The files in the order of their bits, which is the order in which they are trusted.
constexpr std::array<const char*, 4> kStoreFiles{
    "/mnt/afix/autoFix/KillShutLine/Config", "/mnt/afix/autoFixBackup/KillShutLine/Config", kFlashFile, kBackupFile};

constexpr unsigned kLastChannel = 3;
/// A name or a value, with its terminator.
constexpr size_t kFieldSize = 16;
/// A line as the files are read, with its terminator: a longer line comes in pieces.
constexpr size_t kLineSize = 128;
constexpr size_t kKeptLines = 4;
/// The path of an entry of an auto-fix area, with its terminator.
constexpr size_t kEntryPathSize = 64;
/// What one read of a file copied into the staging tree moves.
constexpr size_t kCopyPiece = 256 * 1024;

/// The FPGA's record of the line.
struct KillLineRecord {
    uint32_t kind; ///< 4.
    uint32_t channel;
    int32_t value;
};
static_assert(sizeof(KillLineRecord) == 12);
constexpr uint32_t kKillLineKind = 4;

using Name = FixedText<kFieldSize>;
using Field = std::array<char, kFieldSize>;

int32_t decimal(const char* text)
{
    return int32_t(strtol(text, nullptr, 10));
}

/// Makes the folder and those on its way, as the files' readers expect them. False when one could not be made.
bool makeFolders(const char* folder)
{
    std::array<char, kLineSize> path{};
    if (!copyText(path, folder))
        return false;
    for (char* slash = strchr(path.data() + 1, '/');; slash = strchr(slash + 1, '/')) {
        if (slash)
            *slash = '\0';
        if (mkdir(path.data(), 0777) != 0 && errno != EEXIST)
            return false;
        if (!slash || !slash[1])
            return true;
        *slash = '/';
    }
}

/// Copies one file of an auto-fix area into the staging tree, in pieces of the buffer's size.
void stageFile(const char* source, const char* name, Bytes buffer)
{
    const Descriptor from = Descriptor::open(source, O_RDONLY);
    if (!from) {
        KEL_WARN_BARE("OSA_fileOpen fail \n");
        return;
    }
    ssize_t count = from.read(buffer);
    if (count < 0) {
        KEL_WARN_BARE("read fail\n");
        return;
    }
    const FixedText<kLineSize> target{"%s/%s", kStaging, name};
    KEL_INFO("path=%s\n", target.c_str());
    const Descriptor to = Descriptor::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kFopenMode);
    if (!to) {
        logError(Caller{"VIDEOINPUT_autoFixFile_copy"}, "Failed to open %s file!\n", target.c_str());
        return;
    }
    while (count > 0) {
        if (!to.writeAll(buffer.first(size_t(count)))) {
            KEL_WARN_BARE("write fail\n");
            return;
        }
        count = from.read(buffer);
        if (count < 0)
            KEL_WARN_BARE("read fail\n");
    }
}

/// Saves the line into one of the stores that are files of their own. @return 0 or the save's result.
int saveStore(const char* folder, const char* file, const char* name, const char* value)
{
    const int status = VIDEOINPUT_saveAttribute(folder, name, value);
    if (status != 0)
        logError(Caller{"VIDEOINPUT_saveKillShutLine"}, "Save %s to %s error.\n", name, file);
    return status;
}

/// Rebuilds an auto-fix area from the staging tree, which first takes the area's own top-level files.
int saveArea(const char* area, const char* name, int flag)
{
    KEL_INFO("Save %s \n", area);
    int status = VIDEOINPUT_autoFixFile_copy(area);
    if (status == 0)
        status = reload_files_cramfs(kStaging, area, flag);
    if (status != 0)
        logError(Caller{"VIDEOINPUT_saveKillShutLine"}, "Save %s to %s error.\n", name, area);
    return status;
}

} // namespace

int VIDEOINPUT_getAttribute(const char* path, const char* name, char* value)
{
    if (!path || !name || !value)
        return KEL_FAIL("Invalid parameter\n");
    TextFile file{path};
    if (!file) {
        const int cause = errno;
        KEL_INFO(" %s fopen fail\n", path);
        return cause == ENOENT ? -2 : OSA_EFAIL;
    }
    std::array<char, kLineSize> line{};
    bool found = false;
    while (!found && file.readLine(line))
        found = strstr(line.data(), name) != nullptr;
    if (!found)
        return OSA_EFAIL;

    // Both halves are scanned into buffers of a whole line, so that no line can overrun them; the length test
    // then refuses what the caller's 16 bytes cannot hold.
    std::array<char, kLineSize> key{};
    std::array<char, kLineSize> text{};
    if (sscanf(line.data(), "%127s = %127s\n", key.data(), text.data()) < 2)
        text[0] = '\0';
    const size_t length = strlen(text.data());
    if (length + 1 > kFieldSize)
        return KEL_FAIL("Buffer length must longer than %u\n", unsigned(length));
    strncpy(value, text.data(), kFieldSize - 1);
    value[kFieldSize - 1] = '\0';
    return 0;
}

int VIDEOINPUT_saveAttribute(const char* directory, const char* name, const char* value)
{
    if (!directory)
        return KEL_FAIL("Input filename is null\n");
    if (!name || !value)
        return KEL_FAIL("Invalid parameter\n");
    // The staging tree under /var/tmp is gone after each start, so its parents are made as well.
    if (!exists(directory) && !makeFolders(directory))
        return KEL_FAIL("mkdir %s error\n", directory);
    std::array<char, kLineSize> path{};
    if (!formatText(path, "%sConfig", directory))
        return KEL_FAIL("Open and create failed\n");
    const FixedText<kLineSize> newLine{"%s = %s\n", name, value};

    std::array<std::array<char, kLineSize>, kKeptLines> kept{};
    size_t count = 0;
    bool replaced = false;
    {
        FILE* stream = fopen(path.data(), "r+e");
        if (!stream) {
            stream = fopen(path.data(), "we");
            if (!stream)
                return KEL_FAIL("Open and create failed\n");
            // A new file: there is nothing old that a cut could lose.
            fputs(newLine.c_str(), stream);
            fclose(stream);
            return 0;
        }
        TextFile file = TextFile::borrowing(stream);
        std::array<char, kLineSize> line{};
        while (file.readLine(line)) {
            if (count == kKeptLines)
                continue;
            if (strstr(line.data(), name)) {
                copyText(line, newLine.view());
                replaced = true;
            }
            kept[count++] = line;
        }
        fclose(stream);
    }

    // The file holds every channel's line, so it is replaced whole: a cut leaves the old file or the new one.
    Replacement replacement{path.data(), kFopenMode};
    FILE* out = replacement.stream();
    if (!out)
        return KEL_FAIL("fopen error:%s\n", strerror(errno));
    if (!replaced)
        fputs(newLine.c_str(), out);
    while (count > 0)
        fputs(kept[--count].data(), out);
    if (!replacement.commit())
        return KEL_FAIL("fopen error:%s\n", strerror(errno));
    return 0;
}

int VIDEOINPUT_autoFixFile_copy(const char* directory)
{
    Buffer<uint8_t> buffer{kCopyPiece};
    if (!buffer) {
        KEL_ERROR_BARE("Fail to malloc data!\n");
        return OSA_EFAIL;
    }
    if (!directory) {
        KEL_ERROR_BARE("%s is not exist!\n", "(null)");
        return OSA_EFAIL;
    }
    Folder folder{directory};
    if (!folder) {
        KEL_ERROR_BARE("%s is not exist!\n", directory);
        return OSA_EFAIL;
    }
    while (const dirent* entry = folder.next()) {
        std::array<char, kEntryPathSize> path{};
        if (!formatText(path, "%s/%s", directory, entry->d_name))
            continue;
        struct stat status {};
        if (stat(path.data(), &status) != 0) {
            KEL_WARN_BARE("Can NOT get the file stat\n");
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            KEL_INFO("%s is a directory\n", path.data());
            continue;
        }
        // A pipe or a node would block the read or never end it.
        if (!S_ISREG(status.st_mode))
            continue;
        KEL_INFO("path=%s\n", path.data());
        if (access(path.data(), F_OK) != 0) {
            KEL_INFO("%s not find \n", path.data());
            continue;
        }
        stageFile(path.data(), entry->d_name, Bytes{buffer.data(), buffer.size()});
    }
    return 0;
}

int VIDEOINPUT_saveKillShutLine(const KillShutLineOption* option, uint32_t mask)
{
    if (!option)
        return KEL_FAIL("Option is NULL.\n");
    if (option->channel > kLastChannel)
        return KEL_FAIL("para error: channel is %d.\n", option->channel);
    const Name name{"Channel%d", option->channel};
    const Name value{"%d", option->value};

    // Each store stands on its own: one that fails does not keep the value from the others.
    int first = 0;
    const auto note = [&first](int status) {
        if (first == 0)
            first = status;
    };
    const int staged = VIDEOINPUT_saveAttribute(kStagingStore, name.c_str(), value.c_str());
    if (staged != 0) {
        KEL_ERROR("Save %s to %s error.\n", name.c_str(), kStagingStore);
        note(staged);
    }
    // The auto-fix areas are rebuilt from the staging tree, which lacks the line when its save failed.
    if (staged == 0 && (mask & kStoreA))
        note(saveArea(kAutoFixArea, name.c_str(), 0));
    if (staged == 0 && (mask & kStoreB))
        note(saveArea(kAutoFixBackupArea, name.c_str(), 1));
    if (mask & kStoreC)
        note(saveStore(kFlashStore, kFlashFile, name.c_str(), value.c_str()));
    if (mask & kStoreD)
        note(saveStore(kBackupStore, kBackupFile, name.c_str(), value.c_str()));
    return first;
}

namespace kel::video::ipc {

int VIDEOINPUT_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option)
{
    return VIDEOINPUT_setKillShutLine(thiz, option, Caller{});
}

int VIDEOINPUT_setKillShutLine(VideoInput* thiz, const KillShutLineOption* option, Caller caller)
{
    if (!thiz || !thiz->priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    if (!option)
        return OSA_EFAIL;
    auto* fpga = static_cast<FpgaHandle>(thiz->priv->hFpga);
    if (!fpga)
        return fail(caller, "hFpga is NULL!\n");
    if (option->channel > kLastChannel)
        return fail(caller, "para error: channel is %d.\n", option->channel);

    KillLineRecord record{kKillLineKind, option->channel, option->value};
    if (KEL_fpgaSetConfig(fpga, IOCTL_SET_KILL_LINE, &record) < 0)
        return fail(caller, "KEL_fpgaSetConfig failed\n");
    if (option->noSync) {
        KEL_INFO("NO Need to sync Param\n");
        return 0;
    }

    const Name name{"Channel%d", option->channel};
    uint32_t mask = 0;
    for (size_t store = 0; store < kStoreFiles.size(); ++store) {
        Field stored{};
        if (VIDEOINPUT_getAttribute(kStoreFiles[store], name.c_str(), stored.data()) != 0 ||
            decimal(stored.data()) != option->value)
            mask |= 1U << store;
    }
    if (mask == 0) {
        KEL_INFO("Param is Same , NO Save\n");
        return 0;
    }
    KEL_INFO("ShutKIllline Para is different, Need save mask = 0x%x \n", mask);
    // The FPGA holds the value now; a copy that could not be written is mended by the next set or get.
    (void)VIDEOINPUT_saveKillShutLine(option, mask);
    return 0;
}

int VIDEOINPUT_getKillShutLine(VideoInput* thiz, KillShutLineOption* option)
{
    return VIDEOINPUT_getKillShutLine(thiz, option, Caller{});
}

int VIDEOINPUT_getKillShutLine(VideoInput* thiz, KillShutLineOption* option, Caller caller)
{
    if (!thiz || !thiz->priv)
        return fail(caller, "Parameter thiz or thiz->priv is NULL!\n");
    if (!option)
        return fail(caller, "Option is NULL.\n");
    if (option->channel > kLastChannel)
        return fail(caller, "para error: channel is %d.\n", option->channel);

    const Name name{"Channel%d", option->channel};
    Field stored{};
    const auto read = [&](const char* file) { return VIDEOINPUT_getAttribute(file, name.c_str(), stored.data()); };
    if (read(kStoreFiles[0]) == 0) {
        option->value = decimal(stored.data());
        return 0;
    }
    if (read(kStoreFiles[1]) == 0) {
        option->value = decimal(stored.data());
        (void)VIDEOINPUT_saveKillShutLine(option, kStoreA | kStoreB);
        return 0;
    }
    KEL_INFO("KillLine Param is not save in mnt/afix/\n");
    if (read(kFlashFile) == 0) {
        option->value = decimal(stored.data());
        return 0;
    }
    const int status = read(kBackupFile);
    if (status == 0) {
        option->value = decimal(stored.data());
        (void)VIDEOINPUT_saveAttribute(kFlashStore, name.c_str(), stored.data());
        return 0;
    }
    logError(caller, "Get %s from %s error.\n", name.c_str(), kBackupFile);
    return status;
}

} // namespace kel::video::ipc
