// The media memory of the chip families whose driver lists its zones and blocks, or answers on its MMZ node: a pool
// of the video buffers or a free zone, given up by the video daemon and mapped through the memory nodes.
#include "base/descriptor.h"
#include "system/memory/media_listing.h"
#include "system/memory/reserve.h"

#include <sys/mman.h>

#include <algorithm>

using namespace kel;
using namespace kel::memory;

namespace {

constexpr char kMmzNode[] = "/dev/mmz_userdev";
constexpr char kMemNode[] = "/dev/mem";
constexpr char kCachedNode[] = "/dev/cachemem";

/// The MMZ driver's answer: the reserved media area, base and size first; the two-block form lists up to four blocks
/// of it, {address, size} at a stride of 64 bytes.
struct MmzBlock {
    uint32_t physical;
    uint32_t size;
    uint32_t reserved[14];
};
static_assert(sizeof(MmzBlock) == 64);
constexpr Request<MmzBlock> MMZ_GET_INFO{0x8040750a};
constexpr Request<MmzBlock[]> MMZ_GET_BLOCKS{0x8040750a};
constexpr size_t kMmzBlocks = 4;

/// A pool or zone that a size query found, and how its log names addresses.
struct Pool {
    uint64_t start = 0;
    uint64_t size = 0;
};

uint32_t wholePages(Pool pool)
{
    return uint32_t(std::min<uint64_t>(pool.size, UINT32_MAX)) & ~(kPage - 1);
}

/// The steps after a size query found its pool: the video daemon lets the memory go, the length is what the pool
/// and the process's largest free range allow in whole pages, and the mapping is kept for exMalloc. The length, or 0.
uint32_t reservePool(Pool pool, const char* node, bool holeSearch, Caller caller)
{
    uint32_t length = wholePages(pool);
    FerrowMsg reply{};
    if (askVideoDaemon(kStopMedia, reply, caller) != 0)
        return 0;
    if (holeSearch) {
        uint32_t hole = 0;
        if (System_getMarloFreeSpace(&hole) != 0) {
            logError(caller, "get hole fail\n");
            return 0;
        }
        length = std::min(length, hole) & ~(kPage - 1);
        KEL_INFO("user space free size = %u bytes\n", length);
    }
    void* mapped = mapMemory(node, pool.start, length, true, caller);
    if (!mapped)
        return 0;
    keep(mapped);
    KEL_INFO("max ext size = %u bytes, phyaddr[0x%08llx] viraddr[%p]\n", length,
             static_cast<unsigned long long>(pool.start), mapped);
    return length;
}

/// The largest block whose line holds one of the names; a later one replaces it only when strictly larger. With
/// `sum`, all of them together, at the first one's address.
bool findBlocks(std::initializer_list<std::string_view> names, bool sum, Pool& pool, Caller caller)
{
    MediaListing listing;
    if (!listing) {
        logError(caller, "open file[%s] error\n", kMediaListing);
        return false;
    }
    bool found = false;
    for (MediaLine line; listing.next(line);) {
        if (line.kind != MediaLine::Block || std::none_of(names.begin(), names.end(), [&](std::string_view name) {
                return line.text.find(name) != line.text.npos;
            }))
            continue;
        const uint64_t size = line.range.size();
        if (sum && found) {
            pool.size += size;
        } else if (!found || size > pool.size) {
            pool = {line.range.start, size};
        }
        found = true;
    }
    return found;
}

bool startsWith(std::string_view text, std::string_view head)
{
    return text.substr(0, head.size()) == head;
}

/// The zones whose name begins with "buf": one that ends where the kept one begins joins it, else the largest stays.
bool findBufZone(Pool& pool, Caller caller)
{
    MediaListing listing;
    if (!listing) {
        logError(caller, "open file[%s] error\n", kMediaListing);
        return false;
    }
    bool found = false;
    for (MediaLine line; listing.next(line);) {
        if (line.kind != MediaLine::Zone || !startsWith(line.name, "buf"))
            continue;
        const uint64_t size = line.range.size();
        KEL_INFO("zone %.*s: PhyAddr[0x%08llx] size %llu Bytes\n", int(line.name.size()), line.name.data(),
                 static_cast<unsigned long long>(line.range.start), static_cast<unsigned long long>(size));
        if (found && line.range.end + 1 == pool.start)
            pool = {line.range.start, pool.size + size};
        else if (!found || size > pool.size)
            pool = {line.range.start, size};
        found = true;
    }
    return found;
}

/// The buf zone, and the free tail of the zone named "anonymous" after its last block; the two form one area when
/// the anonymous zone ends where the buf zone begins, else the larger of them is taken whole. The last block is the
/// last one listed after the anonymous zone's line, whichever zone holds it: one that lies outside the anonymous zone
/// means that zone holds none of its own, and nothing is taken.
bool findBufAndAnonymous(Pool& pool, Caller caller)
{
    Pool buf;
    const bool haveBuf = findBufZone(buf, caller);
    MediaListing listing;
    if (!listing)
        return false;
    bool haveAnonymous = false, haveBlock = false;
    MediaRange anonymous, lastBlock;
    for (MediaLine line; listing.next(line);) {
        if (line.kind == MediaLine::Zone && !haveAnonymous && startsWith(line.name, "anonymous")) {
            anonymous = line.range;
            haveAnonymous = true;
        } else if (line.kind == MediaLine::Block && haveAnonymous) {
            lastBlock = line.range;
            haveBlock = true;
        }
    }
    if (!haveAnonymous) {
        pool = buf;
        return haveBuf;
    }
    if (haveBlock && (lastBlock.end < anonymous.start || lastBlock.end > anonymous.end)) {
        logError(caller, "Anony didn't have MMB, MMB:0x%x in others(buf)\n", uint32_t(lastBlock.end));
        return false;
    }
    const Pool tail =
        haveBlock ? Pool{lastBlock.end + 1, anonymous.end - lastBlock.end} : Pool{anonymous.start, anonymous.size()};
    if (haveBuf && anonymous.end + 1 == buf.start)
        pool = {tail.start, tail.size + buf.size};
    else
        pool = !haveBuf || tail.size > buf.size ? tail : buf;
    KEL_INFO("buf Maxsize: %u Bytes, StartPhyAddr[0x%08x], EndAnony:0x%x, EndMMB:0x%x, BeginBuf:0x%x\n",
             uint32_t(pool.size), uint32_t(pool.start), uint32_t(anonymous.end), uint32_t(lastBlock.end),
             uint32_t(buf.start));
    return pool.size != 0;
}

int readMmz(const Descriptor& mmz, std::span<MmzBlock> blocks)
{
    return blocks.size() == 1 ? mmz.request(MMZ_GET_INFO, blocks[0]) : mmz.request(MMZ_GET_BLOCKS, blocks);
}

} // namespace

uint32_t kel::memory::System_getMaxExtMemMMZ()
{
    // A step of the size query itself, which its lines name.
    const Caller caller{"System_getMaxExtMem"};
    const Descriptor mmz = Descriptor::open(kMmzNode);
    if (!mmz) {
        logError(caller, "open /dev/mmz_userdev fail!\n");
        return 0;
    }
    MmzBlock info{};
    const int result = mmz.request(MMZ_GET_INFO, info);
    if (result != 0) {
        logError(caller, "Fail to get mem info!\n");
        logError(caller, "Invalide param: basePhyAddr = %x,maxSize = %x %d\n", info.physical, info.size, result);
        return 0;
    }
    return info.size;
}

uint32_t kel::memory::System_getMaxExtMemHi3519V101()
{
    Pool pool;
    if (!findBlocks({"UserPool"}, false, pool, {})) {
        KEL_ERROR("get Max UserPool fail\n");
        return 0;
    }
    KEL_INFO("UserPool size: %u Bytes, PhyAddr[0x%08x]\n", uint32_t(pool.size), uint32_t(pool.start));
    const uint32_t length = wholePages(pool);
    KEL_INFO("Free Space %u Bytes, %u MB\n", length, length >> 20);
    KEL_INFO("Phy addr = 0x%08x\n", uint32_t(pool.start));
    return reservePool(pool, kMemNode, true, {});
}

uint32_t kel::memory::System_getMaxExtMemHi3519AV100()
{
    Pool pool;
    const bool ipCamera = platform().category == 2;
    if (ipCamera) {
        if (!findBlocks({"VbPool", "vb_pool", "vb_pool_sup_nc"}, true, pool, {}))
            return 0;
        KEL_INFO("Total VB pool size: %u Bytes, PhyAddr[0x%08x]\n", uint32_t(pool.size), uint32_t(pool.start));
    } else {
        if (!findBlocks({"VbPool", "vb_pool"}, false, pool, {}))
            return 0;
        KEL_INFO("VB pool size: %u Bytes, PhyAddr[0x%08x]\n", uint32_t(pool.size), uint32_t(pool.start));
    }
    return reservePool(pool, kMemNode, false, {});
}

uint32_t kel::memory::System_getMaxBufMemHi3519V101()
{
    Pool pool;
    if (!findBufZone(pool, {}))
        return 0;
    return reservePool(pool, kCachedNode, true, {});
}

uint32_t kel::memory::System_getMaxBufMemHi3516DV300()
{
    Pool pool;
    if (!findBufAndAnonymous(pool, {}))
        return 0;
    return reservePool(pool, kMemNode, true, {});
}

uint32_t kel::memory::System_getMaxBufMemHi3559AV100()
{
    Pool pool;
    if (platform().category == 3) {
        if (!findBufAndAnonymous(pool, {})) {
            KEL_ERROR("SD get Max UserPool fail\n");
            return 0;
        }
    } else if (!findBufZone(pool, {})) {
        return 0;
    }
    return reservePool(pool, kCachedNode, true, {});
}

uint32_t kel::memory::System_getHi3559AV100FreeMMZ()
{
    FerrowMsg reply{};
    if (askVideoDaemon(kStopMedia, reply) != 0 || askVideoDaemon(kFreeMemory, reply) != 0)
        return 0;
    // The video daemon hands over memory of its own, mapped into this process already.
    void* address = reinterpret_cast<void*>(uintptr_t{reply.words[0]});
    keep(address);
    KEL_INFO("memAddr[%p] memlen[%u] bytes\n", address, reply.words[1]);
    return reply.words[1];
}

uint32_t kel::memory::System_getMaxExtMemHi351xV2()
{
    KEL_INFO("start get mmz info\n");
    const Descriptor mmz = Descriptor::open(kMmzNode);
    if (!mmz) {
        KEL_ERROR("open /dev/mmz_userdev fail!\n");
        return 0;
    }
    MmzBlock blocks[kMmzBlocks] = {};
    if (readMmz(mmz, blocks) != 0) {
        KEL_ERROR("Fail to get mem info!\n");
        return 0;
    }
    uint32_t size = 0;
    for (const MmzBlock& block : blocks) {
        if (block.physical != 0 && block.size != 0)
            size += block.size;
    }
    KEL_INFO("get mmz block size %d\n", int(size));
    return size;
}

void* kel::memory::System_exMallocHi351xMMZ(uint32_t length, bool stopAfter)
{
    const Caller caller{"System_exMallocHi351x"};
    const Descriptor mmz = Descriptor::open(kMmzNode);
    if (!mmz) {
        logError(caller, "open /dev/mmz_userdev fail !\n");
        return nullptr;
    }
    MmzBlock info{};
    if (mmz.request(MMZ_GET_INFO, info) != 0) {
        logError(caller, "Fail to get mem info!\n");
        return nullptr;
    }
    if (info.size < length) {
        logError(caller, "not enough mem: we have[%u] < we want[%u]!\n", info.size, length);
        return nullptr;
    }
    uint32_t mapped = length;
    void* address = mapMemory(kMemNode, info.physical, mapped, false, caller);
    if (!address)
        return nullptr;
    FerrowMsg reply{};
    if (stopAfter && askVideoDaemon(kStopMedia, reply, caller) != 0) {
        munmap(address, length);
        return nullptr;
    }
    logLine(Level::Detail, "PhyAddr[0x%08lx] VirAddr[%p] size[%u]\n", static_cast<unsigned long>(info.physical),
            address, length);
    return address;
}

void* kel::memory::System_exMallocHi351xV2()
{
    const Descriptor mmz = Descriptor::open(kMmzNode);
    if (!mmz) {
        KEL_ERROR("open /dev/mmz_userdev fail !\n");
        return nullptr;
    }
    MmzBlock blocks[kMmzBlocks] = {};
    if (readMmz(mmz, blocks) != 0) {
        KEL_ERROR("Fail to get mem info!\n");
        return nullptr;
    }
    uint64_t total = 0;
    for (const MmzBlock& block : blocks) {
        if (block.physical != 0 && block.size != 0)
            total += block.size;
    }
    if (total == 0 || total > UINT32_MAX)
        return nullptr;
    const Descriptor memory = Descriptor::open(kMemNode, O_RDWR | O_SYNC);
    if (!memory) {
        KEL_ERROR("Open /dev/mem error !\n");
        return nullptr;
    }
    // The blocks lie apart in physical memory and side by side in the process: the range is taken first and each
    // block mapped over its part of it, so that no other thread can take a piece in between.
    auto* range = static_cast<uint8_t*>(reserveRange(total));
    if (!range) {
        KEL_ERROR("mmap error!\n");
        return nullptr;
    }
    size_t at = 0;
    for (const MmzBlock& block : blocks) {
        if (block.physical == 0 || block.size == 0)
            continue;
        if (!mapOver(memory.fd(), range + at, block.physical, block.size)) {
            KEL_ERROR("mmap error!\n");
            munmap(range, total);
            return nullptr;
        }
        at += block.size;
    }
    FerrowMsg reply{};
    if (askVideoDaemon(kStopMedia, reply) != 0) {
        munmap(range, total);
        return nullptr;
    }
    return range;
}
