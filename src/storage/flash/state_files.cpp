// The state files of /tmp through which processes share the upgrade's state: whether one runs, and the backup scheme.
#include "base/descriptor.h"
#include "base/log.h"
#include "storage/flash/state.h"

#include <kel/flash.h>

#include <osa.h>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace kel;
using namespace kel::flash;

namespace {

constexpr char kUpgradeFile[] = "/tmp/upgrade_ing";
constexpr char kBackupVerFile[] = "/tmp/backupVer";
constexpr mode_t kStateFileMode = 0777;

/// A word file of /tmp that several processes map, kept open by each reader.
class StateFile {
public:
    constexpr explicit StateFile(const char* path) : path_{path} {}

    static constexpr int kMissing = 1;

    /// 0 with the file's word, kMissing when the file is absent or empty, -1 for a failure.
    int read(uint32_t& value, Caller caller = {})
    {
        if (fd_ < 0) {
            if (access(path_, F_OK) != 0)
                return kMissing;
            fd_ = Descriptor::open(path_, O_RDWR).release();
            if (fd_ < 0)
                return fail(caller, "open %s failed\n", path_);
        }
        // An empty file has no page to map: touching one would end the process.
        if (FileRef{fd_}.size() <= 0)
            return kMissing;
        const Mapping word{FileRef{fd_}, 0, sizeof(uint32_t), PROT_READ};
        if (!word) {
            Descriptor{fd_}.close();
            fd_ = -1;
            return fail(caller, "mmap %s failed\n", path_);
        }
        memcpy(&value, word.bytes().data(), sizeof value);
        return 0;
    }

private:
    const char* path_;
    int fd_ = -1;
};

constinit StateFile upgradeFile{kUpgradeFile};
constinit StateFile backupVerFile{kBackupVerFile};

} // namespace

int Flash_writeUpgradeFlag(uint32_t value)
{
    const Descriptor file = Descriptor::open(kUpgradeFile, O_RDWR | O_CREAT, kStateFileMode);
    if (!file)
        return KEL_FAIL("open %s failed\n", kUpgradeFile);
    // A shared mapping needs the word to exist in the file; readers map it with one page.
    if (file.size() < static_cast<int64_t>(sizeof value) && ftruncate(file.fd(), sizeof value) != 0)
        return KEL_FAIL("mmap %s failed\n", kUpgradeFile);
    const Mapping word{file, 0, sizeof value, PROT_READ | PROT_WRITE};
    if (!word)
        return KEL_FAIL("mmap %s failed\n", kUpgradeFile);
    memcpy(word.bytes().data(), &value, sizeof value);
    return 0;
}

int KEL_checkUpgradeMap()
{
    uint32_t value = 0;
    if (const int found = upgradeFile.read(value); found != 0)
        return found == StateFile::kMissing ? 0 : OSA_EFAIL;
    if (value > kOtherUpgrading) {
        KEL_WARN("upgrade flag is unknown\n");
        return 0;
    }
    return static_cast<int>(value);
}

int KEL_writeBackupVer(uint32_t version)
{
    const Descriptor file = Descriptor::open(kBackupVerFile, O_RDWR | O_CREAT, kStateFileMode);
    if (!file)
        return KEL_FAIL("open %s failed\n", kBackupVerFile);
    return file.writeAll(bytesOf(version)) ? 0 : OSA_EFAIL;
}

int KEL_readBackupVer(uint8_t* version)
{
    if (!version)
        return OSA_EFAIL;
    uint32_t value = 0;
    if (backupVerFile.read(value) != 0)
        return OSA_EFAIL;
    *version = static_cast<uint8_t>(value); // Readers take the first byte of the word.
    return 0;
}
