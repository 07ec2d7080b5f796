#include "base/descriptor.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/sram_file.h>

#include <osa.h>

using namespace kel;

static_assert(sizeof(SramFileParam) == 20 && sizeof(SramFileTransfer) == 32);

namespace {

struct Creation {
    SramFileHandle file;
    SramFileParam param;
};

struct Transfer {
    SramFileHandle file;
    void* buffer;
    uint32_t length;
    uint32_t offset;
};
static_assert(sizeof(Creation) == 24 && sizeof(Transfer) == 16);

constexpr Request<Creation> KEM_SRAMFILE_IOC_CREATE{0xc0045100};
constexpr Request<SramFileHandle> KEM_SRAMFILE_IOC_DELETE{0xc0045101};
constexpr Request<Transfer> KEM_SRAMFILE_IOC_READ{0xc0045102};
constexpr Request<Transfer> KEM_SRAMFILE_IOC_WRITE{0xc0045103};

constexpr char kNullArgument[] = "para:pParam or phsramFile is NULL !\n";
constexpr char kNullName[] = "para:pParam->pSramFileName is NULL !\n";
constexpr char kNoDevice[] = "sramfileDevFd < 0 !\n";

constinit ShownNode node{"/dev/kemSramFile"};

int move(Request<Transfer> request, SramFileHandle file, const SramFileTransfer* range, Caller caller = {})
{
    if (!file || !range)
        return fail(caller, kNullArgument);
    if (!range->buffer)
        return fail(caller, kNullName);
    if (!node.file())
        return fail(caller, kNoDevice);
    Transfer transfer{file, range->buffer, range->length, range->offset};
    return node.file().request(request, transfer) == 0 ? 0 : fail(caller, "Fail to %s!\n", caller.function);
}

} // namespace

int KEL_sramfileInit()
{
    if (!exists(node.path())) {
        KEL_INFO("SramFile Dev not exists, status = %d\n", OSA_EFAIL);
        return 0;
    }
    return node.open() ? 0 : KEL_FAIL("Can't open %s \n", node.path());
}

int KEL_sramfileDeInit()
{
    node.withdraw();
    return 0;
}

int KEL_sramfileCreate(const SramFileParam* pParam, SramFileHandle* phsramFile)
{
    if (!pParam || !phsramFile)
        return KEL_FAIL(kNullArgument);
    if (!pParam->pSramFileName)
        return KEL_FAIL(kNullName);
    if (!node.file())
        return KEL_FAIL(kNoDevice);
    Creation creation{.param = *pParam};
    if (node.file().request(KEM_SRAMFILE_IOC_CREATE, creation) != 0)
        return KEL_FAIL("Fail to create sramFile: %s !\n", pParam->pSramFileName);
    *phsramFile = creation.file;
    return 0;
}

int KEL_sramfileDelete(SramFileHandle file)
{
    if (!file)
        return 0;
    if (!node.file())
        return KEL_FAIL(kNoDevice);
    return node.file().request(KEM_SRAMFILE_IOC_DELETE, file) == 0 ? 0 : KEL_FAIL("Fail to Delete sramfile!\n");
}

int KEL_sramFileRead(SramFileHandle file, const SramFileTransfer* transfer)
{
    return move(KEM_SRAMFILE_IOC_READ, file, transfer);
}

int KEL_sramFileWrite(SramFileHandle file, const SramFileTransfer* transfer)
{
    return move(KEM_SRAMFILE_IOC_WRITE, file, transfer);
}
