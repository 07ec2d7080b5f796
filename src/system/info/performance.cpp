// The device's load and memory, from the kernel's counters in /proc.
#include "base/descriptor.h"
#include "base/log.h"
#include "base/text.h"

#include <kel/key_value.h>
#include <kel/system.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace kel;

namespace {

constexpr char kStat[] = "/proc/stat";
constexpr char kMeminfo[] = "/proc/meminfo";
constexpr char kThreads[] = "/dev/threads";
constexpr size_t kLineRoom = 128;

/// The idle and total time of the CPUs at the previous reading, each caller's own.
struct CpuCounters {
    uint32_t idle = 0;
    uint32_t total = 0;
};

constinit CpuCounters slotCounters;
constinit CpuCounters legacyCounters;

/// How a line of /proc/stat that does not parse is reported: the slot logs, the legacy form prints.
enum class Report { Log, Print };

/// The first word after @p key on its line of @p path, as an unsigned number; nothing when the key is missing.
std::optional<uint32_t> valueOf(const char* path, const char* key, char separator)
{
    char word[kLineRoom] = {};
    if (string_get_value(path, key, separator, word, nullptr) != 0)
        return std::nullopt;
    return static_cast<uint32_t>(strtoul(word, nullptr, 10));
}

/// The usage in percent since @p previous, which it moves on to now.
uint32_t cpuUsage(CpuCounters& previous, Report report, Caller caller = {})
{
    TextFile file{kStat};
    // A file that is gone or empty hands over no line at all.
    char line[kLineRoom] = {};
    while (file.readLine(line)) {
        if (std::string_view{line}.starts_with("cpu "))
            break;
        line[0] = '\0';
    }
    if (!std::string_view{line}.starts_with("cpu "))
        return 0;
    uint32_t user = 0, nice = 0, system = 0, idle = 0;
    if (sscanf(line + 3, "%u %u %u %u \n", &user, &nice, &system, &idle) != 4) {
        if (report == Report::Log)
            logError(caller, "sscanf %s failed\n", line);
        else
            fprintf(stderr, "err: FILE -> %s, LINE -> %d: \nsscanf %s failed\n", __FILE__, __LINE__, line);
        return 0;
    }
    const uint32_t total = user + nice + system + idle;
    const uint32_t spent = total - previous.total;
    // After weeks up, a hundred times the idle ticks no longer fits in 32 bits.
    const uint64_t idleShare = uint64_t{100} * (idle - previous.idle) / (spent == 0 ? 1 : spent);
    previous = {idle, total};
    return static_cast<uint32_t>(100 - idleShare);
}

int readMemory(MemoryInfo& info)
{
    const std::optional<uint32_t> total = valueOf(kMeminfo, "MemTotal", ':');
    if (!total)
        return -1;
    info.total = *total;
    const std::optional<uint32_t> free = valueOf(kMeminfo, "MemFree", ':');
    if (!free)
        return -1;
    info.free = *free;
    return 0;
}

} // namespace

uint32_t __sys_get_contextswitch()
{
    return valueOf(kStat, "ctxt", ' ').value_or(0);
}

uint32_t __sys_get_cpuusage()
{
    return cpuUsage(legacyCounters, Report::Print);
}

int __sys_get_memoryinfo(MemoryInfo* info)
{
    return readMemory(*info);
}

int KEL_getMemoryInfo(MemoryInfo* info)
{
    if (!info)
        return KEL_FAIL("para:  info is NULL\n");
    return readMemory(*info);
}

int getPerformanceInfo(PerformanceInfo* info)
{
    info->cpuUsage = __sys_get_cpuusage();
    info->contextSwitches = __sys_get_contextswitch();
    return 0;
}

int getMemoryInfo(MemoryInfo* info)
{
    return __sys_get_memoryinfo(info);
}

int System_getPerformanceInfo(SystemWrapper* thiz, int cpuNo, PerformanceInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("para: thiz or info is NULL\n");
    if (cpuNo < 0)
        return KEL_FAIL("para: cpuNo less than zero\n");
    info->cpuUsage = cpuUsage(slotCounters, Report::Log, Caller{"System_getPerformanceInfo"});
    info->contextSwitches = __sys_get_contextswitch();
    return 0;
}

int System_getMemoryInfo(SystemWrapper* thiz, MemoryInfo* info)
{
    if (!thiz || !info)
        return KEL_FAIL("para: thiz or info is NULL\n");
    return KEL_getMemoryInfo(info);
}

int System_dumpThreads(SystemWrapper* /*thiz*/)
{
    if (!exists(kThreads)) {
        KEL_INFO("not found /dev/threads!\n");
        return 0;
    }
    const Descriptor threads = Descriptor::open(kThreads, O_RDONLY | O_SYNC);
    char piece[kLineRoom + 1];
    for (ssize_t got; threads && (got = read(threads.fd(), piece, kLineRoom)) > 0;) {
        piece[got] = '\0';
        fputs(piece, stdout);
    }
    fflush(stdout);
    return 0;
}
