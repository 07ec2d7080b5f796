// Raw EEPROM objects: a chip's file system behind a table of functions, always in the newer inode layout.
#include "storage/eeprom/raw_eeprom.h"

#include "base/buffer.h"
#include "base/counted.h"
#include "base/log.h"
#include "storage/eeprom/file_system.h"

#include <kel/eeprom.h>
#include <kel/misc.h>

static_assert(sizeof(RawEeprom) == 9 * 4 && offsetof(RawEeprom, status) == 8 * 4);
static_assert(sizeof(eeParam) == 20 && offsetof(eeParam, eeChipStride) == 8);
static_assert(sizeof(pEepromInfo) == 20 && sizeof(RawEepromCaps) == 12);

namespace kel::eefs {
namespace {

/// One flag for each chip, and one for the single chip in front.
constinit bool erased[EEFS_MAX_CHIPS + 1]{};

} // namespace

bool& erasedFlag(int chip)
{
    return erased[chip + 1];
}

FileSystem& fileSystem(int chip)
{
    return chip == FileSystem::kSingleChip ? *FileSystem::single(FileSystem::Newer)
                                           : *FileSystem::ofChip(chip, FileSystem::Newer);
}

RawEepromObject* objectOf(RawEeprom* thiz)
{
    return thiz && thiz->priv ? reinterpret_cast<RawEepromObject*>(thiz) : nullptr;
}

int refuseNull(Caller caller)
{
    return fail(caller, "param is NULL\n");
}

} // namespace kel::eefs

using namespace kel;
using namespace kel::eefs;

namespace {

constexpr uint32_t KEM_MISC_IOCGET_EEPROM_INFO = 0xc0044d50;

constinit pEepromInfo singleInfo{};
constinit pEepromInfo chipInfos[EEFS_MAX_CHIPS]{};

// Not a Counted object: word 0 points to the chip's public record, which every object of the chip shares and the file
// copies take, with a signed count of the chip's creates; a release ends its own object and the mount whatever that
// count says.
constexpr CountPolicy kChipCreates{.signedCount = true};

References<kChipCreates> createsOf(pEepromInfo& info)
{
    return References<kChipCreates>{info.refCount};
}

int Eeprom_addref(RawEeprom* thiz)
{
    if (!objectOf(thiz))
        return KEL_FAIL("para:thiz is NULL\n");
    return createsOf(*thiz->priv).addRef();
}

int Eeprom_Release(RawEeprom* thiz)
{
    RawEepromObject* self = objectOf(thiz);
    if (!self)
        return KEL_FAIL("para:pEepromInfo is NULL\n");
    pEepromInfo& info = *thiz->priv;
    if (createsOf(info).drop() == Dropped::TooMany)
        KEL_ERROR("No more eeprom to release(ref=%d)!\n", info.refCount);
    if (self->chip == FileSystem::kSingleChip)
        EEFS_LibExit();
    else
        EEFS_MultLibExit(self->chip);
    info = {.refCount = info.refCount, .info0 = 0, .pageSize = 0, .info2 = 0, .capacity = 0};
    OSA_memUFree(self);
    return 0;
}

int Eeprom_Getcaps(RawEeprom* thiz, RawEepromCaps* caps)
{
    if (!objectOf(thiz) || !caps)
        return KEL_FAIL("para:pEepromInfo is NULL\n");
    const pEepromInfo& info = *thiz->priv;
    *caps = {.info0 = info.info0, .capacity = info.capacity, .pageSize = info.pageSize};
    return 0;
}

int Eeprom_Read(RawEeprom* thiz, const char* folder)
{
    RawEepromObject* self = objectOf(thiz);
    if (!self || !folder)
        return refuseNull();
    uint32_t count = 0;
    if (fileSystem(self->chip).fileCount(&count) != 0 || count == 0) {
        KEL_WARN("Fail to GetFileCount or Eeprom FileCount = 0\n");
        return -1;
    }
    KEL_INFO(" Number of File : %d\n", count);
    for (uint32_t n = 0; n < count; ++n) {
        const int result = self->chip == FileSystem::kSingleChip
                               ? KEL_RawEepromRdById(thiz->priv, n, folder)
                               : KEL_MultRawEepromRdById(thiz->priv, n, folder, self->chip);
        if (result != 0) {
            KEL_INFO("write %d in %d error\n", n, count);
            return result;
        }
    }
    return 0;
}

int Eeprom_EarseChip(RawEeprom* thiz)
{
    RawEepromObject* self = objectOf(thiz);
    if (!self)
        return refuseNull();
    // Even an erase that stopped half-way has taken the head.
    erasedFlag(self->chip) = true;
    const int result = self->chip == FileSystem::kSingleChip ? EEFS_LibEarseChip() : EEFS_MultLibEarseChip(self->chip);
    return result == 0 ? 0 : KEL_FAIL("Fail to erase eepromChip!\n");
}

int Eeprom_Dump(RawEeprom* thiz)
{
    RawEepromObject* self = objectOf(thiz);
    if (!self)
        return refuseNull();
    if (self->chip == FileSystem::kSingleChip)
        EEFS_LibDump();
    else
        EEFS_MultLibDump(self->chip);
    return 0;
}

int Eeprom_MultWrite(RawEeprom* thiz, const char* path, const void* buffer, uint32_t length)
{
    return store(thiz, path, buffer, length);
}

/// Allocates an object over a chip, mounts the chip and fills the slots. Null when either fails.
RawEepromObject* makeObject(int chip, pEepromInfo& info, Caller caller = {})
{
    Buffer<RawEepromObject> object{1};
    if (!object) {
        logError(caller, "OSA_memCalloc( sizeof(RawFlash) ) failed!");
        return nullptr;
    }
    // A chip that is mounted already keeps its head copy, and with it what an erase has left to do.
    const bool fresh = !fileSystem(chip).isMounted();
    EepromChipAttr attr{};
    const int mounted = chip == FileSystem::kSingleChip ? EEFS_LibInit(&attr) : EEFS_MultLibInit(&attr, chip);
    if (mounted != 0)
        return nullptr;
    if (fresh)
        erasedFlag(chip) = false;
    object->chip = chip;
    object->table = {.priv = &info,
                     .addRef = Eeprom_addref,
                     .release = Eeprom_Release,
                     .getCaps = Eeprom_Getcaps,
                     .read = Eeprom_Read,
                     .write = chip == FileSystem::kSingleChip ? Eeprom_Write : Eeprom_MultWrite,
                     .eraseChip = Eeprom_EarseChip,
                     .dump = Eeprom_Dump,
                     .status = 0};
    createsOf(info).share();
    info.info0 = attr.info0;
    info.pageSize = attr.pageSize;
    info.info2 = attr.info2;
    info.capacity = attr.capacity;
    return object.release();
}

} // namespace

int getEepromInfo(eeParam* info)
{
    if (!info)
        return -1;
    if (KEL_miscIoctl(KEM_MISC_IOCGET_EEPROM_INFO, info) < 0)
        return KEL_FAIL("get EEPROM NUM failed\n");
    return 0;
}

int createRawEeprom(const void* desc, RawEeprom** object)
{
    if (!desc || !object)
        return -1;
    *object = nullptr;
    singleInfo = {};
    RawEepromObject* made = makeObject(FileSystem::kSingleChip, singleInfo);
    if (!made)
        return -1;
    *object = &made->table;
    return 0;
}

int createRawMultEeprom(const RawEepromDesc* desc, RawEeprom** object)
{
    if (!desc || !object)
        return -1;
    *object = nullptr;
    eeParam param{};
    if (getEepromInfo(&param) != 0)
        return KEL_FAIL("Fail to get EEPROM number\n");
    const uint64_t chip = desc->index + uint64_t{param.eeChipStride} * desc->group;
    if (chip >= param.eeDevNum || chip >= EEFS_MAX_CHIPS)
        return -1;
    RawEepromObject* made = makeObject(static_cast<int>(chip), chipInfos[chip]);
    if (!made)
        return -1;
    *object = &made->table;
    return 0;
}

int Eeprom_Write(RawEeprom* thiz, const char* path, const void* buffer, uint32_t length)
{
    return store(thiz, path, buffer, length);
}
