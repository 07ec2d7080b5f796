// The copy of the driver's serial-port map, and the queries over it.
#include "serial/ports/map.h"

#include "base/log.h"

#include <kel/misc.h>
#include <kel/serial_map.h>

#include <osa.h>

#include <algorithm>
#include <iterator>
#include <span>

static_assert(sizeof(ComMapEntry) == 60 && offsetof(ComMapEntry, duplex) == 16 &&
              offsetof(ComMapEntry, rs485StatusLine) == 32 && offsetof(ComMapEntry, has485Status) == 41 &&
              offsetof(ComMapEntry, commType) == 48 && offsetof(ComMapEntry, usbRs485) == 52);
static_assert(sizeof(ComMapInfo) == 692 && sizeof(ComTtyInfo) == 20 && sizeof(CommMapInfoItem) == 56);

using namespace kel;

namespace {

constexpr uint32_t KEM_MISC_IOCGET_COMMAP = 0xc0044d08;
constexpr uint32_t kNoStatusLine = 0xFFFF;
constexpr uint32_t kAnyPortNumber = 255;

// Written once by the start-up step, before any other thread uses the library.
constinit ComMapInfo map{};

std::span<const ComMapEntry> listed(size_t most = MAX_COMM_NUM)
{
    const std::span<const ComMapEntry> entries{map.entries, most};
    const auto end = std::ranges::find(entries, uint32_t{COM_MAP_END}, &ComMapEntry::portNumber);
    return {entries.begin(), end};
}

bool isUsable(const ComMapEntry& entry, uint32_t counted, Caller caller = {})
{
    if (entry.has485Status != 1 || entry.rs485StatusLine == kNoStatusLine)
        return true;
    uint32_t status = 0;
    if (KEL_Get485Status(entry.portNumber, &status) != 0) {
        logError(caller, "get485Status FAILED!!\n");
        return false;
    }
    KEL_INFO("get485Status: status=%d\n", status);
    KEL_INFO("s2lm portInfo: level=%d,comcount=%d\n", status, counted + (status != 0 ? 1 : 0));
    return status != 0;
}

/// The API's code for what a port is for; -1 for a function without one.
int apiCodeOf(uint32_t function)
{
    struct Code {
        uint32_t function;
        int code;
    };
    constexpr Code kCodes[] = {{0, 1},   {1, 2},   {2, 10},  {3, 0},   {4, 11},  {5, 13}, {6, 12},
                               {20, 1},  {22, 0},  {24, 12}, {25, 16}, {26, 17}, {27, 0}, {28, 19},
                               {29, 20}, {30, 21}, {31, 22}, {32, 20}, {34, 0},  {35, 0}};
    const auto* found = std::ranges::find(kCodes, function, &Code::function);
    return found == std::end(kCodes) ? -1 : found->code;
}

} // namespace

const ComMapEntry* kel::serial::findPort(uint32_t port)
{
    const std::span<const ComMapEntry> usable{map.entries, getCommPortCount()};
    const auto found = std::ranges::find(usable, port, &ComMapEntry::portNumber);
    return found == usable.end() ? nullptr : &*found;
}

const ComMapEntry* kel::serial::listedPort(uint32_t port)
{
    const std::span<const ComMapEntry> entries = listed();
    const auto found = std::ranges::find(entries, port, &ComMapEntry::portNumber);
    return found == entries.end() ? nullptr : &*found;
}

int KEL_comGetMapInfo(void* info)
{
    return KEL_miscIoctl(KEM_MISC_IOCGET_COMMAP, info) < 0 ? KEL_FAIL("Fail to Get ComMapInfo\n") : 0;
}

int KEL_comInit()
{
    ComMapInfo fetched{};
    if (KEL_comGetMapInfo(&fetched) != 0)
        return OSA_EFAIL;
    map = fetched;
    return 0;
}

int KEL_comDeinit()
{
    return 0;
}

uint32_t getCommPortCount()
{
    uint32_t count = 0;
    for (const ComMapEntry& entry : listed()) {
        if (isUsable(entry, count))
            ++count;
    }
    return count;
}

int COMM_getCommType(uint32_t port, uint32_t* commType)
{
    const ComMapEntry* entry = serial::findPort(port);
    if (!entry || !commType)
        return OSA_EFAIL;
    *commType = entry->commType;
    return 0;
}

int getComTtyInfo(ComTtyInfo* info, uint32_t port)
{
    if (!info)
        return KEL_FAIL("Para: list is NULL!\n");
    const ComMapEntry* entry = serial::listedPort(port);
    if (!entry)
        return OSA_EFAIL;
    *info = {entry->ttyIndex, entry->ttyIndexValid, entry->busType, entry->function, entry->usbResettable};
    return 0;
}

int getCommMapInfoList(CommMapInfoItem* list)
{
    if (!list)
        return KEL_FAIL("Para: list is NULL!\n");
    for (const ComMapEntry& entry : listed(COMM_MAP_LIST_SIZE)) {
        const int code = apiCodeOf(entry.function);
        if (code < 0)
            return KEL_FAIL("Unknown Com MapItem!!\n");
        list->apiCode = code;
        list->portNumber = entry.function == COM_FUNCTION_ANY_PORT ? kAnyPortNumber : entry.portNumber;
        ++list;
    }
    return 0;
}
