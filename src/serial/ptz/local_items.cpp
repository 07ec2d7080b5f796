// What the PTZ-control side reports outside the block: it acts at once, or is kept for readers in the same process.
#include "serial/ptz/block.h"

#include <kel/ptz_control.h>
#include <kel/reboot.h>

#include <atomic>
#include <optional>

using namespace kel;
using namespace kel::ptz;

namespace {

constexpr uint32_t kPhyConnectedBits = 0x90;

// A single slot in this process's memory, though the semaphore that guards it lies in the shared
// block.
constinit std::optional<PtzUpdateParam> unreadUpdate; // Guarded by the block's updateParamSem.
constinit std::atomic<int> wpsRequested = 0;
constinit std::atomic<int> phyConnected = 0;

bool isKnownType(const PtzUpdateParam& parameter, Caller caller = {})
{
    if (parameter.type != 0)
        logError(caller, "don't support the type %d\n", parameter.type);
    return parameter.type == 0;
}

/// Whether an item that acts at once can be reported on this handle.
bool accepts(ViscaCommHandle* handle, const char* name, bool hasArguments = true, Caller caller = {})
{
    // A null handle skips this test and is reported by the log line below.
    if (handle && !isOnThisChip(handle, caller))
        return false;
    if (isLocalEntry(handle) && hasArguments)
        return true;
    logError(caller, "pObj=%p param error\n", static_cast<void*>(handle));
    // Called only for its log line, which needs a handle to name the chip.
    if (handle)
        conclude(-1, name, *handle);
    return false;
}

} // namespace

int KEL_putUpdateParam(ViscaCommHandle* hComm, const PtzUpdateParam* pUpdataParam, int timeout)
{
    if (!hasBlockAndRecord(hComm, pUpdataParam, "pUpdataParam"))
        return -1;
    const Hold hold{hComm->block->updateParamSem, timeout, kUpdateTimeout};
    if (!hold || !isKnownType(*pUpdataParam))
        return -1;
    // Replaces a parameter that nobody has read yet; there is no queue.
    unreadUpdate = *pUpdataParam;
    return 0;
}

int KEL_getUpdataParamLocal(ViscaCommHandle* hComm, PtzUpdateParam* pUpdataParam, int timeout)
{
    if (!hasBlockAndRecord(hComm, pUpdataParam, "pSwitch"))
        return -1;
    const Hold hold{hComm->block->updateParamSem, timeout, kGetTimeout};
    // The type in the caller's record is an input: it must be 0 before the call, or nothing is
    // fetched. An empty slot gives -1 too, just as a time-out does.
    if (!hold || !isKnownType(*pUpdataParam) || !unreadUpdate)
        return -1;
    *pUpdataParam = *unreadUpdate;
    // Each stored parameter is delivered once; the next get fails until another put.
    unreadUpdate.reset();
    return 0;
}

int KEL_getUpdataParam(ViscaCommHandle* hComm, PtzUpdateParam* pUpdataParam, int timeout)
{
    if (!isOnThisChip(hComm))
        return -1;
    return conclude(KEL_getUpdataParamLocal(hComm, pUpdataParam, timeout), "KEL_getUpdataParamLocal", *hComm);
}

int KEL_wpsFuncSet(ViscaCommHandle* hComm)
{
    if (!accepts(hComm, "KEL_wpsFuncSet"))
        return -1;
    KEL_INFO("Wi-Fi WPS key connect set\n");
    wpsRequested = 1;
    return 0;
}

int KEL_wpsFuncGet()
{
    // Reads and clears in one atomic step, so a request that arrives meanwhile is kept for the
    // next call. Several requests before one read count as one.
    return wpsRequested.exchange(0);
}

int KEL_phyStatusSet(ViscaCommHandle* hComm, const uint32_t* status)
{
    // The null test goes in as an argument so that a missing status fails before the lines below
    // dereference it.
    if (!accepts(hComm, "KEL_phyStatusSetLocal", status != nullptr))
        return -1;
    KEL_INFO("KEL_phyStatusSet  connect set %d\n", *status);
    // Both bits must be set: 0x90 and 0xF0 count as connected, 0x80 or 0x10 alone do not.
    phyConnected = (*status & kPhyConnectedBits) == kPhyConnectedBits;
    return 0;
}

int KEL_phyStatuscGet()
{
    // Reading does not clear the state, unlike the WPS request; it is 0 until the first report.
    return phyConnected;
}

int KEL_hardResetCam(ViscaCommHandle* hComm)
{
    if (!accepts(hComm, "KEL_hardResetCam"))
        return -1;
    KEL_WARN("will hardReset system\n");
    resetSystem();
    return 0;
}

int KEL_notifyAppShutDown(ViscaCommHandle* hComm, uint32_t word)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    // Needs only the channel number, so the handle may be one without an attached block.
    KEL_PtzCtrlUpdateShutDown(hComm->channel, word);
    return 0;
}
