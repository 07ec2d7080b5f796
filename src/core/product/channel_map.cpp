// Which chip serves each logical video channel.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"
#include "base/shown.h"

#include <kel/product.h>

#include <algorithm>
#include <span>

using namespace kel;

namespace {

struct ChnMapEntry {
    uint8_t logicalChannel;
    ChnMapInfo info;
    uint8_t reserved[11];
};
static_assert(sizeof(ChnMapEntry) == 16);

constexpr Request<uint32_t> KEM_CHNMAP_GETNUM{0xc0044300};
constexpr Request<ChnMapEntry[]> KEM_CHNMAP_GETINFO{0xc0044301};
constexpr uint32_t kMaxChannels = 1023;

/// Threads that outlive the unload may still look a channel up, so the shut-down step only withdraws the entries and
/// their memory stays. Only a second start-up step frees it; the library runs that step once, before its threads.
struct ChannelMap {
    Shown<bool> initialised;
    Shown<size_t> count; ///< How many of `entries` readers may see.
    Buffer<ChnMapEntry> entries;

    std::span<const ChnMapEntry> shown() const { return {entries.data(), count.get()}; }
    void withdraw()
    {
        count.withdraw();
        initialised.withdraw();
    }
};

constinit Lasting<ChannelMap> map;

/// The map of a board whose driver has none: this chip serves every channel.
void fillFromIdentity(std::span<ChnMapEntry> entries)
{
    const auto chipType = static_cast<uint8_t>(KEL_productGetHwidInfo(HWID_SOC_TYPE));
    const auto category = static_cast<uint8_t>(KEL_productGetHwidInfo(HWID_CATEGORY));
    uint8_t channel = 0;
    for (ChnMapEntry& entry : entries) {
        entry = {channel, {.chip = 0, .chipType = chipType, .channel = channel, .category = category}};
        ++channel;
    }
}

} // namespace

int KEL_chnMapInit()
{
    map->withdraw();
    map->initialised.show(true);
    const Descriptor node = Descriptor::open("/dev/kemChnMap");
    uint32_t count = 0;
    if (!node)
        count = KEL_productGetHwidInfo(HWID_VIDEO_CHANNELS);
    else if (node.request(KEM_CHNMAP_GETNUM, count) != 0)
        return failAssertion();
    if (KEL_adapterGetProcessID() == PROCESS_UNKNOWN || count == 0 || count > kMaxChannels)
        return 0;

    Buffer<ChnMapEntry> entries{count};
    if (!entries) {
        map->initialised.withdraw();
        return OSA_EFAIL;
    }
    if (!node)
        fillFromIdentity(entries);
    else if (node.request(KEM_CHNMAP_GETINFO, entries) != 0)
        return failAssertion();

    for (const ChnMapEntry& entry : entries) {
        KEL_INFO(">>logChn[%d]:phyChip[%d]:%d, phyChn[%d]:%d\n", entry.logicalChannel, entry.info.chip,
                 entry.info.chipType, entry.info.channel, entry.info.category);
    }
    map->entries = std::move(entries);
    map->count.show(map->entries.size());
    return 0;
}

int KEL_chnMapDeinit()
{
    map->withdraw();
    return 0;
}

unsigned KEL_chnMapGetTotalNum()
{
    return map->initialised.get() ? map->shown().size() : ~0U;
}

unsigned KEL_chnMapGetLocalNum()
{
    return std::ranges::count_if(map->shown(), [](const ChnMapEntry& entry) { return entry.info.chip == 0; });
}

int KEL_chnMapGetInfo(unsigned logChn, ChnMapInfo* info)
{
    const std::span<const ChnMapEntry> entries = map->shown();
    const auto entry = std::ranges::find(entries, logChn, &ChnMapEntry::logicalChannel);
    if (!info || entry == entries.end())
        return OSA_EFAIL;
    *info = entry->info;
    return 0;
}

int KEL_getMapInfoByLogChn(unsigned logChn, ChnMapInfo* pFuncParam)
{
    if (!pFuncParam)
        return KEL_FAIL("pFuncParam is null!\n");
    const int status = KEL_chnMapGetInfo(logChn, pFuncParam);
    if (status != 0)
        KEL_WARN("KEL_chnMapGetInfo Failed!, logChn %d\n", logChn);
    return status;
}
