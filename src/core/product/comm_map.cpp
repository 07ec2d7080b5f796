// The board's physical communication channels and their addresses.
#include "base/buffer.h"
#include "base/descriptor.h"
#include "base/lasting.h"
#include "base/log.h"

#include <kel/channel_map.h>

#include <algorithm>

using namespace kel;

namespace {

struct CommMapRecord {
    uint8_t present;
    uint8_t kind;
    uint8_t channel;
    uint8_t address;
    uint8_t reserved[12];

    bool has(uint8_t CommMapRecord::*field, unsigned value) const { return present == 1 && this->*field == value; }
};
static_assert(sizeof(CommMapRecord) == 16);

constexpr Request<uint32_t> KEM_COMMMAP_GETNUM{0xc0045700};
constexpr Request<CommMapRecord[]> KEM_COMMMAP_GETINFO{0xc0045701};
constexpr uint32_t kMaxRecords = 1023;

struct CommMap {
    bool initialised = false;
    Buffer<CommMapRecord> records; // Empty when the map could not be read.
};

constinit Lasting<CommMap> map;

int giveUp(const char* reason, Caller caller = {})
{
    logWarning(caller, "%s\n", reason);
    return OSA_EFAIL;
}

bool isUsable(Caller caller = {})
{
    if (!map->initialised)
        logWarning(caller, "CommMap is still not Init!\n");
    return static_cast<bool>(map->records);
}

int lookUp(uint8_t CommMapRecord::*key, unsigned value, uint8_t CommMapRecord::*wanted, uint8_t* out,
           Caller caller = {})
{
    if (!isUsable(caller) || !out)
        return OSA_EFAIL;
    for (const CommMapRecord& record : map->records) {
        if (record.has(key, value)) {
            *out = record.*wanted;
            return 0;
        }
    }
    return OSA_EFAIL;
}

} // namespace

int KEL_commMapInit()
{
    if (std::exchange(map->initialised, true))
        return 0;
    const Descriptor node = Descriptor::open("/dev/kemCommMap");
    if (!node)
        return OSA_EFAIL;

    uint32_t count = 0;
    if (node.request(KEM_COMMMAP_GETNUM, count) != 0)
        return giveUp("ioctl KEM_COMMMAP_GETNUM Failed!");
    if (count == 0 || count > kMaxRecords)
        return giveUp("nPhyNum illegal!");
    Buffer<CommMapRecord> records{count};
    if (!records)
        return giveUp("OSA_memCalloc Failed!");
    if (node.request(KEM_COMMMAP_GETINFO, records) != 0)
        return giveUp("ioctl KEM_COMMMAP_GETINFO Failed!");
    map->records = std::move(records);
    return 0;
}

int KEL_commMapDeinit()
{
    *map = {};
    return 0;
}

int KEL_commMapGetValid(uint32_t* valid)
{
    if (!map->initialised || !valid)
        return OSA_EFAIL;
    *valid = map->records ? 1 : 0;
    return 0;
}

int KEL_commMapGetPhyChnNum(unsigned kind, uint8_t* count)
{
    if (!isUsable() || !count)
        return OSA_EFAIL;
    // The caller sizes its list by this count, so it must not wrap.
    *count = std::min<ptrdiff_t>(UINT8_MAX, std::ranges::count_if(map->records, [kind](const CommMapRecord& record) {
                                     return record.has(&CommMapRecord::kind, kind);
                                 }));
    return 0;
}

int KEL_commMapGetPhyChnInfo(unsigned kind, uint8_t* channels)
{
    if (!isUsable() || !channels)
        return OSA_EFAIL;
    size_t count = 0;
    for (const CommMapRecord& record : map->records) {
        if (record.has(&CommMapRecord::kind, kind) && count < UINT8_MAX)
            channels[count++] = record.channel;
    }
    return 0;
}

int KEL_commMapGetAddress(unsigned channel, uint8_t* address)
{
    return lookUp(&CommMapRecord::channel, channel, &CommMapRecord::address, address);
}

int KEL_commMapGetPhyChn(unsigned address, uint8_t* channel)
{
    return lookUp(&CommMapRecord::address, address, &CommMapRecord::channel, channel);
}
