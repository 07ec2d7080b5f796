// The flags in reserved RAM, and the start-up flag that is derived from one of them and the clock's SRAM.
#include "base/lasting.h"
#include "base/log.h"
#include "base/physical.h"
#include "base/shown.h"
#include "core/board/misc.h"

#include <kel/crc.h>
#include <kel/key_value.h>
#include <kel/reserved_ram.h>
#include <kel/rtc.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/syscall.h>

using namespace kel;

namespace {

struct Region {
    uint32_t start;
    uint32_t size;
};

/// Shared with the boot loader. After a cold start it holds noise, so a word counts only with its tag.
struct ReservedRamFlags {
    uint32_t powerMarker;
    uint32_t shutDownMarker;
    uint32_t reserved0[3];
    uint32_t dayModeTag;
    uint32_t dayModes[DAY_MODE_FLAG_COUNT];
    uint32_t tickTag;
    uint32_t ticks;
    uint32_t reserved1[7];
    uint32_t heatMarker;
};
static_assert(offsetof(ReservedRamFlags, dayModeTag) == 20 && offsetof(ReservedRamFlags, tickTag) == 52 &&
              offsetof(ReservedRamFlags, heatMarker) == 88);

// The comments give the bytes in memory order.
constexpr uint32_t kPowerStayedOn = 0x44444351; // QCDD
constexpr uint32_t kRebooting = 0x424f4f54;     // TOOB
constexpr uint32_t kShuttingDown = 0x53485554;  // TUHS
constexpr uint32_t kDayModeTag = 0x4441594d;    // MYAD
constexpr uint32_t kTickTag = 0x5449434b;       // KCIT
constexpr uint32_t kHeating = 0x48454154;       // TAEH

constexpr Request<Region> KEM_MISC_IOCGET_RESV_MEM{0xc0044d4b};
constexpr uint32_t kUnknown = ~0U;
constexpr uint32_t kFlagsOffset = 4096;
/// In RTC_SRAM_REBOOT while the system runs. A reboot or shut-down that is announced overwrites it.
constexpr uint8_t kRunning = 1;
constexpr int kUndetermined = 0x100;
constexpr char kRtcWriteFailed[] = "Fail to write data to rtc\n";

enum class Ticks : uint8_t { NotLookedUp, Absent, Present };

/// Threads that outlive the unload may still read or set a flag, so the shut-down step only withdraws the region and
/// the mapping stays. Only a second start-up step unmaps it; the library runs that step once, before its threads.
constinit Lasting<PhysicalRange> mapping;
constinit Shown<bool> mapped;
/// Into `mapping`; set at start-up, and read only while the region is shown.
constinit volatile ReservedRamFlags* flags = nullptr;
constinit volatile uint32_t* powerMarker = nullptr;
constinit std::atomic<Ticks> tickState = Ticks::NotLookedUp;
constinit Mutex startUpMutex;
constinit int startUpFlag = kUndetermined;

uint32_t lookUp(uint32_t Region::*field, const char* key, Caller caller)
{
    Region region{};
    if (miscNode().request(KEM_MISC_IOCGET_RESV_MEM, region) >= 0 && region.*field != 0)
        return region.*field;
    char word[KEY_VALUE_TEXT_SIZE]{};
    if (string_get_value("/proc/BootInfo/memlimit", key, ':', word, nullptr) == 0)
        return strtoul(word, nullptr, 16);
    logError(caller, "get %s err\n", key);
    return kUnknown;
}

/// Where flags stand that the boot loader places in the second page if that has room for `words` of them.
uint32_t offsetFor(uint32_t regionSize, uint32_t words)
{
    return regionSize >= kFlagsOffset + words * sizeof(uint32_t) ? kFlagsOffset : 0;
}

bool isMapped(Caller caller = {})
{
    const bool shown = mapped.get();
    if (!shown)
        logError(caller, "pMemAddr is not mmaped\n");
    return shown;
}

bool canAccess(const void* argument, Caller caller = {})
{
    if (!isMapped(caller))
        return false;
    if (!argument)
        logError(caller, "Input Param is NULL\n");
    return argument != nullptr;
}

bool canAccessDayModes(const void* values, int count, Caller caller = {})
{
    if (!canAccess(values, caller))
        return false;
    if (count > DAY_MODE_FLAG_COUNT)
        logError(caller, "count %d is too large\n", count);
    return count <= DAY_MODE_FLAG_COUNT;
}

uint8_t checkByteOf(uint8_t flag)
{
    return static_cast<uint8_t>(crc32_table[static_cast<uint8_t>(~flag)]);
}

/// The stored start-up flag; 0 when it cannot be trusted.
uint8_t KEL_startUpFlagCkCrc()
{
    uint8_t flag = 0;
    uint8_t check = 0;
    if (KEL_rtcReadSram(RTC_SRAM_STARTFLAG, &flag, 1) != 0)
        KEL_ERROR("read: RTC_SRAM_STARTFLAG failed\n");
    else if (KEL_rtcReadSram(RTC_SRAM_STARTFLAG_CRC, &check, 1) != 0)
        KEL_ERROR("read: RTC_SRAM_STARTFLAG_CRC failed\n");
    else if (check != checkByteOf(flag))
        KEL_WARN_BARE("KEL_startUpFlag Crc check fail!\n");
    else
        return flag;
    return 0;
}

uint8_t takeStartUpFlag(Caller caller = {})
{
    uint8_t rebootState = 0;
    if (KEL_rtcReadSram(RTC_SRAM_REBOOT, &rebootState, 1) != 0)
        logError(caller, "Fail to read rebootState from rtc\n");
    KEL_INFO(" read RTC_SRAM_REBOOT = %d \n", rebootState);
    if (KEL_rtcWriteSram(RTC_SRAM_REBOOT, &kRunning, 1) != 0)
        logError(caller, kRtcWriteFailed);

    uint8_t flag = START_UP_FLAG_WARM;
    if (rebootState != kRunning)
        flag = KEL_startUpFlagCkCrc();
    else if (mapped.get() && *powerMarker != kPowerStayedOn)
        flag = START_UP_FLAG_COLD;
    if (mapped.get())
        *powerMarker = kPowerStayedOn;
    KEL_setStartUpFlag(0);
    return flag;
}

} // namespace

unsigned KEL_getResvMemStart()
{
    return lookUp(&Region::start, "memLimit_start", Caller{"MEM_getResvMemStart"});
}

unsigned KEL_getResvMemSize()
{
    return lookUp(&Region::size, "memLimit_size", Caller{"MEM_getResvMemSize"});
}

int KEL_MemInit()
{
    KEL_MemDeinit();
    *mapping = {};
    const Descriptor memory = openPhysicalMemory();
    if (!memory)
        return KEL_FAIL("open %s error\n", kPhysicalMemoryPath);
    const Region region{KEL_getResvMemStart(), KEL_getResvMemSize()};
    if (region.start == 0 || region.start == kUnknown || region.size == 0 || region.size == kUnknown)
        return KEL_FAIL("Get reserved mem failed !!!\n");

    KEL_INFO("phyaddr= 0x%x, memLen= 0x%x\n", region.start, region.size);
    // The flags could reach beyond the last page of a region that begins inside one.
    if (region.start % PhysicalRange::kPageSize == 0)
        *mapping = PhysicalRange{memory, region.start, region.size};
    if (!*mapping)
        return KEL_FAIL("mmap mem failed");
    powerMarker = &mapping->at(offsetFor(region.size, 1));
    flags = &mapping->at<ReservedRamFlags>(offsetFor(region.size, 2));
    mapped.show(true);
    return 0;
}

int KEL_MemDeinit()
{
    mapped.withdraw();
    return 0;
}

int KEL_getPowerOffFlag(uint32_t* flag)
{
    if (!canAccess(flag))
        return OSA_EFAIL;
    *flag = *powerMarker != kPowerStayedOn;
    return 0;
}

int KEL_setShutDownFlag(unsigned command)
{
    if (!mapped.get())
        return KEL_FAIL("pMemAddr isnut mmaped\n");
    if (command != SHUTDOWN_FLAG_REBOOT && command != SHUTDOWN_FLAG_SHUTDOWN)
        return KEL_FAIL("Unknown cmd %d\n", command);
    const uint32_t marker = command == SHUTDOWN_FLAG_REBOOT ? kRebooting : kShuttingDown;
    flags->shutDownMarker = marker;
    KEL_INFO("KEL_setShutDownFlag: 0x%x\n", marker);
    return 0;
}

int KEL_memSetDayModeFlag(const uint8_t* values, int count)
{
    if (!canAccessDayModes(values, count))
        return OSA_EFAIL;
    flags->dayModeTag = kDayModeTag;
    for (int index = 0; index < count; ++index) {
        flags->dayModes[index] = values[index];
        KEL_INFO("[set-DayNight]: %u\n", values[index]);
    }
    return 0;
}

int KEL_memGetDayModeFlag(uint8_t* values, int count)
{
    if (!canAccessDayModes(values, count))
        return OSA_EFAIL;
    if (flags->dayModeTag != kDayModeTag) {
        KEL_INFO("[get-DayNight] failed \n");
        return OSA_EFAIL;
    }
    for (int index = 0; index < count; ++index) {
        values[index] = static_cast<uint8_t>(flags->dayModes[index]);
        KEL_INFO("[get-DayNight]: %u\n", values[index]);
    }
    return 0;
}

int KEL_getUserTicks(uint32_t* ticks)
{
    if (!canAccess(ticks))
        return OSA_EFAIL;
    if (tickState == Ticks::NotLookedUp) {
        tickState = flags->tickTag == kTickTag ? Ticks::Present : Ticks::Absent;
        if (tickState == Ticks::Absent)
            KEL_INFO("get User Tick fail\n");
    }
    if (tickState == Ticks::Absent)
        return OSA_EFAIL;
    *ticks = flags->ticks;
    return 0;
}

clock_t times(tms* buffer) noexcept
{
    // Without the region it stays silent: a log writer may well ask for the time.
    uint32_t ticks = 0;
    const bool hasTicks = mapped.get() && KEL_getUserTicks(&ticks) == 0;
    if (hasTicks && !buffer)
        return static_cast<clock_t>(ticks);

    // Only the kernel knows the processor times. Just before its count wraps, syscall() takes that for an error.
    const clock_t kernelTicks = syscall(SYS_times, buffer);
    if (hasTicks)
        return static_cast<clock_t>(ticks);
    return kernelTicks == -1 ? -errno : kernelTicks;
}

int KEL_heatGetFlag(uint32_t* flag)
{
    if (!canAccess(flag))
        return OSA_EFAIL;
    *flag = flags->heatMarker;
    return 0;
}

int KEL_heatSetFlag()
{
    if (!isMapped())
        return OSA_EFAIL;
    flags->heatMarker = kHeating;
    return 0;
}

int KEL_setStartUpFlag(uint8_t flag)
{
    // The check byte is written in any case, so that a stale flag does not pass for this one.
    const uint8_t check = checkByteOf(flag);
    int result = 0;
    if (KEL_rtcWriteSram(RTC_SRAM_STARTFLAG, &flag, 1) != 0)
        result = KEL_FAIL(kRtcWriteFailed);
    if (KEL_rtcWriteSram(RTC_SRAM_STARTFLAG_CRC, &check, 1) != 0)
        result = KEL_FAIL(kRtcWriteFailed);
    return result;
}

signed char KEL_getStartUpFlag()
{
    // Taking the flag clears it, so a second thread must not take it again.
    const Lock lock{startUpMutex};
    if (startUpFlag == kUndetermined)
        startUpFlag = takeStartUpFlag();
    const auto flag = static_cast<signed char>(startUpFlag);
    KEL_INFO("KEL_getStartUpFlag: %d \n", flag);
    return flag;
}

signed char getStartUpFlag()
{
    return KEL_getStartUpFlag();
}
