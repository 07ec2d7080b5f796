// Opening and closing a PTZ command channel, and the choice between this chip and a slave.
#include "base/counted.h"
#include "base/sync.h"
#include "serial/ptz/block.h"

#include <kel/channel_map.h>

#include <atomic>
#include <sys/shm.h>
#include <utility>

using namespace kel;
using namespace kel::ptz;

static_assert(sizeof(ViscaCommDesc) == 32 && sizeof(ViscaCommHandle) == 16);

namespace {

constexpr uint32_t kChannelCount = 10;

constinit Mutex mutex; // Guards the reference counts, and the attaching and detaching.
constinit ViscaCommHandle localTable[kChannelCount]{};
constinit std::atomic<bool> everOpened = false;

/// A handle is an entry of a table that every opener of its channel shares, so it has no slots for `Counted`. The
/// first open of an entry makes it 1, each further open one more; a close at 0 gives 0.
constexpr CountPolicy kOpenCounts{.releaseTooMany = 0};

References<kOpenCounts> opensOf(ViscaCommHandle& handle)
{
    return References<kOpenCounts>{handle.refCount};
}

} // namespace

bool ptz::isLocalEntry(const ViscaCommHandle* handle)
{
    return handle && handle->channel < kChannelCount && handle == &localTable[handle->channel] && handle->block;
}

int KEL_commViscaInitLocal(const ViscaCommDesc* pCreate, ViscaCommHandle** phComm)
{
    if (!isGiven(pCreate, "pCreate") || !isGiven(phComm, "phComm"))
        return -1;
    if (pCreate->channel >= kChannelCount)
        return KEL_FAIL("channel %u is out of range\n", pCreate->channel);

    const Caller caller;
    const Lock lock{mutex};
    ViscaCommHandle& entry = localTable[pCreate->channel];
    const int result = opensOf(entry).take([&] {
        entry.block = init_shm();
        if (!entry.block)
            return fail(caller, "init shm for packets err\n");
        if (pCreate->createFlag != 0)
            format(*entry.block);
        entry.channel = pCreate->channel;
        return 0;
    });
    if (result == 0)
        *phComm = &entry;
    return result;
}

int KEL_commViscaDeInitLocal(ViscaCommHandle* hComm)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    const Lock lock{mutex};
    return opensOf(*hComm).release([&] {
        if (hComm->block)
            shmdt(std::exchange(hComm->block, nullptr));
    });
}

int KEL_commViscaInit(const ViscaCommDesc* pCreate, ViscaCommHandle** phComm)
{
    if (!pCreate) {
        KEL_WARN("pCreate is NULL\n");
        return -1;
    }
    everOpened = true;
    ChnMapInfo place{};
    if (KEL_chnMapGetInfo(pCreate->channel, &place) != 0) {
        KEL_WARN("KEL_chnMapGetInfo failed\n");
        return -1;
    }
    const bool remote = place.chip != 0;
    if (const int result = (remote ? KEL_commViscaInitAdapter : KEL_commViscaInitLocal)(pCreate, phComm); result != 0) {
        KEL_ERROR("KEL_commViscaInit%s failed\n", remote ? "Adapter" : "Local");
        return result;
    }
    // On this chip that is the second reference, so the block stays attached when a user closes.
    const Lock lock{mutex};
    return opensOf(**phComm).addRef();
}

int KEL_commViscaDeInit(ViscaCommHandle* hComm)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    if (!everOpened)
        return 0;
    return hComm->chip != 0 ? KEL_commViscaDeInitAdapter(hComm) : KEL_commViscaDeInitLocal(hComm);
}

int KEL_commViscaSend(ViscaCommHandle* hComm, PtzCmdRecord* pCmdDetail)
{
    if (!hComm || !pCmdDetail)
        return -1;
    const bool remote = hComm->chip != 0;
    if ((remote ? KEL_commViscaSendAdapter : KEL_commViscaSendLocal)(hComm, pCmdDetail) == 0)
        return 0;
    KEL_INFO("%s failed\n", remote ? "KEL_adapterCommViscaSend" : "KEL_commViscaSend");
    return -1;
}
