// Opening and closing a PTZ command channel, and the choice between this chip and a slave.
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

    const Lock lock{mutex};
    ViscaCommHandle& entry = localTable[pCreate->channel];
    if (entry.refCount == 0) {
        entry.block = init_shm();
        if (!entry.block)
            return KEL_FAIL("init shm for packets err\n");
        if (pCreate->createFlag != 0)
            format(*entry.block);
        entry.channel = pCreate->channel;
    }
    ++entry.refCount;
    *phComm = &entry;
    return 0;
}

int KEL_commViscaDeInitLocal(ViscaCommHandle* hComm)
{
    if (!isGiven(hComm, "hComm"))
        return -1;
    const Lock lock{mutex};
    if (hComm->refCount == 1 && hComm->block)
        shmdt(std::exchange(hComm->block, nullptr));
    // A count that wrapped would make the next open hand out an entry without a block.
    if (hComm->refCount != 0)
        --hComm->refCount;
    return 0;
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
    ++(*phComm)->refCount;
    return 0;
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
