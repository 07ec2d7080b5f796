// The video DSP's memory, lent to the system for an upgrade, and the low-power mode that switches the DSP, IVA and ISS
// clock domains off. Both stop the DSP through the mailbox in its code memory first, so that it does not run on in
// memory that is taken from it or on a clock that stops.
#include "video/input/traffic/context.h"

#include "base/descriptor.h"
#include "base/physical.h"

#include <kel/key_value.h>
#include <kel/video_traffic.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>

using namespace kel;
using namespace kel::video::traffic;

namespace {

constexpr char kSysMem[] = "/proc/BootInfo/sysmem";
constexpr uint32_t kMiB = 1048576;
constexpr uint32_t kPage = 4096;

/// The last 64 KiB of the code memory: the magic while the DSP runs, then the mailbox's physical address.
constexpr uint32_t kControlBlockSize = 65536;
constexpr uint32_t kDspRuns = 0x24681357;
/// The mailbox: the request, then the DSP's answer.
constexpr uint32_t kStopRequest = 0x5A5A5A5A;
constexpr uint32_t kStopped = 0x12345678;
constexpr size_t kMailboxSize = 8;
constexpr int kAnswerReads = 10;
constexpr long kPollPauseNs = 100'000'000;

/// The clock driver switches one PLL per request.
struct PllRequest {
    uint8_t reserved0[16];
    uint8_t pll;
    uint8_t reserved17[3];
    uint32_t on;
};
static_assert(sizeof(PllRequest) == 24 && offsetof(PllRequest, on) == 20);
constexpr Request<PllRequest> KEM_PLL_IOCSET{0xC0044D00};
enum Pll : uint8_t { kPllDsp = 1, kPllIva = 2, kPllIss = 3, kPllIssExtra = 12 };

/// Open from a reservation to the release that switches the DSP's clock back on.
constinit DeviceNode pllNode{"/dev/kemPll"};

/// The block that a reservation lent, which only a release of that address gives back.
struct LentBlock {
    void* address;
    size_t size;
};
constinit LentBlock lent{};

bool switchPll(Pll pll, bool on)
{
    PllRequest request{};
    request.pll = pll;
    request.on = on ? 1 : 0;
    return pllNode.request(KEM_PLL_IOCSET, request) >= 0;
}

/// A value of the boot information, in the base given.
bool bootValue(const char* key, int base, uint32_t& value)
{
    char word[KEY_VALUE_TEXT_SIZE]{};
    if (string_get_value(kSysMem, key, ':', word, nullptr) != 0)
        return false;
    value = static_cast<uint32_t>(strtoul(word, nullptr, base));
    return true;
}

/// Lengths are given in MiB; one that does not fit the address space is none.
bool bootLength(const char* key, uint32_t& bytes)
{
    uint32_t mib = 0;
    if (!bootValue(key, 10, mib) || uint64_t{mib} * kMiB > UINT32_MAX)
        return false;
    bytes = mib * kMiB;
    return true;
}

void pause100Ms()
{
    const timespec pause{0, kPollPauseNs};
    nanosleep(&pause, nullptr);
}

/// Why the DSP is stopped: its texts differ.
enum class StopFor { Upgrade, Exit };

/// Asks the running DSP to stop and waits about a second for its answer, going on without it.
/// @return physical memory, open; closed when the DSP cannot be asked.
Descriptor stopDsp(StopFor purpose, Caller caller)
{
    const bool upgrade = purpose == StopFor::Upgrade;
    uint32_t codeAddress = 0;
    if (!bootValue("dsp_code_addr", 16, codeAddress)) {
        logWarning(caller, "Can't DspCode Addr, Notice to Dsp fail\n");
        return {};
    }
    uint32_t codeLength = 0;
    if (!bootLength("dsp_code_len", codeLength)) {
        logWarning(caller, "Can't DspCode len, Notice to Dsp fail\n");
        return {};
    }
    if (upgrade)
        KEL_INFO("upgrade: DspCode Addr: 0x%x, len = 0x%x\n", codeAddress, codeLength);
    else
        KEL_INFO("DspCode Addr: 0x%x, len = 0x%x\n", codeAddress, codeLength);

    Descriptor memory = openPhysicalMemory();
    if (!memory) {
        logWarning(caller, "open /dev/mem fail\n ");
        return {};
    }
    const PhysicalRange code{memory, codeAddress, codeLength};
    if (!code || codeLength < kControlBlockSize) {
        if (upgrade)
            logError(caller, "upgrade: mmap addr 0x%x len = 0x%x fail\n", codeAddress, codeLength);
        else
            logError(caller, "mmap addr 0x%x len = 0x%x fail\n", codeAddress, codeLength);
        return {};
    }
    const uint32_t controlOffset = codeLength - kControlBlockSize;
    const uint32_t magic = code.at(controlOffset);
    KEL_INFO("magic = 0x%x\n", magic);
    const uint32_t mailbox = code.at(controlOffset + sizeof(uint32_t));
    // The DSP names its mailbox; one outside its code memory is not a running DSP's.
    const uint64_t mailboxOffset = uint64_t{mailbox} - codeAddress;
    if (magic != kDspRuns || mailbox < codeAddress || mailboxOffset + kMailboxSize > codeLength) {
        logWarning(caller, "Dsp hasn't been ready, do nothing\n");
        return {};
    }
    if (upgrade)
        KEL_INFO("xxxxxxxxxx: offst = %u\n", mailbox - (codeAddress + controlOffset));

    code.at(mailboxOffset) = kStopRequest;
    pause100Ms();
    for (int read = 0; read < kAnswerReads; ++read) {
        if (code.at(mailboxOffset + sizeof(uint32_t)) == kStopped) {
            KEL_INFO(upgrade ? "Dsp is Ready to Upgrade\n" : "Dsp is Ready to Exit\n");
            return memory;
        }
        pause100Ms();
    }
    logWarning(caller, "Dsp Prepare is too long \n");
    return memory;
}

} // namespace

uint32_t VIDEOIN_getMaxExtMemNRV(void*)
{
    uint32_t size = 0;
    if (!bootLength("dsp_data_len", size)) {
        KEL_INFO("Not Support exMemAlloc \n");
        return 0;
    }
    KEL_INFO("[%s]: MaxMemSize = %u\n", __func__, size);
    return size;
}

void* VIDEOIN_exMallocNRV(void* thiz, uint32_t size)
{
    if (!thiz) {
        KEL_ERROR("para: thiz or pOpt is NULL\n");
        return nullptr;
    }
    // Past its data memory lie the DSP's code and whatever follows it.
    uint32_t lendable = 0;
    if (!bootLength("dsp_data_len", lendable) || size > lendable) {
        KEL_ERROR("size %u is above the lendable %u\n", size, lendable);
        return nullptr;
    }
    uint32_t start = 0;
    if (!bootValue("dsp_data_addr", 16, start)) {
        KEL_WARN("Can't get upgrade memory Addr\n");
        return nullptr;
    }
    if (size > kPage) {
        // The daemon keeps the first page: the block starts at the next boundary even when the start is one.
        const uint32_t aligned = (start + kPage) & ~(kPage - 1);
        size -= aligned - start;
        start = aligned;
    }
    KEL_INFO("memAddr = 0x%x, size = %u\n", start, size);

    const Descriptor memory = stopDsp(StopFor::Upgrade, Caller{});
    if (!memory)
        return nullptr;
    if (!pllNode.open()) {
        KEL_ERROR("Can't open %s\n", pllNode.path());
        return nullptr;
    }
    if (!switchPll(kPllDsp, false)) {
        KEL_ERROR("Disable PLL failed !\n");
        pllNode.close();
        return nullptr;
    }
    Mapping block{memory, int64_t{start}, size, PROT_READ | PROT_WRITE};
    if (!block) {
        KEL_ERROR("mmap error:%s\n", strerror(errno));
        pllNode.close();
        return nullptr;
    }
    lent = {block.bytes().data(), size};
    return block.release().data();
}

int VIDEOIN_exFreeNRV(void* thiz, void* address)
{
    if (!thiz || !address)
        return KEL_FAIL("para: thiz or pOpt is NULL\n");
    if (address != lent.address)
        return KEL_FAIL("%p is not the lent memory\n", address);
    if (!switchPll(kPllDsp, true) || !switchPll(kPllIss, true))
        return KEL_FAIL("Enable PLL failed !\n");
    pllNode.close();

    FerrowMsg msg{};
    DaemonSend call{0, msg};
    call.put<12>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)));
    call.put<16>(uint32_t{2});
    if (call.exchangeAsIs(APP_EXMEM_FREE_PARAMS) != 0)
        return OSA_EFAIL;
    uint32_t taken = 0;
    memcpy(&taken, msg.fields.data(), sizeof taken);
    if (taken == 0)
        return OSA_EFAIL;
    const int result = munmap(address, std::min<size_t>(taken, lent.size));
    if (result == 0)
        lent = {};
    return result;
}

int VIDEOIN_lowPowerNRV(void* thiz)
{
    if (!thiz)
        return KEL_FAIL("para: thiz is NULL\n");
    if (!pllNode.open())
        return KEL_FAIL("Can't open %s\n", pllNode.path());
    // Whatever fails from here, the PLL node does not stay open.
    const AtExit closePll{[] { pllNode.close(); }};

    FerrowMsg msg{};
    DaemonSend call{0, msg};
    call.put<8>(uint32_t{1});
    if (call.exchangeAsIs(APP_SYS_LOWPOWER_PARAMS, Caller{}, "Fail to send APP_SYS_LOWPOWER_PARAMS!\n") != 0)
        return OSA_EFAIL;
    const Descriptor memory = stopDsp(StopFor::Exit, Caller{});
    if (!memory)
        return OSA_EFAIL;
    if (!switchPll(kPllDsp, false))
        return KEL_FAIL("Disable PLL_DSP failed !\n");
    if (!switchPll(kPllIva, false))
        return KEL_FAIL("Disable PLL_IVA failed !\n");
    if (!switchPll(kPllIss, false) || !switchPll(kPllIssExtra, false))
        return KEL_FAIL("Disable PLL_ISS failed !\n");
    return 0;
}
