// Memory for a firmware upgrade, taken from what the media pipeline reserves. Each chip family has its own back-end,
// chosen by the SoC type and, within a type, by the product category, in the one table of platforms.h. The memory is
// never given back, but on the traffic camera's video input: the upgrade ends in a reboot.
#include "base/descriptor.h"
#include "base/log.h"
#include "system/memory/platforms.h"
#include "system/memory/reserve.h"

#include <kel/product.h>
#include <kel/system.h>
#include <kel/video_traffic.h>
#include <kel/video_transport.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kel;
using namespace kel::memory;

namespace {

constexpr uint32_t kA5sLimit = 0x2000000;
constexpr uint16_t kA5sProductKind = 32;
constexpr size_t kProductKindWord = 4; ///< The 16-bit field at byte 8 of the product information.
constexpr uint32_t kUpperHalf = 0x80000000;
constexpr size_t kMapsLineSize = 256;
/// What a mapping that the kernel refuses for want of memory gives up before it is tried again.
constexpr uint32_t kStepDown = 0x500000;

struct IavMemory {
    uint32_t basePhysical;
    uint32_t maxSize;
};
constexpr Request<IavMemory> IAV_IOC_GET_MEM_INFO{0x800476f1};
constexpr Request<void> IAV_IOC_HANG_UP{0x76f0};

/// The partition driver's record of the DSP's memory.
struct PartitionInfo {
    uint32_t freeStart;
    uint32_t freeSize;
    uint32_t dspCodeAddress;
    uint32_t dspCodeLength;
};
constexpr Request<PartitionInfo> KEM_PARTION_GET_INFO{0xc0045803};

constinit void* ExtMemVirAddr = nullptr;

uint32_t iavSize()
{
    const Descriptor iav = Descriptor::open("/dev/iav");
    if (!iav) {
        logError(Caller{"System_getMaxExtMem"}, "open /dev/iav fail !\n");
        return 0;
    }
    IavMemory memory{};
    if (iav.request(IAV_IOC_GET_MEM_INFO, memory) != 0) {
        logError(Caller{"System_getMaxExtMem"}, "Fail to get mem info!\n");
        return 0;
    }
    return std::min(memory.maxSize, kA5sLimit);
}

/// The DM814x partition queries: the free memory that the DSP's partition leaves.
uint32_t partitionSize(Caller caller)
{
    static constexpr char kPartition[] = "/dev/kemPartion";
    const Descriptor partition = Descriptor::open(kPartition);
    if (!partition)
        return uint32_t(fail(caller, "Can't open %s\n", kPartition));
    PartitionInfo info{};
    if (partition.request(KEM_PARTION_GET_INFO, info) != 0)
        return uint32_t(fail(caller, "Get partion info  failed\n"));
    logLine(Level::Info, "[%s]: MaxMemSize = %u\n", caller.function, info.freeSize);
    return info.freeSize;
}

constexpr Caller kSizeQuery{"System_getMaxExtMem"};

/// The size of a back-end that maps a pool of media blocks, or 0 after saying so.
uint32_t extMem(uint32_t size)
{
    if (size == 0)
        logError(kSizeQuery, "get Max Ext Mem fail\n");
    return size;
}

/// The size of a back-end that maps a buf zone, or 0 after saying so.
uint32_t bufMem(uint32_t size)
{
    if (size == 0)
        logError(kSizeQuery, "get Max Buf Mem fail\n");
    return size;
}

/// The size that the platform's row finds; its lines name the size query.
uint32_t sizeOf(const PlatformRow& row, SystemWrapper* thiz)
{
    switch (row.size.source) {
    case Size::Unsupported:
        break;
    case Size::Nothing:
        return 0;
    case Size::Fixed:
        return row.size.fixed;
    case Size::Iav:
        return iavSize();
    case Size::Hi3559AV100FreeMMZ:
        return System_getHi3559AV100FreeMMZ();
    case Size::Hi3519AV100:
        return extMem(System_getMaxExtMemHi3519AV100());
    case Size::MMZ:
        return System_getMaxExtMemMMZ();
    case Size::Hi3519V101:
        return extMem(System_getMaxExtMemHi3519V101());
    case Size::BufHi3559AV100:
        return bufMem(System_getMaxBufMemHi3559AV100());
    case Size::BufHi3519V101:
        return bufMem(System_getMaxBufMemHi3519V101());
    case Size::BufHi3516DV300:
        return bufMem(System_getMaxBufMemHi3516DV300());
    case Size::Hi351xV2:
        return System_getMaxExtMemHi351xV2();
    case Size::QX7200:
        return System_getMaxExtMemQX7200();
    case Size::Partition:
        return partitionSize(kSizeQuery);
    case Size::VideoInput:
        return VIDEOIN_getMaxExtMemNRV(thiz);
    }
    logWarning(kSizeQuery, "this platform does not support exMalloc\n");
    return 0;
}

/// The A5s family's reservation: the DSP is halted and its memory mapped. `limit` bounds the length.
void* mapA5s(uint32_t length, bool clampLimit, Caller caller)
{
    const Descriptor iav = Descriptor::open("/dev/iav");
    if (!iav) {
        logError(caller, "open /dev/iav fail !\n");
        return nullptr;
    }
    IavMemory memory{};
    if (iav.request(IAV_IOC_GET_MEM_INFO, memory) != 0) {
        logError(caller, "Get basePhyAddr = %x, maxSize = %x!\n", memory.basePhysical, memory.maxSize);
        return nullptr;
    }
    const uint32_t limit = clampLimit ? std::min(memory.maxSize, kA5sLimit) : memory.maxSize;
    if (length > limit) {
        logError(caller, "Invalide param: size = %x \n", length);
        return nullptr;
    }
    if (iav.request(IAV_IOC_HANG_UP) != 0) {
        logError(caller, "HANG_UP dsp  failed!\n");
        return nullptr;
    }
    const Descriptor mem = Descriptor::open("/dev/mem", O_RDWR | O_SYNC);
    if (!mem) {
        logError(caller, "Open /dev/mem error !\n");
        return nullptr;
    }
    // The mapping outlives the descriptor: it is the upgrade's buffer until the reboot.
    Mapping mapping{mem, memory.basePhysical, length, PROT_READ | PROT_WRITE};
    if (!mapping) {
        logError(caller, "mmap error!\n");
        return nullptr;
    }
    return mapping.release().data();
}

void* System_exMallocA5s(uint32_t length)
{
    return mapA5s(length, true, Caller{"System_exMallocA5s"});
}

/// On the platforms whose size query reserves, the reservation is what it reserved.
void* System_exMallocHi351x(const PlatformRow& row, uint32_t length)
{
    if (row.flags & kReserves) {
        KEL_INFO("ExtMemVirAddr[%p]\n", ExtMemVirAddr);
        return ExtMemVirAddr;
    }
    return System_exMallocHi351xMMZ(length, row.flags & kStopsAfter);
}

int refuseNullObject(Caller caller = {})
{
    return fail(caller, "para: thiz or pOpt is NULL\n");
}

} // namespace

Platform kel::memory::platform()
{
    return {KEL_productGetHwidInfo(HWID_SOC_TYPE), KEL_productGetHwidInfo(HWID_CATEGORY)};
}

void kel::memory::keep(void* address)
{
    ExtMemVirAddr = address;
}

void* kel::memory::kept()
{
    return ExtMemVirAddr;
}

int kel::memory::askVideoDaemon(uint32_t command, FerrowMsg& reply, Caller caller)
{
    reply = FerrowMsg{.channel = 0, .command = command, .words = {}};
    uint32_t length = sizeof reply;
    if (VIDEOFerrow_sendMsg(&reply, &length, 1) != 0)
        return fail(caller, "Fail to send message!\n");
    if (reply.command != command)
        return fail(caller, "The data type %d isn't correct!\n", int(reply.command));
    return 0;
}

int kel::memory::sendStop()
{
    FerrowMsg msg{.channel = 0, .command = kStopMedia, .words = {}};
    uint32_t length = sizeof msg;
    return VIDEOFerrow_sendMsg(&msg, &length, 1) == 0 ? 0 : -1;
}

void* kel::memory::mapMemory(const char* node, uint64_t address, uint32_t& length, bool stepDown, Caller caller)
{
    const Descriptor memory = Descriptor::open(node, O_RDWR | O_SYNC);
    if (!memory) {
        logError(caller, "Open %s error !\n", node);
        return nullptr;
    }
    // The mapping outlives the descriptor: it is the upgrade's buffer until the reboot.
    for (;;) {
        void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd(), off_t(address));
        if (at != MAP_FAILED)
            return at;
        const int error = errno;
        if (stepDown && error == ENOMEM && length > kStepDown) {
            length -= kStepDown;
            KEL_INFO("mmap too big, try[%u]\n", length);
            continue;
        }
        logError(caller, "mmap error[%d]: %s. size[%u] offset[0x%08x]\n", error, strerror(error), length,
                 uint32_t(address));
        return nullptr;
    }
}

void* kel::memory::reserveRange(size_t size)
{
    void* at = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}

bool kel::memory::mapOver(int fd, void* at, uint64_t address, size_t length)
{
    return mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, off_t(address)) == at;
}

extern "C" {

KEL_API void System_getMemRange(const char* line, uint32_t* start, uint32_t* end)
{
    if (!line) {
        KEL_WARN("szMemInfo is NULL \n");
        return;
    }
    char* rest = nullptr;
    const unsigned long low = std::strtoul(line, &rest, 16);
    // The second piece begins after the "-"; without one the end reads from the same text's end.
    const char* dash = std::strchr(line, '-');
    const unsigned long high = dash ? std::strtoul(dash + 1, nullptr, 16) : 0;
    if (start)
        *start = uint32_t(low);
    if (end)
        *end = uint32_t(high);
}

KEL_API int System_getMarloFreeSpace(uint32_t* size)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%u/maps", unsigned(getpid()));
    FILE* maps = std::fopen(path, "r");
    if (!maps) {
        const int error = errno;
        return KEL_FAIL("open %s error[%d]: %s\n", path, error, strerror(error));
    }
    const Platform p = kel::memory::platform();
    const bool wholeSpace = p.dsp == 45 || p.dsp == 54;
    char line[kMapsLineSize];
    uint32_t previousStart = 0, previousEnd = 0;
    if (!std::fgets(line, sizeof line, maps))
        KEL_ERROR("OSA_fgets in System_getMarloFreeSpace failed \n");
    else
        System_getMemRange(line, &previousStart, &previousEnd);
    uint32_t largest = 0, upStart = 0, upEnd = 0, downStart = 0, downEnd = 0;
    while (std::fgets(line, sizeof line, maps)) {
        // A line longer than the buffer goes on in the next read: only a line's head names a range.
        const bool whole = std::strchr(line, '\n') != nullptr;
        uint32_t start = 0, end = 0;
        System_getMemRange(line, &start, &end);
        if (!wholeSpace && start > kUpperHalf)
            break;
        const uint32_t hole = start - previousEnd;
        if (start >= previousEnd && hole > largest) {
            largest = hole;
            downStart = previousStart;
            downEnd = previousEnd;
            upStart = start;
            upEnd = end;
        }
        previousStart = start;
        previousEnd = end;
        while (!whole && std::fgets(line, sizeof line, maps) && !std::strchr(line, '\n')) {
        }
    }
    std::fclose(maps);
    largest &= ~(kPage - 1);
    KEL_INFO("max_size[0x%x] up[0x%08x-0x%08x] down[0x%08x-0x%08x]\n", largest, upStart, upEnd, downStart, downEnd);
    if (size)
        *size = largest;
    return 0;
}

KEL_API uint32_t System_getMaxExtMem(SystemWrapper* thiz)
{
    if (!thiz) {
        (void)refuseNullObject();
        return 0;
    }
    const Platform p = platform();
    const PlatformRow& row = rowOf(p.dsp, p.category);
    if (row.flags & kSignalsInit)
        kill(1, SIGRTMIN);
    const uint32_t size = sizeOf(row, thiz);
    VIDEOINPUT_binderSetUpgrade();
    return size;
}

KEL_API void* System_exMalloc(SystemWrapper* thiz, uint32_t length)
{
    if (!thiz) {
        (void)refuseNullObject();
        return nullptr;
    }
    const Platform p = platform();
    const PlatformRow& row = rowOf(p.dsp, p.category);
    switch (row.take) {
    case Take::Unsupported:
        break;
    case Take::Nothing:
        return nullptr;
    case Take::A5s:
        return System_exMallocA5s(length);
    case Take::Hi351x:
        return System_exMallocHi351x(row, length);
    case Take::Hi351xV2:
        return System_exMallocHi351xV2();
    case Take::QX7200:
        return System_exMallocQX7200(length);
    case Take::DM814xIPC:
        return System_exMallocDM814xIPC(length);
    case Take::DM814xSD:
        return System_exMallocDM814xSD(length);
    case Take::VideoInput:
        return VIDEOIN_exMallocNRV(thiz, length);
    case Take::Corvx:
        return System_exMallocCorvx(length);
    case Take::Apq8053:
        return System_exMallocApq8053(length);
    }
    KEL_WARN("this platform does not support exMalloc");
    return nullptr;
}

KEL_API int System_exFreeNRV(SystemWrapper* thiz, void* address)
{
    if (!thiz)
        return refuseNullObject();
    const auto [dsp, category] = platform();
    if (dsp == 9 && category == 1)
        return VIDEOIN_exFreeNRV(thiz, address);
    if (dsp == 9 && category == 3) {
        logLine(Level::Warning, "System_exFree  SD!!!! \n");
        return -1;
    }
    KEL_WARN("this platform does not support exFreeMalloc");
    return -1;
}

KEL_API void* exMalloc(uint32_t length)
{
    const int dsp = KEL_productGetHwidInfo(HWID_SOC_TYPE);
    if (dsp != 10 && dsp != 11) {
        KEL_WARN("this platform does not support exMalloc\n");
        return nullptr;
    }
    ProductInfo info{};
    if (KEL_productGetInfo(&info) != 0 || info.words[kProductKindWord] != kA5sProductKind)
        return nullptr;
    return mapA5s(length, false, Caller{"System_exMallocA5s"});
}
}
