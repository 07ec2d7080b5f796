#include "system/upgrade_wait.h"

#include "base/log.h"

#include <kel/flash.h>

#include <osa.h>

namespace {

constexpr int kWaits = 60;
constexpr uint32_t kWaitMs = 10'000;

} // namespace

void kel::system::waitWhileUpgrading(void (*eachWait)())
{
    // An upgrade cut short by a reboot leaves a device that cannot start; after ten minutes it is taken as hung. The
    // map is asked once more after the last wait, so that the end of the upgrade is still seen there.
    for (int wait = 0; KEL_checkUpgradeMap() != 0 && wait < kWaits; ++wait) {
        print("system is upgrading ,reboot after: %d seconds!\n", (kWaits - wait) * static_cast<int>(kWaitMs / 1000));
        if (eachWait)
            eachWait();
        OSA_msleep(kWaitMs);
    }
}
