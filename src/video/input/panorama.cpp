// The stitching calibration files of a panorama camera: listed and read on the chip that makes them, fetched by the
// master, and saved on the chip of the channel.
#include "video/input/transport.h"

#include "base/descriptor.h"
#include "base/replacement.h"
#include "base/text.h"
#include "core/adapter/call.h"

#include <kel/channel_map.h>
#include <kel/video_input.h>

#include <osa.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kel;
using namespace kel::video;

namespace {

constexpr char kMadeFolder[] = "/var/tmp/avsp";
constexpr char kSavedFolder[] = "/mnt/appdata/avsp/";
constexpr std::string_view kFilePrefix = "camera";
/// A calibration file is far smaller; the bound keeps a size from the peer from wrapping an allocation.
constexpr uint32_t kMaxFileSize = 64U << 20;

/// The save request: the first 76 bytes read as an AvsFileParam on the slave.
struct SaveRecord {
    AvsFileParam param;
    uint8_t reserved76[52];
    uint32_t result;
    uint32_t physicalChannel;
};
static_assert(sizeof(AvsFileList) == 548 && offsetof(AvsFileList, names) == 36);
static_assert(sizeof(AvsSingleFile) == 72 && offsetof(AvsSingleFile, name) == 8);
static_assert(sizeof(AvsFileParam) == 76 && offsetof(AvsFileParam, data) == 64 && offsetof(AvsFileParam, size) == 72);
static_assert(sizeof(SaveRecord) == 136 && offsetof(SaveRecord, result) == 128);

/// A plain file name in a fixed field: never a path, so that a peer's or caller's name stays in its folder.
bool isPlainName(std::span<const char> field)
{
    const std::string_view name = textIn(field);
    return name.size() < field.size() && !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos;
}

/// The path of a file in a folder, or false when the name is not plain.
bool pathIn(std::span<char> path, const char* folder, std::span<const char> name, Caller caller)
{
    if (!isPlainName(name)) {
        logError(caller, "invalid file name\n");
        return false;
    }
    // The folder and a name of 63 characters fit.
    formatText(path, "%s/%s", folder, textIn(name).data());
    return true;
}

adapter::Call callTo(uint32_t chip, AdapterCommand command)
{
    return {chip, ADAPTER_MODULE_VIDEO_INPUT, command, OSA_TIMEOUT_FOREVER, true};
}

/// Stores a fetched file under the folder of made files.
int storeFetched(const AvsSingleFile& file, std::span<const char> name)
{
    if (access(kMadeFolder, F_OK) != 0) {
        KEL_INFO("making dir %s\n", kMadeFolder);
        if (mkdir(kMadeFolder, 0777) != 0)
            return KEL_FAIL("mkdir failed\n");
    }
    if (isLink(kMadeFolder))
        return KEL_FAIL("mkdir failed\n");
    char path[128];
    if (!pathIn(path, kMadeFolder, name, Caller{}))
        return OSA_EFAIL;
    const Descriptor out = Descriptor::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (!out)
        return KEL_FAIL("open file %s failed\n", path);
    const ssize_t written = out.write(ConstBytes{file.data, file.size});
    if (written != ssize_t(file.size))
        return KEL_FAIL("write file %s %d not equal %d\n", path, int(written), int(file.size));
    if (!out.sync())
        KEL_ERROR("file sync failed\n");
    return 0;
}

} // namespace

int KEL_Videoin_avsGetFileListLocal(AvsFileList* list)
{
    if (!list)
        return KEL_FAIL("pParams is null\n");
    Folder folder{kMadeFolder};
    if (!folder || isLink(kMadeFolder))
        return KEL_FAIL("open dir %s failed\n", kMadeFolder);
    while (const dirent* entry = folder.next()) {
        if (list->count >= AVS_FILES_MAX)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || !name.starts_with(kFilePrefix))
            continue;
        struct stat status {};
        if (fstatat(folder.fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        char path[128];
        formatText(path, "%s/%s", kMadeFolder, entry->d_name);
        const Descriptor file = Descriptor::open(path, O_RDONLY | O_NOFOLLOW);
        if (!file) {
            KEL_ERROR("open %s failed\n", path);
            continue;
        }
        const int64_t size = file.size();
        copyText(list->names[list->count], name);
        list->sizes[list->count] = uint32_t(std::max<int64_t>(size, 0));
        ++list->count;
    }
    return 0;
}

int KEL_Videoin_avsGetFileListAdapter(unsigned channel, AvsFileList* list)
{
    if (!list)
        return KEL_FAIL("pParams is null\n");
    adapter::Message<AvsFileList> message{};
    ChnMapInfo where{};
    if (const int status = KEL_chnMapGetInfo(channel, &where); status != 0) {
        KEL_ERROR("KEL_chnMapGetInfo error\n");
        return status;
    }
    if (const int status = message.send(callTo(where.chip, kPanoramaList)); status != 0)
        return status;
    const AvsFileList& reply = message.payload;
    if (message.header.length < sizeof reply || reply.count > AVS_FILES_MAX)
        return KEL_FAIL("invalid file list\n");
    *list = reply;
    return 0;
}

int KEL_Videoin_avsGetSingleFileLocal(AvsSingleFile* file)
{
    if (!file)
        return KEL_FAIL("pParams is null\n");
    char path[128];
    if (!pathIn(path, kMadeFolder, file->name, Caller{}))
        return OSA_EFAIL;
    const Descriptor in = Descriptor::open(path, O_RDONLY | O_NOFOLLOW);
    if (!in || isLink(kMadeFolder))
        return KEL_FAIL("open file %s failed\n", path);
    if (const int64_t size = in.size(); size > int64_t(file->size))
        return KEL_FAIL("file size is not equal %d %d\n", int(size), int(file->size));
    const ssize_t got = in.read(Bytes{file->data, file->size});
    if (got != ssize_t(file->size))
        return KEL_FAIL("file read size not equal %d  %d\n", int(got), int(file->size));
    return 0;
}

int KEL_Videoin_avsGetSingleFileAdapter(unsigned chip, unsigned index, const AvsFileList* list)
{
    if (!list)
        return KEL_FAIL("pParmas is NULL\n");
    if (index >= AVS_FILES_MAX)
        return KEL_FAIL("index is too big %u\n", index);
    const uint32_t size = list->sizes[index];
    if (size > kMaxFileSize || !isPlainName(list->names[index]))
        return KEL_FAIL("invalid file %u\n", index);
    const adapter::LargeMessage message{sizeof(AvsSingleFile) + size};
    if (!message)
        return OSA_EFAIL;
    auto& file = message.head<AvsSingleFile>();
    file.size = size;
    copyText(file.name, textIn(list->names[index]));
    if (const int status = message.send(callTo(chip, kPanoramaFile)); status != 0)
        return status;
    // A file the slave could not give is not here: the caller must not take it as fetched.
    if (file.result != 0)
        return KEL_FAIL("get avs single pic failed\n");
    // The slave's record may not grow the file beyond what came back.
    const uint32_t replied = message.header().length;
    if (replied < sizeof(AvsSingleFile) || file.size > replied - sizeof(AvsSingleFile) || file.size > size)
        return KEL_FAIL("invalid file %u\n", index);
    return storeFetched(file, list->names[index]);
}

int KEL_Videoin_saveAvsFileLocal(unsigned, const AvsFileParam* param)
{
    if (!param)
        return KEL_FAIL("pParams is NULL\n");
    if (!isPlainName(param->name) || (param->size && !param->data))
        return KEL_FAIL("invalid file name\n");
    // The stored path is cut to 63 characters, as it has always been.
    char path[64];
    formatText(path, "%s%s", kSavedFolder, textIn(param->name).data());
    // A file saved again must stay whole through a power cut, so the new content takes the old one's place whole.
    Replacement out{path, 0644};
    if (!out)
        return KEL_FAIL("open file failed\n");
    const ssize_t written = out.file().write(ConstBytes{static_cast<const uint8_t*>(param->data), param->size});
    if (written != ssize_t(param->size))
        return KEL_FAIL("write avs file %d not equal %d\n", int(written), int(param->size));
    if (!out.commit()) {
        KEL_ERROR("file sync error\n");
        return OSA_EFAIL;
    }
    return 0;
}

int KEL_Videoin_saveAvsFileAdapter(unsigned channel, const AvsFileParam* param)
{
    if (!param)
        return KEL_FAIL("pParams is NULL\n");
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return KEL_FAIL("get chnMap failed\n");
    if (param->size > kMaxFileSize || (param->size && !param->data) || !isPlainName(param->name))
        return KEL_FAIL("invalid file\n");
    const adapter::LargeMessage message{sizeof(SaveRecord) + param->size};
    if (!message)
        return OSA_EFAIL;
    auto& record = message.head<SaveRecord>();
    memcpy(record.param.name, param->name, sizeof record.param.name);
    record.param.size = param->size;
    record.physicalChannel = where.channel;
    if (param->size)
        memcpy(message.payload().data() + sizeof record, param->data, param->size);
    if (const int status = message.send(callTo(where.chip, kPanoramaSave)); status != 0)
        return status;
    if (record.result != 0)
        KEL_ERROR("call adapter save avs file failed\n");
    return int(record.result);
}

int VIDEOIN_saveAvsFile(unsigned channel, const AvsFileParam* param)
{
    if (!param)
        return KEL_FAIL("pParams is NULL\n");
    ChnMapInfo where{};
    if (KEL_chnMapGetInfo(channel, &where) != 0)
        return KEL_FAIL("get chnMap failed\n");
    if (where.chip != 0) {
        if (KEL_Videoin_saveAvsFileAdapter(channel, param) != 0)
            return KEL_FAIL("adapter save avs file failed\n");
        return 0;
    }
    if (KEL_Videoin_saveAvsFileLocal(where.channel, param) != 0)
        return KEL_FAIL("save avs file failed\n");
    return 0;
}

int kel::video::handlePanorama(AdapterMsgHeader& request)
{
    constexpr Caller kLogName{"VIDEOINPUT_adapterSlaveProc"};
    const uint32_t length = request.length;
    uint8_t* payload = reinterpret_cast<uint8_t*>(&request + 1);
    switch (request.command) {
    case kPanoramaList: {
        auto* list = adapter::payloadAs<AvsFileList>(request, kLogName);
        if (!list)
            return OSA_EFAIL;
        if (KEL_Videoin_avsGetFileListLocal(list) != 0)
            return fail(kLogName, "KEL_Videoin_avsGetFileListLocal err\n");
        return 0;
    }
    case kPanoramaFile: {
        auto* file = adapter::payloadAs<AvsSingleFile>(request, kLogName);
        if (!file)
            return OSA_EFAIL;
        // The data area is what the master sent, whatever size the record claims.
        file->result = file->size <= length - sizeof *file ? KEL_Videoin_avsGetSingleFileLocal(file) : OSA_EFAIL;
        if (file->result != 0)
            logError(kLogName, "KEL_Videoin_avsGetSigleFileLocal err\n");
        return 0;
    }
    case kPanoramaSave: {
        auto* record = adapter::payloadAs<SaveRecord>(request, kLogName);
        if (!record)
            return OSA_EFAIL;
        record->param.data = payload + sizeof *record;
        record->result = record->param.size <= length - sizeof *record
                             ? KEL_Videoin_saveAvsFileLocal(record->physicalChannel, &record->param)
                             : OSA_EFAIL;
        if (record->result != 0)
            logError(kLogName, "KEL_Videoin_saveAvsFileLocal err\n");
        return 0;
    }
    default:
        return OSA_EFAIL;
    }
}
