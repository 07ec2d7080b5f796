// The lens object: the one user of the lens file system in a process, holding the partition's image.
#include "base/buffer.h"
#include "base/lasting.h"
#include "base/sync.h"
#include "storage/export_file.h"
#include "storage/lens/export.h"
#include "storage/lens/lens_fs.h"

#include <memory>

using namespace kel;
using namespace kel::lens;

static_assert(sizeof(LenFlash_t) == 8 * 4 && offsetof(LenFlash_t, dump) == 7 * 4 && sizeof(LenFlashCaps) == 16);

struct LenFlashPriv {
    uint32_t count = 0; ///< 0 while there is no object.
    Buffer<> image;
    Semaphore turn; ///< One operation at a time.
    LenFsDesc desc{};
    std::unique_ptr<LenFlash_t> object;
};

namespace {

constexpr int kTurnWaitMs = 1000;

constinit Lasting<LenFlashPriv> record;

void clearRecord()
{
    LenFS_Deinit();
    record->count = 0;
    record->image = {};
    record->turn.destroy();
    record->desc = {};
    record->object.reset();
}

int refuseArguments(Caller caller = {})
{
    return fail(caller, "Invalid input param!\n");
}

int refuseObject(Caller caller = {})
{
    return fail(caller, "Invalid input lenFlash Obj!\n");
}

bool isOurs(const LenFlashPriv* priv)
{
    return priv == &*record && record->count != 0;
}

/// The semaphore, held to the end of the scope, once the arguments and the object have passed.
class Turn {
public:
    Turn(const LenFlash_t* thiz, bool argumentsHold, Caller caller = {})
    {
        if (!thiz || !argumentsHold)
            logError(caller, "Invalid input param!\n");
        else if (!isOurs(thiz->priv))
            logError(caller, "Invalid input lenFlash Obj!\n");
        else if (!record->turn.wait(kTurnWaitMs))
            logError(caller, "Failed to get sem!\n");
        else
            held_ = true;
    }
    ~Turn()
    {
        if (held_)
            record->turn.post();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    explicit operator bool() const { return held_; }
    /// For release, which deletes the semaphore.
    void forget() { held_ = false; }

private:
    bool held_ = false;
};

int checkState(LenFlashPriv& priv, Caller caller = {})
{
    return LenFS_checkState(priv.image.data()) == 0 ? 0 : fail(caller, "Failed to check lens FS state!\n");
}

int LenFlash_addref(LenFlash_t* thiz)
{
    const Turn turn{thiz, true};
    if (!turn)
        return OSA_EFAIL;
    ++thiz->priv->count;
    return 0;
}

int LenFlash_Release(LenFlash_t* thiz)
{
    Turn turn{thiz, true};
    if (!turn)
        return OSA_EFAIL;
    turn.forget();
    clearRecord();
    return 0;
}

int LenFlash_getCpas(LenFlash_t* thiz, LenFlashCaps* caps)
{
    const Turn turn{thiz, caps != nullptr};
    if (!turn)
        return OSA_EFAIL;
    const LenFsDesc& desc = thiz->priv->desc;
    *caps = {desc.flashType, desc.partSize, desc.ersSize, desc.rwSize};
    return 0;
}

int readAll(LenFlashPriv& priv, const char* dir)
{
    const int count = LenFS_getFilesCount(priv.image.data());
    if (count == 0)
        return KEL_FAIL("No file exists in lens partition!\n");
    KEL_INFO("Total files num: %d\n", count);
    int result = 0;
    for (int index = 0; index < count; ++index) {
        if (LenFlash_exportFileByIndex(&priv, dir, index) != 0)
            result = OSA_EFAIL;
    }
    return result;
}

int LenFlash_read(LenFlash_t* thiz, const char* name, const char* dir)
{
    const Turn turn{thiz, dir != nullptr};
    if (!turn)
        return OSA_EFAIL;
    LenFlashPriv& priv = *thiz->priv;
    if (checkState(priv) != 0)
        return OSA_EFAIL;
    if (name) {
        const int index = LenFS_getFilesIndex(name, priv.image.data());
        if (index < 0)
            return KEL_FAIL("File[name: %s] does not exist in lens partition, read failed!\n", name);
        if (LenFlash_exportFileByIndex(&priv, dir, index) != 0)
            return OSA_EFAIL;
    } else if (readAll(priv, dir) != 0) {
        return OSA_EFAIL;
    }
    KEL_INFO("Successed to read from lens partition!\n");
    return 0;
}

int LenFlash_write(LenFlash_t* thiz, const char* name, const void* data, int length)
{
    const Turn turn{thiz, name && data && length > 0};
    if (!turn)
        return OSA_EFAIL;
    LenFlashPriv& priv = *thiz->priv;
    if (checkState(priv) != 0)
        return OSA_EFAIL;
    const LenFsFile file{name, data, static_cast<uint32_t>(length),
                         check_dataSum(static_cast<const uint8_t*>(data), length)};
    if (const int index = LenFS_getFilesIndex(name, priv.image.data()); index >= 0) {
        KEL_INFO("Filename[%s] exists[Id=%d], update it!\n", name, index);
        if (LenFS_updateFiles(index, &file, priv.image.data()) != 0)
            return KEL_FAIL("Failed to update files!\n");
    } else {
        KEL_INFO("Filename[%s] does not exist, add it!\n", name);
        if (LenFS_addFile2Tail(&file, priv.image.data()) != 0)
            return KEL_FAIL("Failed to add file!\n");
    }
    KEL_INFO("Successed to write to lens partition!\n");
    return 0;
}

int LenFlash_erase(LenFlash_t* thiz)
{
    const Turn turn{thiz, true};
    if (!turn)
        return OSA_EFAIL;
    if (const int result = LenFS_clearAllFiles(thiz->priv->image.data()); result != 0) {
        KEL_ERROR("Failed to clear all files!\n");
        return result;
    }
    KEL_INFO("Successed to erase lens partition!\n");
    return 0;
}

int LenFlash_dump(LenFlash_t* thiz)
{
    const Turn turn{thiz, true};
    if (!turn)
        return OSA_EFAIL;
    return checkState(*thiz->priv) == 0 ? LenFS_dumpFsInfo(thiz->priv->image.data()) : OSA_EFAIL;
}

int LenFlash_exportSingleFile(const LenFsFile& file, const char* dir, int index)
{
    if (!file.data || !file.name || file.length == 0)
        return KEL_FAIL("Invalid fileInfo: buf=%p, fileName=%p, size=%d\n", file.data, file.name,
                        static_cast<int>(file.length));
    const auto* data = static_cast<const uint8_t*>(file.data);
    if (const uint32_t sum = check_dataSum(data, static_cast<int>(file.length)); sum != file.sum)
        return KEL_FAIL("Sum check is wrong: actual[%d], original[%d]\n", static_cast<int>(sum),
                        static_cast<int>(file.sum));
    // The name stands in its sub-header's field, which the image holds whole.
    if (exportFile(dir, {file.name, LENFS_NAME_SIZE}, bytesAt(data, file.length), kExportPathSize) != 0)
        return OSA_EFAIL;
    KEL_INFO("Exported file info: {\nIndex: %d\nSize:  %#x\nPath:  %s\nName:  %s\n}\n", index, file.length, dir,
             file.name);
    return 0;
}

int fillRecord(LenFlashPriv& priv)
{
    if (LenFS_Init(&priv.desc) != 0)
        return KEL_FAIL("LenFS init failed!\n");
    priv.image = Buffer<>{priv.desc.partSize};
    if (!priv.image)
        return KEL_FAIL("Failed to assign memory for lenFlash buf!\n");
    if (!priv.turn.create(0))
        return KEL_FAIL("Failed to create hsem!\n");
    return 0;
}

} // namespace

int LenFlash_exportFileByIndex(LenFlashPriv* priv, const char* dir, int index)
{
    if (!priv || !dir || index < 0)
        return refuseArguments();
    if (!isOurs(priv))
        return refuseObject();
    LenFsFile file{};
    if (LenFS_getSingleFileInfo(priv->image.data(), index, &file) != 0)
        return KEL_FAIL("Failed to get file info(FileNo=%d)!\n", index);

    return LenFlash_exportSingleFile(file, dir, index) == 0 ? 0 : KEL_FAIL("Failed to export file[fileNo=%d]\n", index);
}

int createRawLenFlash(const void* desc, LenFlash_t** obj)
{
    if (record->count != 0) {
        KEL_WARN("Already exist a instance to operate with Lens Flash!\n");
        if (obj)
            *obj = nullptr;
        return OSA_EFAIL;
    }
    if (!desc || !obj)
        return refuseArguments();
    record->object.reset(new (std::nothrow) LenFlash_t{});
    if (!record->object)
        return KEL_FAIL("Failed to assign memory for LenFlash Obj!\n");

    if (fillRecord(*record) != 0) {
        clearRecord();
        *obj = nullptr;
        return OSA_EFAIL;
    }

    *record->object = {.priv = &*record,
                       .addRef = LenFlash_addref,
                       .release = LenFlash_Release,
                       .getCaps = LenFlash_getCpas,
                       .read = LenFlash_read,
                       .write = LenFlash_write,
                       .erase = LenFlash_erase,
                       .dump = LenFlash_dump};
    record->count = 1;
    *obj = record->object.get();
    record->turn.post();
    return 0;
}
