// The media memory of the other chip families: QX7200's zone, the DM814x's DSP memory once the DSP has let it go,
// the corv family's blocks of its memory driver, and the heap of the APQ8053 once its camera daemon is gone.
#include "base/descriptor.h"
#include "base/text.h"
#include "system/memory/media_listing.h"
#include "system/memory/reserve.h"

#include <kel/video_transport.h>
#include <osa.h>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

using namespace kel;
using namespace kel::memory;

namespace {

constexpr char kMemNode[] = "/dev/mem";

// QX7200.
constexpr uint64_t kQx7200Limit = 0x4000000;
constexpr char kQx7200Freed[] = "/var/tmp/QX7200_MMZ_FREE";
constexpr char kUpgradeMark[] = "/var/tmp/upgrade";

// DM814x.
struct PartitionInfo {
    uint32_t freeStart;
    uint32_t freeSize;
    uint32_t dspCodeAddress;
    uint32_t dspCodeLength;
};
constexpr Request<PartitionInfo> KEM_PARTION_GET_INFO{0xc0045803};
constexpr char kPartitionNode[] = "/dev/kemPartion";
/// The DSP's mailbox is named at the head of the last 64 KiB of its code.
constexpr uint32_t kMailboxTable = 0x10000;
constexpr uint32_t kDspMagic = 0x24681357;
constexpr uint32_t kDspReady = 0x12345678;
constexpr uint32_t kDspPollMs = 100;
constexpr int kDspPolls = 10;

struct PllRecord {
    uint32_t words[6];
};
constexpr Request<PllRecord> KEM_PLL_SET{0xc0044d00};
/// Switches the DSP's clock off, so that it leaves its memory alone.
constinit PllRecord dspClockOff{{0, 0, 0, 0, 1, 0}};

// Corv.
struct MsysBlock {
    uint32_t magic;
    char name[16];
    uint32_t length;
    uint32_t physical; ///< Filled by the obtain request, given back to the release.
    uint32_t zero;
    uint32_t reserved[3];
    uint32_t recordLength;
};
static_assert(sizeof(MsysBlock) == 48 && offsetof(MsysBlock, length) == 20 && offsetof(MsysBlock, physical) == 24 &&
              offsetof(MsysBlock, recordLength) == 44);
constexpr Request<MsysBlock> MSYS_REQUEST_DMEM{0x5310};
constexpr Request<MsysBlock> MSYS_RELEASE_DMEM{0x5311};
constexpr uint32_t kMsysMagic = 0x4D531000;
constexpr uint32_t kCorvBlock = 0x20000;
constexpr size_t kCorvBlocks = 128;
constexpr uint32_t kCorvTotal = kCorvBlock * kCorvBlocks;
/// Where the corv family's memory driver's addresses appear in /dev/mem.
constexpr uint64_t kCorvWindow = 0x20000000;

// APQ8053.
constexpr char kCameraDaemon[] = "mm-qcamera-daemon";
constexpr char kPs[] = "/bin/ps";
constexpr uint32_t kAfterKillMs = 1000;

/// The DSP's memory once the DSP has had its chance to finish with it: the partition's free memory, moved to a page
/// boundary when more than a page is wanted.
void* exMallocDM814x(uint32_t length, bool ipc, Caller caller)
{
    if (sendStop() != 0) {
        if (ipc)
            logError(caller, "Fail to send message!\n");
        else
            logError(caller, "want to stop the capture!!!but fail to send message!\n");
        return nullptr;
    }
    const Descriptor partition = Descriptor::open(kPartitionNode);
    if (!partition) {
        logError(caller, "Can't open %s\n", kPartitionNode);
        return nullptr;
    }
    PartitionInfo info{};
    if (partition.request(KEM_PARTION_GET_INFO, info) != 0) {
        logError(caller, "Get partion info  failed\n");
        return nullptr;
    }
    uint32_t start = info.freeStart;
    if (length > kPage) {
        const uint32_t next = (start / kPage + 1) * kPage;
        length -= next - start;
        start = next;
    }
    KEL_INFO("memAddr = 0x%x, size = %u\n", start, length);
    KEL_INFO("dspAddr = 0x%x, dspLen = %u\n", info.dspCodeAddress, info.dspCodeLength);

    if (info.dspCodeLength < kMailboxTable) {
        logWarning(caller, "Dsp hasn't been ready, do nothing\n");
        return nullptr;
    }
    uint32_t codeLength = info.dspCodeLength;
    auto* code = static_cast<uint8_t*>(mapMemory(kMemNode, info.dspCodeAddress, codeLength, false, caller));
    if (!code)
        return nullptr;
    const auto* table = reinterpret_cast<volatile uint32_t*>(code + codeLength - kMailboxTable);
    const uint32_t magic = table[0];
    const uint64_t mailbox = table[1];
    KEL_INFO("magic = 0x%x\n", magic);
    // The mailbox's two words, the request and the answer, must lie inside the code that is mapped.
    const uint64_t codeStart = info.dspCodeAddress;
    if (magic != kDspMagic || mailbox < codeStart || mailbox + 8 > codeStart + codeLength || mailbox % 4 != 0) {
        logWarning(caller, "Dsp hasn't been ready, do nothing\n");
        munmap(code, codeLength);
        return nullptr;
    }
    auto* words = reinterpret_cast<volatile uint32_t*>(code + (mailbox - codeStart));
    std::memcpy(const_cast<uint32_t*>(words), "ZZZZ", 4);
    OSA_msleep(kDspPollMs);
    bool ready = false;
    for (int poll = 0; poll < kDspPolls && !ready; ++poll) {
        ready = words[1] == kDspReady;
        if (!ready)
            OSA_msleep(kDspPollMs);
    }
    if (ready)
        KEL_INFO("Dsp is Ready to Upgrade\n");
    else
        logWarning(caller, "Dsp Prepare is too long \n");
    munmap(code, codeLength);

    if (ipc) {
        const Descriptor pll = Descriptor::open("/dev/kemPll");
        if (!pll || pll.request(KEM_PLL_SET, dspClockOff) != 0) {
            logError(caller, "Disable PLL failed !\n");
            return nullptr;
        }
    }
    uint32_t mapped = length;
    return mapMemory(kMemNode, start, mapped, false, caller);
}

MsysBlock corvBlock(size_t index)
{
    MsysBlock block{};
    block.magic = kMsysMagic;
    std::snprintf(block.name, sizeof block.name, "corvx%zu", index);
    block.length = kCorvBlock;
    block.recordLength = sizeof block;
    return block;
}

/// The corv family's memory driver's blocks that were obtained, given back.
void System_exFailFreeCorvx(const Descriptor& msys, std::span<MsysBlock> blocks)
{
    for (MsysBlock& block : blocks) {
        if (msys.request(MSYS_RELEASE_DMEM, block) != 0)
            KEL_ERROR("can not request Dmem(name:%s, size:%d)\n", block.name, int(block.length));
    }
}

/// Runs ps without a command interpreter, its output into the file. False when it could not run or failed.
bool listProcesses(const char* into)
{
    const Descriptor output = Descriptor::open(into, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!output)
        return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    pid_t child = -1;
    char name[] = "ps";
    char* arguments[] = {name, nullptr};
    const bool started = posix_spawn_file_actions_adddup2(&actions, output.fd(), STDOUT_FILENO) == 0 &&
                         posix_spawn(&child, kPs, &actions, nullptr, arguments, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The first field of a line of ps when it is a process's number: a whole number above 1, since 0, -1 and 1 would
/// reach the caller's group, every process or the init process.
pid_t processOf(std::string_view line, std::string_view& field)
{
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == line.npos)
        return 0;
    const size_t end = std::min(line.find_first_of(" \t", begin), line.size());
    field = line.substr(begin, end - begin);
    if (field.empty() || field.size() > 9 || field.find_first_not_of("0123456789") != field.npos)
        return 0;
    long number = 0;
    std::from_chars(field.data(), field.data() + field.size(), number);
    return number > 1 ? pid_t(number) : 0;
}

} // namespace

uint32_t kel::memory::System_getMaxExtMemQX7200()
{
    MediaListing listing;
    if (!listing) {
        KEL_ERROR("open file[%s] error\n", kMediaListing);
        return UINT32_MAX;
    }
    uint64_t kib = 0;
    for (MediaLine line; listing.next(line);) {
        if (line.kind == MediaLine::Total)
            kib = line.totalKiB;
    }
    // The driver keeps one KiB of its area for itself.
    const uint64_t size = kib > 1 ? std::min((kib - 1) * 1024, kQx7200Limit) : 0;
    return uint32_t(size);
}

void* kel::memory::System_exMallocQX7200(uint32_t length)
{
    MediaListing listing;
    if (!listing) {
        KEL_ERROR("open file[%s] error\n", kMediaListing);
        return nullptr;
    }
    bool found = false;
    uint64_t base = 0;
    for (MediaLine line; !found && listing.next(line);) {
        if (line.kind == MediaLine::Zone) {
            base = line.range.start;
            found = true;
        }
    }
    if (!found)
        return nullptr;
    const Descriptor memory = Descriptor::open(kMemNode, O_RDWR | O_SYNC);
    if (!memory) {
        KEL_ERROR("Open /dev/mem error !\n");
        return nullptr;
    }
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd(), off_t(base));
    if (mapped == MAP_FAILED) {
        KEL_ERROR("mmap error!\n");
        return nullptr;
    }
    // The media process writes the mark once it has let the memory go itself.
    if (access(kQx7200Freed, W_OK) != 0 && sendStop() != 0) {
        KEL_ERROR("Fail to send message!\n");
        munmap(mapped, length);
        return nullptr;
    }
    if (access(kUpgradeMark, F_OK) != 0) {
        const Descriptor mark = Descriptor::open(kUpgradeMark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (!mark) {
            KEL_ERROR_BARE("OSA_fileOpen fail \n");
            munmap(mapped, length);
            return nullptr;
        }
        KEL_INFO("OSA_fileOpen success \n");
    }
    return mapped;
}

void* kel::memory::System_exMallocDM814xIPC(uint32_t length)
{
    return exMallocDM814x(length, true, Caller{"System_exMallocDM814xIPC"});
}

void* kel::memory::System_exMallocDM814xSD(uint32_t length)
{
    void* mapped = exMallocDM814x(length, false, Caller{"System_exMallocDM814xSD"});
    if (mapped)
        KEL_INFO("System_exMallocDM814xSD success!!! pBaseVirAddr:%p\n", mapped);
    return mapped;
}

void* kel::memory::System_exMallocCorvx(uint32_t length)
{
    FerrowMsg reply{.channel = 0, .command = kStopMedia, .words = {}};
    uint32_t size = sizeof reply;
    if (VIDEOFerrow_sendMsg(&reply, &size, 1) != 0) {
        KEL_ERROR("Fail to send message!\n");
        return nullptr;
    }
    if (reply.command != kStopMedia) {
        KEL_ERROR("Fail to stop encode when upgrade !!!!!!!\n");
        return nullptr;
    }
    if (length > kCorvTotal) {
        KEL_ERROR("not enough mem: we have[%u] < we want[%u]!\n", kCorvTotal, length);
        return nullptr;
    }
    const Descriptor msys = Descriptor::open("/dev/msys");
    if (!msys) {
        KEL_ERROR("Can't open %s\n", "/dev/msys");
        return nullptr;
    }
    MsysBlock blocks[kCorvBlocks];
    size_t obtained = 0;
    for (; obtained < kCorvBlocks; ++obtained) {
        MsysBlock& block = blocks[obtained] = corvBlock(obtained);
        if (msys.request(MSYS_REQUEST_DMEM, block) != 0) {
            KEL_ERROR("can not request Dmem(name:%s, size:%d)\n", block.name, int(block.length));
            break;
        }
        if (block.physical == 0) {
            KEL_ERROR("physAddr is not valid\n");
            break;
        }
    }
    const std::span<MsysBlock> taken{blocks, obtained};
    if (obtained < kCorvBlocks) {
        System_exFailFreeCorvx(msys, taken);
        return nullptr;
    }
    const Descriptor memory = Descriptor::open(kMemNode, O_RDWR | O_SYNC);
    // The whole 16 MiB is taken first and each block mapped over its part of it, so that no other thread can take a
    // piece in between, and blocks shorter than the length asked cannot run past the range.
    auto* range = static_cast<uint8_t*>(memory ? reserveRange(kCorvTotal) : nullptr);
    bool mapped = range != nullptr;
    for (size_t index = 0; mapped && index < kCorvBlocks; ++index)
        mapped = mapOver(memory.fd(), range + index * kCorvBlock, kCorvWindow + blocks[index].physical, kCorvBlock);
    if (!mapped) {
        KEL_ERROR("mmap error!\n");
        if (range)
            munmap(range, kCorvTotal);
        System_exFailFreeCorvx(msys, taken);
        return nullptr;
    }
    return range;
}

void* kel::memory::System_exMallocApq8053(uint32_t length)
{
    // The list goes to the first memory-backed file system, where writing it costs no flash.
    char path[256] = "/var/ps";
    TextFile mounts{"/proc/mounts"};
    if (!mounts) {
        KEL_INFO("Open /proc/mounts Failed!, Use Default PATH.\n");
    } else {
        for (char line[128]; mounts.readLine(line);) {
            const std::string_view text{line};
            if (text.find("/dev/mem") == text.npos && text.find("/dev/ram") == text.npos)
                continue;
            char point[128] = {};
            if (std::sscanf(line, "%*s %127s", point) == 1)
                std::snprintf(path, sizeof path, "%s/ps", point);
            break;
        }
    }
    if (!listProcesses(path)) {
        KEL_ERROR("Call cmd 'ps' Failed!\n");
        return nullptr;
    }
    TextFile list{path};
    if (!list) {
        KEL_ERROR("Open %s Failed, Kill marlo Fialed!!!", path);
        return nullptr;
    }
    for (char line[256]; list.readWhole(line);) {
        const std::string_view text{line};
        if (text.find(kCameraDaemon) == text.npos || text.find("sh -c") != text.npos)
            continue;
        std::string_view field;
        const pid_t process = processOf(text, field);
        if (process == 0)
            continue;
        char number[16] = {};
        field.copy(number, sizeof number - 1);
        if (kill(process, SIGKILL) != 0) {
            KEL_ERROR("Kill %s failed\n", number);
            return nullptr;
        }
        KEL_INFO("Kill %s successful\n", number);
    }
    OSA_msleep(kAfterKillMs);
    // This chip lends no media memory: once the camera daemon is gone its memory is the system's again, so the
    // upgrade's buffer is a plain C allocation that the caller owns and may free(), as for a buffer of its own; no
    // owner here could know when the caller is done with it.
    return std::malloc(length);
}
